// ClassRegistry: creates objects by program identifier, as the component model creates a registered
// class. The component creates its strategies and the suite's outside components through it, so that a
// host can register its own class under a name in place of the default.
// Thread-safety: registration and creation may be called from any thread (guarded by a mutex); the
// objects created are apartment-bound as usual.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/automation/Object.h"

namespace tarnwick::automation {

class ClassRegistry {
 public:
  using Factory = std::function<ObjectRef()>;

  // The process-wide registry.
  static ClassRegistry& Instance();

  // Registers (or replaces) the factory of a program identifier; returns the factory it replaced, if any,
  // so that a caller can put it back.
  Factory Register(std::string progId, Factory factory);
  void Unregister(std::string_view progId);
  bool IsRegistered(std::string_view progId) const;

  // A new object of the class; raises "ActiveX component can't create object" (429), naming the program
  // identifier, when none is registered, and passes on any error of the factory.
  ObjectRef Create(std::string_view progId) const;

  // As Create, typed: raises Type mismatch (13) when the object does not implement T.
  template <typename T>
  std::shared_ptr<T> CreateAs(std::string_view progId) const {
    return RequireInterface<T>(Create(progId), "ClassRegistry");
  }

 private:
  ClassRegistry();
  ~ClassRegistry();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarnwick::automation
