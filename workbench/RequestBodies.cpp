/*
 * Turns what a request carries (a JSON body, an id as text, query parameters) into checked, typed
 * values. BodyOf guarantees a JSON object, which the functions taking a body rely on when they
 * look members up by name. QueryOf brings query parameters into the same shape, so SettingsOf can
 * apply one set of checks to either source. Input that does not fit raises an ApiError that names
 * what was wrong: 404 for an id, 400 for the rest. Members that no function asks for are ignored.
 */
#include "workbench/RequestBodies.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "host/ConsumptionTolerance.h"
#include "workbench/ApiError.h"

namespace tarnwick::workbench {
namespace {

using nlohmann::json;

// Takes only numbers written as integers: 2.0 and "2" are refused. The bound max must not be
// negative, because it is cast to unsigned for the comparison.
int64_t IntegerOf(const json& value, const char* name, int64_t min, int64_t max) {
  if (!value.is_number_integer())
    throw ApiError(400, std::string("bad ") + name, std::string(name) + " must be a whole number");
  // An unsigned value beyond the signed range is out of every range taken here.
  if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(max))
    throw ApiError(400, std::string("bad ") + name,
                   std::string(name) + " must lie in " + std::to_string(min) + " .. " + std::to_string(max));
  // The value fits by now; without the check above, 18446744073709551615 would arrive here as -1.
  const int64_t v = value.get<int64_t>();
  if (v < min || v > max)
    throw ApiError(400, std::string("bad ") + name,
                   std::string(name) + " must lie in " + std::to_string(min) + " .. " + std::to_string(max));
  return v;
}

// Absent and null both give "", which the callers treat as not given. The test for presence must
// come first, because indexing a const object with a missing key is undefined.
std::string TextOf(const json& source, const char* name) {
  if (!source.contains(name) || source[name].is_null()) return "";
  if (!source[name].is_string())
    throw ApiError(400, std::string("bad ") + name, std::string(name) + " must be a text");
  return source[name].get<std::string>();
}

bool Present(const json& source, const char* name) {
  return source.contains(name) && !source[name].is_null();
}

}  // namespace

json BodyOf(std::string_view body) {
  // A request without a body counts as {}, so the caller's defaults apply instead of a parse
  // error.
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) return json::object();
  json parsed;
  try {
    parsed = json::parse(body);
  } catch (const json::parse_error& e) {
    throw ApiError(400, "malformed JSON", e.what());
  } catch (const json::exception& e) {
    // A number beyond the range of a double.
    throw ApiError(400, "malformed JSON", e.what());
  }
  // Texts such as [1] or 5 are valid JSON but have no members to look up.
  if (!parsed.is_object()) throw ApiError(400, "malformed request", "the body must be a JSON object");
  return parsed;
}

// Parses into 64 bits so that a number too large for an id can be compared before it is narrowed:
// 2147483648 is refused rather than wrapped to a negative id. Text that is no number gets the same
// 404, since no such thing can exist.
int32_t IdOf(std::string_view text, const char* what) {
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < std::numeric_limits<int32_t>::min() ||
      value > std::numeric_limits<int32_t>::max())
    throw ApiError(404, std::string("unknown ") + what, std::string("no ") + what + " " + std::string(text));
  return static_cast<int32_t>(value);
}

// Null does not count as absent here: only a missing lang gives the fallback, which is returned
// unchecked.
std::string LanguageOf(const json& body, const std::string& fallback) {
  if (!body.contains("lang")) return fallback;
  if (!body["lang"].is_string()) throw ApiError(400, "bad lang", "lang must be \"zh-CN\" or \"en-US\"");
  const std::string lang = body["lang"].get<std::string>();
  if (lang != "zh-CN" && lang != "en-US")
    throw ApiError(400, "bad lang", "lang must be \"zh-CN\" or \"en-US\"");
  return lang;
}

