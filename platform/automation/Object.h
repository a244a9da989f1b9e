// Object: the base of every object the component and its host exchange by reference. It stands for an
// automation object: shared by reference counting (std::shared_ptr), and reachable by name through
// GetProperty / SetProperty / Invoke, as a late-bound caller reaches it. A class answers the names it
// knows and leaves the rest to these defaults, which raise "Object doesn't support this property or
// method" (438).
// Thread-safety: objects are apartment-bound: created and used on one thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/Error.h"
#include "platform/automation/Variant.h"

namespace tarnwick::automation {

class Object : public std::enable_shared_from_this<Object> {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;

  // The class name, for messages and error sources.
  virtual std::string ClassName() const { return "Object"; }

  // Reads a property without arguments by name (names compared without regard to case by the classes).
  virtual Variant GetProperty(std::string_view name);
  // Writes a property by name.
  virtual void SetProperty(std::string_view name, const Variant& value);
  // Calls a method by name; arguments first to last; by-reference arguments are written back into args.
  virtual Variant Invoke(std::string_view name, std::vector<Variant>& args);
};

// c with an ASCII capital made small, any other byte as it is: the folding of NameEquals, whatever the
// C locale says (name lookups hash with it, once per character).
constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Names compared the way automation compares member names: ASCII letters without regard to case.
// Inline: property lookups by name compare a name with each member's in turn.
inline bool NameEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a == b) return true;  // the usual case, the same spelling: one comparison of bytes
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// The object of a reference as the interface T, or nullptr when it does not implement T.
template <typename T>
std::shared_ptr<T> QueryInterface(const ObjectRef& object) {
  return std::dynamic_pointer_cast<T>(object);
}

// As QueryInterface, but raises Type mismatch (13) when the object is not set or does not implement T.
template <typename T>
std::shared_ptr<T> RequireInterface(const ObjectRef& object, const char* source) {
  if (!object) Raise(errc::kObjectNotSet, source);
  auto typed = std::dynamic_pointer_cast<T>(object);
  if (!typed) Raise(errc::kTypeMismatch, source);
  return typed;
}

}  // namespace tarnwick::automation
