// The workbench's request bodies and queries read into the values the handlers work with. Each
// function checks what it reads. It raises ApiError 400 (404 for an id) with a short error and a
// detail naming the member. None touches a session or the database.
// Thread-safety: pure functions.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "workbench/WorkingSettlement.h"

namespace tarnwick::workbench {

// The largest quantity decimals the API takes: what the journal stores.
inline constexpr int kLargestDecimals = 6;

// The body as a JSON object; an empty body (or one of white space only) is {}. A number beyond the
// range of a double is malformed.
nlohmann::json BodyOf(std::string_view body);

// A whole number in the 32-bit range, or ApiError 404 "unknown WHAT".
int32_t IdOf(std::string_view text, const char* what);

// The member lang: "zh-CN" or "en-US"; fallback when absent.
std::string LanguageOf(const nlohmann::json& body, const std::string& fallback);

// The options of a settlement from the members materials, attach, period, decimals, tolerance and
// reverse of a body or of a query read by QueryOf.
SessionSettings SettingsOf(const nlohmann::json& source, const std::string& language);

// The query of GET /api/receipts as a JSON object: period and decimals whole numbers, tolerance a
// number, the rest texts.
nlohmann::json QueryOf(const std::multimap<std::string, std::string>& params);

// A row change: exactly one of bselected (true, false, 1 or 0) and imsquantity (a finite number, or
// a text holding one).
struct RowChange {
  bool tick = false;  // bselected given; else imsquantity
  bool selected = false;
  double quantity = 0;
};
RowChange RowChangeOf(const nlohmann::json& body);

// The body of POST /api/login: {operator, password} or {code}.
struct LoginRequest {
  bool byCode = false;
  std::string operatorName;
  std::string password;
  std::string code;
};
LoginRequest LoginOf(const nlohmann::json& body);

}  // namespace tarnwick::workbench
