#include "platform/automation/Variant.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/automation/Error.h"
#include "platform/automation/Object.h"

namespace tarnwick::automation {
namespace {

constexpr const char* kSource = "Variant";

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts matter: tolower is undefined for a negative char, which a byte above 127 can be.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// The result is a view into the caller's text, so it must not outlive it. Text of blanks alone
// becomes empty.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the year's end, where it shifts no later month.
  y -= m <= 2;
  // Subtracting 399 first makes the division round down for negative years, which keeps yoe within
  // 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the number of days in 400 years; 719468 is the distance from 0000-03-01 to
  // 1970-01-01, so the latter gives 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil. For z = 0 the shifted day is 719468, giving era 4, doe 135080, yoe 369
// and doy 306; mp is then 10, which is January 1, and the last line moves the year from 1969 to
// 1970.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

constexpr int64_t kSerialEpochOffset = 25569;  // days from 1899-12-30 to 1970-01-01

bool IsAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

// The power of ten of the first significant digit of a decimal text without sign (what from_chars read:
// digits, point, exponent); for a text of no significant digit, that of its exponent.
int64_t LeadingPower(std::string_view t) {
  size_t i = 0;
  int64_t power = 0;
  bool found = false;
  for (; i < t.size() && IsAsciiDigit(t[i]); ++i) {
    if (found) {
      // Each integer digit after the first significant one raises the power: "123" gives 2.
      ++power;
    } else if (t[i] != '0') {
      found = true;
    }
  }
  if (i < t.size() && t[i] == '.') {
    int64_t zeros = 0;
    for (++i; i < t.size() && IsAsciiDigit(t[i]); ++i) {
      if (found) continue;
      if (t[i] == '0') {
        ++zeros;
      } else {
        found = true;
        // Zeros after the point push the first significant digit down: "0.00123" has two, giving
        // -3.
        power = -zeros - 1;
      }
    }
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    int64_t exponent = 0;
    for (; i < t.size() && IsAsciiDigit(t[i]); ++i) {
      // Once the exponent reaches 1e12 further digits are skipped, so a very long one cannot
      // overflow the integer.
      if (exponent < 1'000'000'000'000) exponent = exponent * 10 + (t[i] - '0');
    }
    power += negative ? -exponent : exponent;
  }
  return power;
}

}  // namespace

// Copies the number into digits without its commas, then has ReadDouble convert the copy:
// "1,250.00" is read as "1250.00". On failure out is left untouched.
bool ParseNumber(std::string_view text, double& out) {
  std::string_view s = Trim(text);
  if (s.empty()) return false;
  std::string digits;
  digits.reserve(s.size());
  size_t i = 0;
  if (s[i] == '+' || s[i] == '-') digits.push_back(s[i++]);
  bool any_digit = false;
  bool seen_point = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digits.push_back(c);
      any_digit = true;
    } else if (c == ',' && !seen_point && any_digit) {
      continue;  // grouping separator: plays no part in the value
    } else if (c == '.' && !seen_point) {
      digits.push_back(c);
      seen_point = true;
    } else {
      break;
    }
  }
  // Besides a lone sign or point, this turns away "inf" and "nan", which ReadDouble would accept.
  if (!any_digit) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    std::string exponent = "e";
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) exponent.push_back(s[j++]);
    const size_t start = j;
    while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) exponent.push_back(s[j++]);
    // An exponent mark needs digits after it: "1e" is refused as a whole, not read as 1.
    if (j == start) return false;
    digits += exponent;
    i = j;
  }
  if (i != s.size()) return false;
  double value = 0;
  if (ReadDouble(digits, value) != digits.size()) return false;
  out = value;
  return true;
}

std::string FormatNumber(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  // Negative zero also compares equal to 0, so it is written without a sign.
  if (value == 0) return "0";
  char buf[64];
  // Fifteen digits hide binary rounding noise: 0.1 + 0.2 is written as "0.3".
  const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
  std::string text(buf, result.ptr);
  for (char& c : text) {
    if (c == 'e') c = 'E';
  }
  return text;
}

size_t ReadDouble(std::string_view text, double& out) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // from_chars takes no '+'; the sign is put on afterwards, so a second one is no number.
  if (i < text.size() && text[i] == '-') return 0;
  const char* first = text.data() + i;
  double value = 0;
  const auto [end, ec] = std::from_chars(first, text.data() + text.size(), value);
  if (ec == std::errc::invalid_argument) return 0;
  // from_chars leaves value unset here but still moves end past the number, so its text can be
  // examined: "1e999" has power 999 and gives infinity, "1e-999" gives zero.
  if (ec == std::errc::result_out_of_range) {
    // Only far beyond 1e308 or below 1e-324: the power of the first significant digit tells which.
    value = LeadingPower(std::string_view(first, static_cast<size_t>(end - first))) >= 0
                ? std::numeric_limits<double>::infinity()
                : 0.0;
  }
  out = negative ? -value : value;
  // Counted from the start of text, so a sign is included.
  return static_cast<size_t>(end - text.data());
}

int32_t RoundToInt32(double value) {
  // NaN needs its own test: it fails both range comparisons below and would reach the cast, which
  // is undefined for it.
  if (std::isnan(value)) Raise(errc::kOverflow, kSource);
  const double r = std::nearbyint(value);  // the default rounding mode sends halves to the even one
  // The range is checked after rounding: 2147483647.4 still fits, while 2147483647.5 rounds up to
  // 2147483648 and overflows.
  if (r < static_cast<double>(std::numeric_limits<int32_t>::min()) ||
      r > static_cast<double>(std::numeric_limits<int32_t>::max())) {
    Raise(errc::kOverflow, kSource);
  }
  return static_cast<int32_t>(r);
}

