// ApiError: a request the workbench refuses, with the HTTP status and the two texts of its JSON error
// body {error, detail}. Thrown by the workbench's operations and turned into the response by the server.
#pragma once

#include <stdexcept>
#include <string>

namespace tarnwick::workbench {

class ApiError : public std::runtime_error {
 public:
  ApiError(int status, std::string error, std::string detail)
      : std::runtime_error(error + ": " + detail),
        status_(status),
        error_(std::move(error)),
        detail_(std::move(detail)) {}

  // An answer of 429 tells how many seconds to wait (Retry-After).
  ApiError& WithRetryAfter(long long seconds) {
    retryAfter_ = seconds;
    return *this;
  }

  int status() const { return status_; }
  long long retryAfter() const { return retryAfter_; }
  const std::string& error() const { return error_; }
  const std::string& detail() const { return detail_; }

 private:
  int status_;
  std::string error_;
  std::string detail_;
  long long retryAfter_ = 0;
};

}  // namespace tarnwick::workbench
