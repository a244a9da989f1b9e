// Fuzzes number parsing and formatting. The first byte chooses:
//   0  text: ParseNumber and the Variant conversions of the text agree, and raise nothing but Error;
//   1  a double (8 bytes) and a count of decimals (0..6): Round is what the formatted text reads back
//      as, is idempotent, lies within half a unit of the last place (on 15 digits) and is the same on
//      the fast and the digit path; NaN and infinities raise Overflow; the integer conversions round
//      halves to even or raise Overflow;
//   2  text as a date: DateFromText raises Type mismatch or gives a date whose text reads back the same.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "frame/NumberFormat.h"
#include "fuzz/FuzzCheck.h"
#include "platform/automation/Error.h"
#include "platform/automation/Variant.h"

namespace {

using namespace tarnwick;
using automation::Variant;
using fuzz::Check;
namespace errc = automation::errc;

template <typename F>
bool Raises(F&& f, int32_t number) {
  try {
    f();
  } catch (const automation::Error& e) {
    Check(e.number() == number, "the conversion raises the documented number");
    return true;
  }
  return false;
}

void Text(const std::string& text) {
  double parsed = 0;
  const bool isNumber = automation::ParseNumber(text, parsed);
  const Variant v(text);
  try {
    const double converted = v.ToDouble();
    Check(isNumber && converted == parsed, "a text converts to the number it parses as");
    Check(std::isfinite(converted), "a text converts to a finite number or raises");
  } catch (const automation::Error& e) {
    Check(!isNumber || !std::isfinite(parsed), "a text that parses as a finite number converts");
    Check(e.number() == errc::kTypeMismatch || e.number() == errc::kOverflow,
          "a text that is no number: 13 or 6");
  }
  try {
    v.ToInt32();
    v.ToInt16();
    v.ToBool();
  } catch (const automation::Error&) {
  }
}

void Double(const uint8_t* data, size_t size) {
  if (size < 9) return;
  double x;
  std::memcpy(&x, data, sizeof x);
  const int32_t decimals = data[8] % 7;
  const frame::NumberFormat format = frame::NumberFormat::WithDecimals(decimals);
  if (!std::isfinite(x)) {
    Check(Raises([&] { format.Round(x); }, errc::kOverflow), "rounding NaN or an infinity raises Overflow");
    Check(Raises([&] { Variant(x).ToInt32(); }, errc::kOverflow), "NaN or an infinity is no 32-bit integer");
    return;
  }
  double r = 0;
  try {
    r = format.Round(x);
  } catch (const automation::Error& e) {
    Check(e.number() == errc::kOverflow && std::fabs(x) > 1.7976931348623e308,
          "only a value whose 15-digit text lies beyond the range fails to round");
    return;
  }
  Check(std::isfinite(r), "a finite value rounds to a finite value");
  Check(format.Round(r) == r, "rounding is idempotent");
  double read = 0;
  const std::string text = format.Format(x);
  Check(automation::ParseNumber(text, read), "the formatted text is a number");
  Check(read == r, "rounding is the formatted text read back");
  // Within half a unit of the last decimal shown, measured against the 15-digit value.
  const double unit = std::pow(10.0, -decimals);
  Check(std::fabs(r - x) <= unit / 2 + std::fabs(x) * 1e-14 + 1e-300,
        "rounding moves by at most half a unit");
  double fast = 0;
  if (frame::detail::TryRoundHalfAwayFromZero15Fast(x, decimals, fast)) {
    Check(fast == frame::detail::RoundHalfAwayFromZero15Text(x, decimals),
          "the fast path gives the digit path's result");
  }
  try {
    const int32_t n = Variant(x).ToInt32();
    Check(static_cast<double>(n) == std::nearbyint(x), "to a 32-bit integer rounds halves to even");
  } catch (const automation::Error& e) {
    Check(e.number() == errc::kOverflow, "a double out of the 32-bit range raises Overflow");
    Check(std::fabs(x) >= 2147483647.5, "only a value out of range raises");
  }
  double again = 0;
  Check(automation::ParseNumber(automation::FormatNumber(x), again), "FormatNumber writes a number");
  Check(std::fabs(again - x) <= std::fabs(x) * 1e-14, "FormatNumber keeps 15 significant digits");
}

void Date(const std::string& text) {
  try {
    const Variant d = Variant::DateFromText(text);
    const std::string written = automation::DateSerialToText(d.AsDateSerial());
    Check(Variant::DateFromText(written).AsDateSerial() == d.AsDateSerial(),
          "a date's text reads back as the date");
  } catch (const automation::Error& e) {
    Check(e.number() == errc::kTypeMismatch, "a text that is no date raises Type mismatch");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      Text(text);
      break;
    case 1:
      Double(data + 1, size - 1);
      break;
    default:
      Date(text);
      break;
  }
  return 0;
}
