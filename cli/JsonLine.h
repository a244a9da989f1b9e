// JsonLine: one JSON value as one line of output, written by nlohmann-json.
//
// Every line is valid UTF-8 and safe to embed:
// - a byte of a string that is not UTF-8 becomes U+FFFD (the replacement character);
// - U+2028 and U+2029 are written as \u2028 and \u2029: JSON allows them raw, but JavaScript source and
//   many line-oriented readers take them as line ends;
// - other non-ASCII characters are written as they are.
// A number that is not finite is written as null, negative zero as 0, and a whole number as digits
// without a fraction.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "host/ReceiptResult.h"

namespace tarnwick::cli {

using Json = nlohmann::ordered_json;

// The value's text, without the line end.
std::string JsonLine(const Json& value);

// The version of the members of the report objects (docs/json-output.md); raised when one changes.
inline constexpr int kJsonVersion = 2;

// An entry of a report: kind, key, args (numbers as numbers), text, within_tolerance.
Json EntryJson(const host::EntryResult& entry);

// value as a JSON number, written with a text that reads back as the same double.
Json JsonNumber(double value);

}  // namespace tarnwick::cli
