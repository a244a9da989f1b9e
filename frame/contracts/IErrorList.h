// ErrorList: a list of error entries that the host reads after a settlement operation. An outside
// component of the suite; the project ships suite/ErrorList.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/automation/Error.h"
#include "platform/automation/Object.h"

namespace tarnwick::frame {

class ErrorList : public virtual automation::Object {
 public:
  // Returns when condition is true; otherwise raises an Error carrying text as its description
  // (number errc::kEnsureFailed).
  virtual void Ensure(bool condition, std::string_view text) = 0;
  // Records an entry with the text; errorObject is no object in every call of the component.
  virtual void AddError(std::string_view text, const automation::ObjectRef& errorObject = nullptr) = 0;
  // Records an entry with a text into which message arguments were inserted.
  virtual void AddEntry(std::string_view text) = 0;
  // Records the runtime error being handled; the component passes 0 and 3.
  virtual void AddRuntimeError(const automation::Error& error, int32_t first, int32_t second) = 0;
};
using ErrorListRef = std::shared_ptr<ErrorList>;

}  // namespace tarnwick::frame