std::string DateSerialToText(double serial) {
  // Far beyond any calendar text a date is written with; beyond it the day count no longer fits the
  // integer the calendar works on.
  if (!(std::fabs(serial) < 1e12)) Raise(errc::kOverflow, kSource);
  // Rounding down keeps the time of day positive before the epoch too: -0.25 is day -1 plus 0.75,
  // written "1899-12-29 18:00:00".
  const double whole = std::floor(serial);
  int64_t y;
  unsigned m, d;
  CivilFromDays(static_cast<int64_t>(whole) - kSerialEpochOffset, y, m, d);
  char buf[96];
  const long seconds = std::lround((serial - whole) * 86400.0);
  if (seconds == 0) {
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
  } else {
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02ld:%02ld:%02ld", static_cast<long long>(y), m, d,
                  seconds / 3600, (seconds / 60) % 60, seconds % 60);
  }
  return buf;
}

Variant Variant::DateFromText(std::string_view iso) {
  iso = Trim(iso);
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  // sscanf needs a terminated string, which a view does not promise.
  const std::string text(iso);
  int consumed = 0;
  const int n = std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &consumed);
  if (n != 3 || mo < 1 || mo > 12 || d < 1 || d > 31) Raise(errc::kTypeMismatch, kSource);
  // %n stored how far the date reached; anything left must be a time that runs exactly to the end
  // of the text.
  if (static_cast<size_t>(consumed) != text.size()) {
    int more = 0;
    if (std::sscanf(text.c_str() + consumed, " %2d:%2d:%2d%n", &h, &mi, &s, &more) != 3 ||
        static_cast<size_t>(consumed + more) != text.size()) {
      Raise(errc::kTypeMismatch, kSource);
    }
  }
  const int64_t days =
      DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) + kSerialEpochOffset;
  // "1970-01-01 12:00:00" gives 25569 + 43200 / 86400 = 25569.5.
  return Date(static_cast<double>(days) + (h * 3600 + mi * 60 + s) / 86400.0);
}

bool Variant::IsNumeric() const {
  switch (type()) {
    case VarType::Boolean:
    case VarType::Int16:
    case VarType::Int32:
    case VarType::Double:
      return true;
    default:
      return false;
  }
}

double Variant::ToDouble() const {
  switch (type()) {
    case VarType::Empty:
      return 0;
    case VarType::Null:
      Raise(errc::kInvalidUseOfNull, kSource);
    case VarType::Boolean:
      return AsBool() ? -1 : 0;
    case VarType::Int16:
      return std::get<int16_t>(value_);
    case VarType::Int32:
      return AsInt32();
    case VarType::Double:
      return AsDouble();
    case VarType::Date:
      return AsDateSerial();
    case VarType::String: {
      double out = 0;
      if (!ParseNumber(AsString(), out)) Raise(errc::kTypeMismatch, kSource);
      // A number text beyond the range of a double ("1e999") parses as an infinity; as a value it
      // overflows.
      if (!std::isfinite(out)) Raise(errc::kOverflow, kSource);
      return out;
    }
    case VarType::Object:
      break;
  }
  Raise(errc::kTypeMismatch, kSource);
}

int32_t Variant::ToInt32() const {
  switch (type()) {
    case VarType::Boolean:
      return AsBool() ? -1 : 0;
    case VarType::Int16:
      return std::get<int16_t>(value_);
    case VarType::Int32:
      return AsInt32();
    default:
      return RoundToInt32(ToDouble());
  }
}

// Narrows the result of ToInt32, so 40000 passes the first range check and overflows at the
// second.
int16_t Variant::ToInt16() const {
  const int32_t v = ToInt32();
  if (v < std::numeric_limits<int16_t>::min() || v > std::numeric_limits<int16_t>::max())
    Raise(errc::kOverflow, kSource);
  return static_cast<int16_t>(v);
}

bool Variant::ToBool() const {
  switch (type()) {
    case VarType::Boolean:
      return AsBool();
    case VarType::String: {
      const std::string_view s = Trim(AsString());
      // The words are tried first because ParseNumber would refuse them.
      if (EqualsNoCase(s, "true")) return true;
      if (EqualsNoCase(s, "false")) return false;
      double out = 0;
      if (!ParseNumber(s, out)) Raise(errc::kTypeMismatch, kSource);
      return out != 0;
    }
    default:
      return ToDouble() != 0;
  }
}

std::string Variant::ToString() const {
  switch (type()) {
    case VarType::Empty:
      return "";
    case VarType::Null:
      Raise(errc::kInvalidUseOfNull, kSource);
    case VarType::Boolean:
      return AsBool() ? "True" : "False";
    case VarType::Int16:
      return std::to_string(std::get<int16_t>(value_));
    case VarType::Int32:
      return std::to_string(AsInt32());
    case VarType::Double:
      return FormatNumber(AsDouble());
    case VarType::String:
      return AsString();
    case VarType::Date:
      return DateSerialToText(AsDateSerial());
    case VarType::Object:
      break;
  }
  Raise(errc::kTypeMismatch, kSource);
}

ObjectRef Variant::ToObject() const {
  if (type() != VarType::Object) Raise(errc::kTypeMismatch, kSource);
  return std::get<ObjectRef>(value_);
}

bool Variant::operator==(const Variant& other) const {
  // std::variant compares the held type first, without conversion: an Int32 1 differs from a
  // Double 1.0. Two Nulls are equal, a NaN does not equal itself, and strings compare with regard
  // to case.
  return value_ == other.value_;
}

}  // namespace tarnwick::automation
