// NumberFormat: the quantity and amount formats of a settlement ("#,##0" with n decimals), and the
// rounding that the engine does with them.
//
// Why rounding works on text: the engine rounds a value by writing it with its format and reading the
// text back. So Round(x) is x written in decimal with 15 significant digits, then rounded half away from
// zero at the last decimal shown: 2.675 gives 2.68 at two decimals (its 15-digit text is 2.67500000000000),
// -2.5 gives -3 at none. Grouping separators play no part in the value read back.
#pragma once

#include <cstdint>
#include <string>

namespace tarnwick::frame {

// Grouping and decimal separators used when a format writes a quantity text (default "," and ".").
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

  // x rounded as the format writes it (see the top of this file).
  double Round(double x) const;
  // x written with the format: rounded, grouped and with the decimal sign of NumberSettings.
  std::string Format(double x) const;

 private:
  std::string pattern_;
  int32_t decimals_ = 0;
};

// x written with 15 significant digits and rounded half away from zero to `decimals` places.
double RoundHalfAwayFromZero15(double x, int32_t decimals);

}  // namespace tarnwick::frame
