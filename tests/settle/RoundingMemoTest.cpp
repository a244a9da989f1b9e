#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/automation/Error.h"
#include "settle/RoundingMemo.h"

namespace tarnwick::settle {
namespace {

bool SameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The memo answers what the format answers, whatever mix of repeated and new values it sees: more
// distinct values than it keeps, values it evicted and asks again, and values that compare equal but are
// not the same (the zeros, the NaNs).
TEST(RoundingMemo, AnswersWhatTheFormatAnswers) {
  const frame::NumberFormat format = frame::NumberFormat::WithDecimals(2);
  const std::vector<double> values = {2.675,
                                      2.665,
                                      -2.675,
                                      0.0,
                                      -0.0,
                                      1e16,
                                      0.005,
                                      -0.005,
                                      12.345,
                                      7.0,
                                      1.0 / 3,
                                      std::numeric_limits<double>::quiet_NaN(),
                                      std::numeric_limits<double>::infinity(),
                                      123456.785,
                                      0.1 + 0.2};
  RoundingMemo memo;
  uint64_t state = 3;
  for (int i = 0; i < 5000; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const double x = values[(state >> 33) % values.size()];
    SCOPED_TRACE(x);
    // The same number, or the same error (values that cannot be rounded raise).
    const auto Outcome = [](const auto& round) -> std::pair<int32_t, double> {
      try {
        return {0, round()};
      } catch (const automation::Error& e) {
        return {e.number(), 0.0};
      }
    };
    const auto memoised = Outcome([&] { return memo.Round(format, x); });
    const auto direct = Outcome([&] { return format.Round(x); });
    ASSERT_EQ(memoised.first, direct.first);
    ASSERT_TRUE(SameBits(memoised.second, direct.second));
  }
}

TEST(RoundingMemo, ClearForgetsTheResultsOfTheFormatBefore) {
  RoundingMemo memo;
  const frame::NumberFormat two = frame::NumberFormat::WithDecimals(2);
  const frame::NumberFormat none = frame::NumberFormat::WithDecimals(0);
  EXPECT_EQ(memo.Round(two, 2.675), 2.68);
  memo.Clear();
  EXPECT_EQ(memo.Round(none, 2.675), 3.0);
}

}  // namespace
}  // namespace tarnwick::settle
