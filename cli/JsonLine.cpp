#include "cli/JsonLine.h"

#include <cmath>

namespace tarnwick::cli {

std::string JsonLine(const Json& value) {
  const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  // The two separators only occur inside strings, where their escapes mean the same.
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
        (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
      continue;
    }
    out += text[i];
  }
  return out;
}

Json JsonNumber(double value) {
  if (!std::isfinite(value)) return nullptr;
  if (value == 0) return 0;
  constexpr double kExact = 9007199254740992.0;  // 2^53: every whole double below it is an integer
  if (std::fabs(value) < kExact && value == std::trunc(value)) return static_cast<int64_t>(value);
  return value;
}

Json EntryJson(const host::EntryResult& e) {
  Json args = Json::array();
  for (const automation::Variant& a : e.args) {
    if (a.IsNull() || a.IsEmpty()) {
      args.push_back(nullptr);
    } else if (a.IsString()) {
      args.push_back(a.AsString());
    } else if (a.IsNumeric()) {
      args.push_back(JsonNumber(a.ToDouble()));
    } else {
      args.push_back(a.ToString());
    }
  }
  Json j;
  j["kind"] = e.kind;
  j["key"] = e.key.empty() ? Json(nullptr) : Json(e.key);
  j["args"] = std::move(args);
  j["text"] = e.text;
  j["within_tolerance"] = e.withinTolerance;
  return j;
}

}  // namespace tarnwick::cli