// Members left out keep the defaults of SessionSettings, except the two modes, which are set to 1
// (order). The language comes from the caller; a lang in the source is not read.
SessionSettings SettingsOf(const json& source, const std::string& language) {
  SessionSettings s;
  s.language = language;
  const std::string materials = TextOf(source, "materials");
  if (materials == "" || materials == "order")
    s.materialsMode = 1;
  else if (materials == "bom")
    s.materialsMode = 2;
  else if (materials == "manual")
    s.materialsMode = 3;
  else
    throw ApiError(400, "bad materials", "materials must be order, bom or manual");
  const std::string attach = TextOf(source, "attach");
  if (attach == "" || attach == "order")
    s.attachMode = 1;
  else if (attach == "inventory")
    s.attachMode = 2;
  else
    throw ApiError(400, "bad attach", "attach must be order or inventory");
  if (Present(source, "period"))
    s.period = static_cast<int32_t>(IntegerOf(source["period"], "period", 0, 9999));
  if (Present(source, "decimals"))
    s.quantityDecimals = static_cast<int16_t>(IntegerOf(source["decimals"], "decimals", 0, kLargestDecimals));
  if (Present(source, "tolerance")) {
    const json& t = source["tolerance"];
    // Written as a negated range so that NaN, which fails every comparison, is refused too. It can
    // get here from QueryOf, whose parser accepts "nan".
    if (!t.is_number() || !(t.get<double>() >= 0 && t.get<double>() <= host::kLargestTolerance))
      throw ApiError(400, "bad tolerance", "tolerance must be a number of percent in 0 .. 100");
    s.tolerance = t.get<double>();
  }
  // Tested with contains, not Present, so an explicit null is refused instead of passing for
  // false.
  if (source.contains("reverse")) {
    if (!source["reverse"].is_boolean()) throw ApiError(400, "bad reverse", "reverse must be true or false");
    s.reverse = source["reverse"].get<bool>();
  }
  return s;
}

// Query values are all texts, so the three numeric settings are converted to the JSON types
// SettingsOf expects, and their ranges are left to it. When a name is repeated the last value
// stands: period=3 followed by period=5 gives 5. An empty period, decimals or tolerance is
// refused.
json QueryOf(const std::multimap<std::string, std::string>& params) {
  json q = json::object();
  for (const auto& [name, value] : params) {
    if (name == "period" || name == "decimals") {
      int64_t v = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
      if (ec != std::errc() || end != value.data() + value.size())
        throw ApiError(400, "bad " + name, name + " must be a whole number");
      q[name] = v;
    } else if (name == "tolerance") {
      double v = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
      if (ec != std::errc() || end != value.data() + value.size())
        throw ApiError(400, "bad tolerance", "tolerance must be a number of percent in 0 .. 100");
      q[name] = v;
    } else {
      q[name] = value;
    }
  }
  return q;
}

RowChange RowChangeOf(const json& body) {
  RowChange change;
  change.tick = body.contains("bselected");
  // Equal answers mean that both members are present or neither is; either way the change would be
  // ambiguous or empty.
  if (change.tick == body.contains("imsquantity"))
    throw ApiError(400, "malformed request", "the body names exactly one of bselected and imsquantity");
  if (change.tick) {
    const json& v = body["bselected"];
    if (v.is_boolean())
      change.selected = v.get<bool>();
    else if (v.is_number_integer() && (v.get<int64_t>() == 0 || v.get<int64_t>() == 1))
      change.selected = v.get<int64_t>() == 1;
    else
      throw ApiError(400, "bad bselected", "bselected must be true, false, 1 or 0");
    return change;
  }
  const json& v = body["imsquantity"];
  if (v.is_number()) {
    change.quantity = v.get<double>();
  } else if (v.is_string()) {
    const std::string t = v.get<std::string>();
    // Parsing must reach the end of the text, so "2.5" passes while "2,5" and "2.5 kg" are
    // refused.
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), change.quantity);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size())
      throw ApiError(400, "bad imsquantity", "imsquantity must be a number, not '" + t + "'");
  } else {
    throw ApiError(400, "bad imsquantity", "imsquantity must be a number");
  }
  // Needed for the text form, since from_chars accepts "inf" and "nan". The sign is not judged
  // here.
  if (!std::isfinite(change.quantity))
    throw ApiError(400, "bad imsquantity", "imsquantity must be a finite number");
  return change;
}

LoginRequest LoginOf(const json& body) {
  LoginRequest login;
  // The mere presence of code picks the form of the login. The two forms exclude each other, so
  // byCode tells the caller which fields were filled.
  login.byCode = body.contains("code");
  if (login.byCode) {
    if (body.contains("operator") || body.contains("password"))
      throw ApiError(400, "malformed request", "the body holds either code or operator and password");
    login.code = TextOf(body, "code");
    return login;
  }
  if (!body.contains("operator") || !body.contains("password"))
    throw ApiError(400, "malformed request", "the body holds operator and password (or code)");
  login.operatorName = TextOf(body, "operator");
  login.password = TextOf(body, "password");
  return login;
}

}  // namespace tarnwick::workbench
