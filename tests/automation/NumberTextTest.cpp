// FormatNumber and ReadDouble, built on to_chars and from_chars so that no locale reaches them, write and
// read exactly what printf's "%.15G" and strtod do in the C locale (the test runs under "C"): over random
// doubles of every magnitude, and at the ends of the range, where from_chars answers "out of range" and
// strtod an infinity or a zero.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "platform/automation/Variant.h"

namespace tarnwick::automation {
namespace {

std::string Printed(const char* format, double x) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, x);
  return buffer;
}

// What strtod reads of text and how far, as ReadDouble answers it: 0 characters when it reads none.
void ExpectReadAsStrtod(const std::string& text) {
  char* end = nullptr;
  const double expected = std::strtod(text.c_str(), &end);
  double actual = -7;
  const size_t read = ReadDouble(text, actual);
  const auto strtodRead = static_cast<size_t>(end - text.c_str());
  ASSERT_EQ(read, strtodRead) << text;
  if (read == 0) return;
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << text;
  } else {
    EXPECT_EQ(std::bit_cast<uint64_t>(actual), std::bit_cast<uint64_t>(expected)) << text;
  }
}

TEST(NumberText, WritesAndReadsAsTheCLocaleDoesOverRandomDoubles) {
  std::mt19937_64 rng(20270104);
  for (int i = 0; i < 200000; ++i) {
    // Any bit pattern half the time, a value of a few decimals the other half.
    double x = std::bit_cast<double>(rng());
    if (i % 2 == 1) x = static_cast<double>(static_cast<int64_t>(rng() % 2000001) - 1000000) / 1000.0;
    if (!std::isfinite(x)) continue;
    ASSERT_EQ(x == 0 ? std::string("0") : Printed("%.15G", x), FormatNumber(x)) << Printed("%.17g", x);
    for (const char* format : {"%.17g", "%.15G", "%.3e", "%f"}) {
      ExpectReadAsStrtod(Printed(format, x));
      if (HasFatalFailure()) return;
    }
  }
}

TEST(NumberText, ReadsTheEndsOfTheRangeAndWhatIsNoNumberAsStrtod) {
  const char* const cases[] = {"1e400",
                               "-1e400",
                               "1e-400",
                               "-1e-400",
                               "2e-324",
                               "4.9e-324",
                               "1e-310",
                               "0e999",
                               "0.000e-9999",
                               "1"
                               "00000000000000000000000000000000000000000000000000"
                               "0000000000000000000000000000000000000000000000000000000000000000000000000000"
                               "0000000000000000000000000000000000000000000000000000000000000000000000000000"
                               "0000000000000000000000000000000000000000000000000000000000000000000000000000"
                               "00000000000000000000000000000000000000000000",
                               "0.0000000000000000000000000000000000000000000000000000000000000000000000000"
                               "00000000000000000000000000000000000000000000000000000000000000000000000000000"
                               "00000000000000000000000000000000000000000000000000000000000000000000000000000"
                               "00000000000000000000000000000000000000000000000000000000000000000000000000000"
                               "000000000000000000001",
                               "1e99999999999999999999",
                               "-0",
                               "+1.5",
                               ".5",
                               "1.",
                               "1.5x",
                               "1e",
                               "1e+",
                               "e5",
                               "",
                               "-",
                               "+-1",
                               "--1",
                               "abc",
                               "inf",
                               "-Infinity",
                               "nan",
                               "1,5"};
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    ExpectReadAsStrtod(text);
  }
}

}  // namespace
}  // namespace tarnwick::automation
