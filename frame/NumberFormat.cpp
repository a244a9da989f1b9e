#include "frame/NumberFormat.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <utility>

#include "platform/automation/Error.h"
#include "platform/automation/Variant.h"

namespace tarnwick::frame {
namespace {

constexpr const char* kSource = "NumberFormat";
constexpr int kSignificantDigits = 15;

// A rounded value as decimal digits: value = digits × 10^exp10; no digits means zero.
struct DecimalDigits {
  bool negative = false;
  std::string digits;
  int64_t exp10 = 0;
};

// REQUIRES: x finite. The 15-digit text of x ("%.14e" in the C locale, by to_chars whatever the
// process's locale), rounded half away from zero so that no digit below 10^-decimals remains. When the
// text has no digit below that place it is taken as it is.
DecimalDigits RoundedDigits(double x, int64_t decimals) {
  char buf[40];
  const auto written =
      std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, kSignificantDigits - 1);
  std::string_view text(buf, static_cast<size_t>(written.ptr - buf));
  DecimalDigits out;
  if (text.front() == '-') {
    out.negative = true;
    text.remove_prefix(1);
  }
  // text is "d.dddddddddddddde±XX": the first digit has the weight 10^exponent.
  const size_t e = text.find('e');
  int64_t exponent = 0;
  {
    const std::string_view power = text.substr(e + 1);  // "+XX" or "-XX"
    std::from_chars(power.data() + 1, power.data() + power.size(), exponent);
    if (power.front() == '-') exponent = -exponent;
  }
  std::string digits;
  digits.reserve(kSignificantDigits + 1);
  digits.push_back(text[0]);
  digits.append(text.substr(2, e - 2));

  // Digit k carries the weight 10^(exponent - k); the last one kept carries 10^-decimals.
  const int64_t keep = exponent + decimals + 1;
  if (keep >= kSignificantDigits) {
    out.digits = std::move(digits);
    out.exp10 = exponent - (kSignificantDigits - 1);
  } else if (keep >= 0) {
    const bool up = digits[static_cast<size_t>(keep)] >= '5';
    digits.resize(static_cast<size_t>(keep));
    if (up) {
      size_t i = digits.size();
      while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
      if (i == 0) {
        digits.insert(digits.begin(), '1');
      } else {
        ++digits[i - 1];
      }
    }
    out.digits = std::move(digits);
    out.exp10 = -decimals;
  }
  const size_t first = out.digits.find_first_not_of('0');
  if (first == std::string::npos) {
    out = DecimalDigits{};  // zero, and never a negative one
  } else {
    out.digits.erase(0, first);
  }
  return out;
}

double ToDouble(const DecimalDigits& d) {
  if (d.digits.empty()) return 0.0;
  std::string text = d.negative ? "-" : "";
  text += d.digits;
  text += 'e';
  text += std::to_string(d.exp10);
  // Beyond the range: an infinity, which the callers refuse.
  double value = 0;
  automation::ReadDouble(text, value);
  return value;
}

// Powers of ten that are exact both as double and as long double (5^22 < 2^53).
constexpr int kMaxFastDecimals = 22;
constexpr double kPow10[kMaxFastDecimals + 1] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

std::string Grouped(std::string_view integer, const std::string& separator) {
  if (separator.empty() || integer.size() <= 3) return std::string(integer);
  std::string out;
  out.reserve(integer.size() + (integer.size() / 3) * separator.size());
  const size_t head = integer.size() % 3 == 0 ? 3 : integer.size() % 3;
  out.append(integer.substr(0, head));
  for (size_t i = head; i < integer.size(); i += 3) {
    out += separator;
    out.append(integer.substr(i, 3));
  }
  return out;
}

NumberSettings& MutableSettings() {
  static NumberSettings settings;
  return settings;
}

}  // namespace

const NumberSettings& NumberSettings::Current() {
  return MutableSettings();
}

void NumberSettings::SetCurrent(NumberSettings settings) {
  MutableSettings() = std::move(settings);
}

