// NumberFormat: the quantity and amount formats of a settlement ("#,##0" with n decimals), and the
// rounding that the engine does with them.
//
// Why rounding works on text: the engine rounds a value by writing it with its format and reading the
// text back. So Round(x) is:
// - x written in decimal with 15 significant digits;
// - then rounded half away from zero at the last decimal shown.
// 2.675 gives 2.68 at two decimals (its 15-digit text is 2.67500000000000); -2.5 gives -3 at none.
// Grouping separators play no part in the value read back.
#pragma once

#include <cstdint>
#include <string>

namespace tarnwick::frame {

// Grouping and decimal separators used when a format writes a quantity text (default "," and ".").
// Process-wide; a host sets it before settlement work starts (SetCurrent is not synchronised with
// readers on other threads).
struct NumberSettings {
  std::string grouping = ",";
  std::string decimal = ".";
  static const NumberSettings& Current();
  static void SetCurrent(NumberSettings settings);
};

class NumberFormat {
 public:
  NumberFormat() = default;  // the empty format of a new settlement object
  // "#,##0" followed, when decimals is not 0, by "." and that many "0"; raises Invalid argument (5) for
  // a negative count.
  static NumberFormat WithDecimals(int32_t decimals);

  bool empty() const { return pattern_.empty(); }
  const std::string& pattern() const { return pattern_; }
  int32_t decimals() const { return decimals_; }

  // x rounded as the format writes it (see the top of this file). The empty format writes the general
  // text of a number, so it only drops what lies beyond 15 significant digits. NaN and infinities, and
  // the largest doubles, whose 15-digit text lies beyond the range, raise Overflow (6): no text of them
  // reads back as a number.
  double Round(double x) const;
  // x written with the format: rounded, grouped and with the decimal sign of NumberSettings; "-" before
  // a negative value that does not round to zero. NaN and infinities, and any value under the empty
  // format, are written as automation writes a number.
  std::string Format(double x) const;

 private:
  std::string pattern_;
  int32_t decimals_ = 0;
};

// x written with 15 significant digits and rounded half away from zero to `decimals` places. NaN and
// infinities come back unchanged; a result of zero is always +0.
double RoundHalfAwayFromZero15(double x, int32_t decimals);

namespace detail {
// The two ways RoundHalfAwayFromZero15 computes its result, exposed so that tests can hold them against
// each other.
// - The text form rounds the 15-digit decimal text digit by digit and is exact by construction.
// - The fast form scales in long double. It answers only when no .5 boundary lies within the error of
//   the 15-digit writing; otherwise it returns false and leaves `out` alone.
double RoundHalfAwayFromZero15Text(double x, int32_t decimals);
bool TryRoundHalfAwayFromZero15Fast(double x, int32_t decimals, double& out);
}  // namespace detail

}  // namespace tarnwick::frame
