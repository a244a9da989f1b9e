// ErrorList: the suite's list of error entries as this project ships it. The component records into it;
// a host reads the entries back with Entries().
// Thread-safety: apartment-bound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/contracts/IErrorList.h"

namespace tarnwick::suite {

class ErrorList : public frame::ErrorList {
 public:
  enum class Kind { Error, Entry, Runtime };
  struct Entry {
    Kind kind = Kind::Error;
    std::string text;         // what a host shows: the text given, or a runtime error's description
    int32_t number = 0;       // a runtime error's number; 0 for the other kinds
    std::string source;       // a runtime error's source
    std::string description;  // a runtime error's description
    int32_t first = 0;        // the two numbers given with a runtime error (the component passes 0, 3)
    int32_t second = 0;
  };

  std::string ClassName() const override { return "ErrorList"; }

  // Raises Error(errc::kEnsureFailed, "ErrorList", text) when condition is false; records nothing.
  void Ensure(bool condition, std::string_view text) override;
  void AddError(std::string_view text, const automation::ObjectRef& errorObject = nullptr) override;
  void AddEntry(std::string_view text) override;
  void AddRuntimeError(const automation::Error& error, int32_t first, int32_t second) override;

  // The entries in the order they were recorded.
  const std::vector<Entry>& Entries() const { return entries_; }
  int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
  void Clear() { entries_.clear(); }

  // Late-bound: Count.
  automation::Variant GetProperty(std::string_view name) override;

 private:
  std::vector<Entry> entries_;
};

}  // namespace tarnwick::suite
