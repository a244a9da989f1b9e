// Null-safe conversions of values read from row sets and value objects. Each starts from its default,
// converts only a value that is not Null, keeps the default when the conversion fails, and never raises.
#pragma once

#include <cstdint>
#include <string>

#include "platform/automation/Variant.h"

namespace tarnwick::frame {

// "" for Null or an unconvertible value; otherwise the value's text.
std::string NullToStr(const automation::Variant& value);
// 0 for Null or an unconvertible value; otherwise the value as a double.
double NullToDbl(const automation::Variant& value);
// 0 for Null, an unconvertible or an out-of-range value; otherwise rounded, halves to the even integer.
int32_t NullToLng(const automation::Variant& value);
// false for Null or an unconvertible value; a number is true when it is not 0.
bool NullToBool(const automation::Variant& value);

}  // namespace tarnwick::frame