namespace detail {

double RoundHalfAwayFromZero15Text(double x, int32_t decimals) {
  if (!std::isfinite(x)) return x;
  if (x == 0) return 0.0;
  return ToDouble(RoundedDigits(x, decimals));
}

bool TryRoundHalfAwayFromZero15Fast(double x, int32_t decimals, double& out) {
  if (decimals < 0 || decimals > kMaxFastDecimals || !std::isfinite(x)) return false;
  const long double y = std::fabs(static_cast<long double>(x)) * static_cast<long double>(kPow10[decimals]);
  // Beyond 2^53 the integer result is no longer exact in a double.
  if (!(y < 9007199254740992.0L)) return false;
  // The text form rounds the 15-digit writing of x, which lies within half a unit of the 15th digit of
  // x, that is within 5e-15 * y once scaled. Only when a .5 boundary is that close can the two forms
  // round differently; twice that margin also covers the rounding of the long double product.
  const long double floor = std::floor(y);
  const long double frac = y - floor;
  if (std::fabs(frac - 0.5L) <= y * 1e-14L) return false;
  const double n = static_cast<double>(frac > 0.5L ? floor + 1 : floor);
  // n and 10^decimals are exact, so the quotient is the double nearest to n × 10^-decimals, as the
  // text form reads it back.
  const double magnitude = n / kPow10[decimals];
  out = magnitude == 0 ? 0.0 : (x < 0 ? -magnitude : magnitude);
  return true;
}

}  // namespace detail

double RoundHalfAwayFromZero15(double x, int32_t decimals) {
  double out;
  if (detail::TryRoundHalfAwayFromZero15Fast(x, decimals, out)) return out;
  return detail::RoundHalfAwayFromZero15Text(x, decimals);
}

NumberFormat NumberFormat::WithDecimals(int32_t decimals) {
  if (decimals < 0) {
    automation::Raise(automation::errc::kInvalidArgument, kSource,
                      "A number format cannot have " + std::to_string(decimals) + " decimals");
  }
  NumberFormat format;
  format.pattern_ = "#,##0";
  if (decimals > 0) format.pattern_ += "." + std::string(static_cast<size_t>(decimals), '0');
  format.decimals_ = decimals;
  return format;
}

double NumberFormat::Round(double x) const {
  // NaN and infinities have no text that reads back as a number: rounding them fails like an arithmetic
  // overflow, so that they end the operation through its error handling instead of entering totals.
  if (!std::isfinite(x)) {
    automation::Raise(automation::errc::kOverflow, kSource,
                      "Overflow: " + automation::FormatNumber(x) + " cannot be rounded to a number");
  }
  // An empty format writes the general text of the number: its 15 significant digits, no fixed places.
  const double rounded =
      empty() ? detail::RoundHalfAwayFromZero15Text(x, 400) : RoundHalfAwayFromZero15(x, decimals_);
  // The largest doubles write a 15-digit text beyond the range (1.79769313486232E+308), which reads back
  // as no number.
  if (!std::isfinite(rounded)) {
    automation::Raise(automation::errc::kOverflow, kSource,
                      "Overflow: " + automation::FormatNumber(x) + " rounds beyond the range of a number");
  }
  return rounded;
}

std::string NumberFormat::Format(double x) const {
  if (empty() || !std::isfinite(x)) return automation::FormatNumber(x);
  const NumberSettings& settings = NumberSettings::Current();
  const DecimalDigits d = RoundedDigits(x, decimals_);
  const size_t places = static_cast<size_t>(decimals_);

  std::string integer;
  std::string fraction;
  if (d.digits.empty()) {
    integer = "0";
  } else if (d.exp10 >= 0) {
    integer = d.digits + std::string(static_cast<size_t>(d.exp10), '0');
  } else {
    // RoundedDigits leaves no digit below the last decimal shown, so the fraction fits in `places`.
    const size_t below = static_cast<size_t>(-d.exp10);
    if (d.digits.size() > below) {
      integer = d.digits.substr(0, d.digits.size() - below);
      fraction = d.digits.substr(d.digits.size() - below);
    } else {
      integer = "0";
      fraction = std::string(below - d.digits.size(), '0') + d.digits;
    }
  }
  fraction.resize(places, '0');

  std::string out = d.negative ? "-" : "";
  out += Grouped(integer, settings.grouping);
  if (places > 0) {
    out += settings.decimal;
    out += fraction;
  }
  return out;
}

}  // namespace tarnwick::frame
