// UsageError: bad usage of the command line or bad input (exit code 2). Its message names the problem
// and the input that caused it, as it is shown to the operator.
#pragma once

#include <stdexcept>
#include <string>

namespace tarnwick::host {

class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace tarnwick::host
