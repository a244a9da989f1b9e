// The number of the automation::Error that a call raises (0 when it raises none), and optionally its
// description: lets a table of cases name the error it expects.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/automation/Error.h"

namespace tarnwick::test_support {

inline int32_t ErrorNumberOf(const std::function<void()>& f, std::string* description = nullptr) {
  try {
    f();
  } catch (const automation::Error& e) {
    if (description != nullptr) *description = e.description();
    return e.number();
  }
  return 0;
}

}  // namespace tarnwick::test_support
