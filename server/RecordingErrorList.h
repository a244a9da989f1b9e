// RecordingErrorList: the error list this library hands out as "Tarnwick.ErrorList", which keeps its
// entries so that a late-bound host can read them back (Count, Item, Number).
// Thread-safety: apartment-bound.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frame/contracts/ErrorList.h"

namespace tarnwick::server {

class RecordingErrorList final : public frame::ErrorList {
 public:
  struct Entry {
    std::string text;
    int32_t number = 0;  // the error's number for a runtime error, 0 for the other entries
  };

  std::string ClassName() const override { return "ErrorList"; }

  // Records nothing; raises errc::kEnsureFailed carrying text when condition is false.
  void Ensure(bool condition, std::string_view text) override;
  void AddError(std::string_view text, const automation::ObjectRef& errorObject) override;
  void AddEntry(std::string_view text) override;
  // Records the error's description with its number.
  void AddRuntimeError(const automation::Error& error, int32_t first, int32_t second) override;

  int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
  // The entry at a 1-based position; raises Subscript out of range (9) outside 1..Count.
  const Entry& Item(int32_t position) const;
  void Clear() { entries_.clear(); }

 private:
  std::vector<Entry> entries_;
};

}  // namespace tarnwick::server
