// ValidUtf8: whether a text from outside (an import field, an operator's name) is well-formed UTF-8.
// Thread-safety: a pure function.
#pragma once

#include <string_view>

namespace tarnwick::host {

// Whether every byte of s belongs to a well-formed UTF-8 sequence ("" is valid).
bool ValidUtf8(std::string_view s);

}  // namespace tarnwick::host
