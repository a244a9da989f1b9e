/*
 * Tests of number rounding and formatting, of null-safe conversions from Variant, and of the text
 * and logger lookups that create their services through the class registry. Rounding is checked
 * against fixed tables and by comparing a fast path with a digit-string path on random values. The
 * lookup tests register fake factories through ScopedClass and count the creations in a Counts.
 * Because the lookups keep what they obtained for each thread, a test resets them after
 * registering its fakes and again before it ends; otherwise a later lookup would be answered by
 * fakes whose Counts is gone.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "frame/NumberFormat.h"
#include "frame/contracts/ILogger.h"
#include "frame/contracts/ITextServices.h"
#include "frame/contracts/ProgIds.h"
#include "frame/mdlLoggerCaller.h"
#include "frame/modPublic.h"
#include "frame/mod_multilang.h"
#include "platform/automation/ClassRegistry.h"
#include "platform/automation/Error.h"

namespace tarnwick::frame {
namespace {

using automation::ClassRegistry;
using automation::Variant;

// ---------------------------------------------------------------------------------------------------
// Rounding and number formats

TEST(NumberFormat, RoundsHalfAwayFromZeroOnFifteenDigits) {
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  const double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double x;
    int32_t decimals;
    double expected;
  };
  // A value is first brought to 15 significant digits and then rounded at the requested place,
  // with ties going away from zero. 1.005 is stored slightly below the tie, but its 15 digits read
  // 1.00500000000000, which gives 1.01. 0.0049999 has few enough digits to stay below 0.005 and
  // gives 0. The result may need a digit the input did not have, as when 99.995 becomes 100.
  const Case cases[] = {
      {"2.675 is 2.67499.. in binary, 2.67500 in 15 digits", 2.675, 2, 2.68},
      {"1.005 likewise", 1.005, 2, 1.01},
      {"four decimals, 1.23455", 1.23455, 4, 1.2346},
      {"-2.5 at none goes away from zero", -2.5, 0, -3},
      {"0.5 at none", 0.5, 0, 1},
      {"2.5 at none is not sent to even", 2.5, 0, 3},
      {"0.125", 0.125, 2, 0.13},
      {"9.996 carries into the integer", 9.996, 2, 10.0},
      {"99.995 carries two places", 99.995, 2, 100.0},
      {"-0.004 is zero", -0.004, 2, 0.0},
      {"-0.005", -0.005, 2, -0.01},
      {"0.0049999 is zero", 0.0049999, 2, 0.0},
      {"0.006 rounds up from below the first place", 0.006, 2, 0.01},
      {"0.1 + 0.2 reads back as 0.3", 0.1 + 0.2, 2, 0.3},
      {"1234.5678 at none", 1234.5678, 0, 1235},
      {"16 digits: the 15-digit text is 1e15", 999999999999999.5, 0, 1e15},
      {"15 digits below a tie", 999999999999999.4, 0, 999999999999999.0},
      {"12 integer digits and a tie", 123456789012.345, 2, 123456789012.35},
      {"large value beyond the shown places", 1e300, 2, 1e300},
      {"denormal", 5e-324, 2, 0.0},
      {"negative zero", -0.0, 2, 0.0},
      {"zero decimals of an integer", 42.0, 0, 42.0},
      {"infinity", kInf, 2, kInf},
      {"negative infinity", -kInf, 2, -kInf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double got = RoundHalfAwayFromZero15(c.x, c.decimals);
    // Exact equality on purpose: the result must be the very double that the expected literal
    // denotes, not a neighbour of it.
    EXPECT_EQ(got, c.expected);
    // -0.0 compares equal to 0.0, so the line above cannot notice a lost sign rule. -0.004 has to
    // come back as positive zero.
    EXPECT_FALSE(std::signbit(got) && got == 0) << "negative zero";
    // The infinities are left out because Round raises for them, while RoundHalfAwayFromZero15
    // returns them unchanged.
    if (std::isfinite(c.x)) {
      EXPECT_EQ(NumberFormat::WithDecimals(c.decimals).Round(c.x), got);
    }
  }
  // NaN is unequal to itself, so it cannot be a row of the table.
  EXPECT_TRUE(std::isnan(RoundHalfAwayFromZero15(kNaN, 2)));
  // A format writes no number for them, so its rounding refuses them. Regression (found by fuzz_number):
  // the largest doubles, whose 15-digit text 1.79769313486232E+308 lies beyond the range, rounded to an
  // infinity.
  EXPECT_EQ(NumberFormat::WithDecimals(2).Round(1.79769313486231e308), 1.79769313486231e308);
  // The last value is not the extreme double, yet its 15 digits also round to
  // 1.79769313486232E+308 in magnitude. The limit is therefore set by the 15-digit text and not by
  // the largest double.
  for (const double x : {kNaN, kInf, -kInf, std::numeric_limits<double>::max(), -1.7976931348623155e308}) {
    SCOPED_TRACE(x);
    for (const NumberFormat& format : {NumberFormat(), NumberFormat::WithDecimals(2)}) {
      try {
        format.Round(x);
        ADD_FAILURE() << "rounded a value that is not finite";
      } catch (const automation::Error& e) {
        EXPECT_EQ(e.number(), automation::errc::kOverflow);
      }
    }
  }
}

// The fast path must give bit for bit what the digit-string path gives, on values of every magnitude and
// especially on exact decimal ties and their neighbours, where the two could part.
TEST(NumberFormat, FastPathMatchesDigitPath) {
  // A fixed seed repeats the same values on every run, so a mismatch can be reproduced.
  std::mt19937_64 rng(20240501);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  // With the mantissa this spans about 1e-10 to 1e18: from values that vanish at six decimals to
  // values with more integer digits than the 15 that count.
  std::uniform_int_distribution<int> magnitude(-10, 17);
  std::uniform_int_distribution<int> places(0, 6);
  std::uniform_int_distribution<int64_t> integer(0, 999999999);
  int64_t checked = 0;
  // Returns whether the fast path answered.
  auto check = [&](double x, int32_t decimals) {
    // The digit-string result is the reference for both comparisons below.
    const double exact = detail::RoundHalfAwayFromZero15Text(x, decimals);
    const double rounded = RoundHalfAwayFromZero15(x, decimals);
    double fast = 0;
    const bool answered = detail::TryRoundHalfAwayFromZero15Fast(x, decimals, fast);
    // Bits are compared because == would accept -0.0 for 0.0. The fast path may decline a value,
    // and then its output is not looked at.
    if (answered && std::bit_cast<uint64_t>(fast) != std::bit_cast<uint64_t>(exact)) {
      ADD_FAILURE() << "fast " << fast << " text " << exact << " for " << x << " at " << decimals;
    }
    // The public function has to agree whether or not the fast path answered.
    if (std::bit_cast<uint64_t>(rounded) != std::bit_cast<uint64_t>(exact)) {
      ADD_FAILURE() << "rounded " << rounded << " text " << exact << " for " << x << " at " << decimals;
    }
    ++checked;
    return answered;
  };
  int64_t everyday = 0;  // values that are no tie and scale to below 10^12: the fast path's domain
  int64_t everydayFast = 0;
  constexpr int kRounds = 1'000'000;
  // Stops after the first round with a mismatch; a systematic error would otherwise print up to
  // millions of messages.
  for (int i = 0; i < kRounds && !HasFailure(); ++i) {
    const int decimals = places(rng);
    // Any value of any magnitude and sign.
    const double sign = (rng() & 1) ? -1.0 : 1.0;
    const double any = sign * mantissa(rng) * std::pow(10.0, magnitude(rng));
    const bool answered = check(any, decimals);
    // Only the random values count towards the share of fast answers, not the ties built below.
    if (std::fabs(any) * std::pow(10.0, decimals) < 1e12) {
      ++everyday;
      everydayFast += answered;
    }
    // An exact decimal tie one place below the last one shown, and the doubles either side of it.
    const int64_t m = integer(rng) >> (rng() % 30);
    // The numerator ends in 5 and the divisor puts that 5 one place below the last kept one: m =
    // 267 at two decimals gives 2675 / 1000 = 2.675. The random shift of m by 0 to 29 bits makes
    // short numbers as common as long ones.
    const double tie = sign * static_cast<double>(m * 10 + 5) / std::pow(10.0, decimals + 1);
    check(tie, decimals);
    // The doubles next to the tie have the same 15 digits as the tie itself, so they must round
    // like it.
    check(std::nextafter(tie, 0.0), decimals);
    // tie is never zero, so tie * 2 lies further from zero for either sign and the step goes
    // outwards.
    check(std::nextafter(tie, tie * 2), decimals);
  }
  // Four checks in each round; the count also falls short if the loop stopped early.
  EXPECT_EQ(checked, 4 * int64_t{kRounds});
  // The fast path must carry everyday values, or it is no fast path.
  EXPECT_GT(everydayFast, everyday * 99 / 100) << everydayFast << " of " << everyday;
}

TEST(NumberFormat, PatternsAndInvalidDecimals) {
  EXPECT_EQ(NumberFormat::WithDecimals(0).pattern(), "#,##0");
  EXPECT_EQ(NumberFormat::WithDecimals(3).pattern(), "#,##0.000");
  // The empty format of a settlement object not yet initialised writes the general text of a number.
  EXPECT_TRUE(NumberFormat().empty());
  // Without decimals only the 15-digit step remains: 0.30000000000000004 becomes 0.3, while 2.675
  // keeps its three places.
  EXPECT_EQ(NumberFormat().Round(0.1 + 0.2), 0.3);
  EXPECT_EQ(NumberFormat().Round(2.675), 2.675);
  EXPECT_EQ(NumberFormat().Format(1250.5), "1250.5");
  try {
    // The argument is refused when the format is made, before any number is given to it.
    NumberFormat::WithDecimals(-1);
    FAIL() << "no error";
  } catch (const automation::Error& e) {
    EXPECT_EQ(e.number(), automation::errc::kInvalidArgument);
  }
}

TEST(NumberFormat, FormatTexts) {
  // The current settings outlive this test, so they are saved here and put back after the loop;
  // otherwise later formatting would use the separators of the last row.
  const NumberSettings saved = NumberSettings::Current();
  struct Case {
    const char* name;
    NumberSettings settings;
    int32_t decimals;
    double x;
    const char* expected;
  };
  const NumberSettings usual;
  // The first setting separates groups and the second is the decimal sign, so {".", ","} writes
  // 1250 as 1.250,00. Grouping follows rounding: 999.5 without decimals becomes 1000 and only then
  // gets its separator.
  const Case cases[] = {
      {"grouped", usual, 2, 1250, "1,250.00"},
      {"negative", usual, 2, -10, "-10.00"},
      {"zero", usual, 2, 0, "0.00"},
      {"negative that rounds to zero", usual, 2, -0.004, "0.00"},
      {"negative zero", usual, 2, -0.0, "0.00"},
      {"below one", usual, 2, 0.5, "0.50"},
      {"rounded half away", usual, 2, 2.675, "2.68"},
      {"millions", usual, 2, -1234567.891, "-1,234,567.89"},
      {"no decimals carries a group", usual, 0, 999.5, "1,000"},
      {"beyond fifteen digits", usual, 0, 1e20, "100,000,000,000,000,000,000"},
      {"small with many places", usual, 6, 0.0000125, "0.000013"},
      {"other separators", NumberSettings{".", ","}, 2, 1250, "1.250,00"},
      {"no grouping", NumberSettings{"", "."}, 2, 1234567, "1234567.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Format takes no settings argument, so they have to be made current before the call.
    NumberSettings::SetCurrent(c.settings);
    EXPECT_EQ(NumberFormat::WithDecimals(c.decimals).Format(c.x), c.expected);
  }
  NumberSettings::SetCurrent(saved);
}

// ---------------------------------------------------------------------------------------------------
// Null-safe conversions

class ValueObject : public automation::Object {
 public:
  explicit ValueObject(Variant value) : value_(std::move(value)) {}
  Variant GetProperty(std::string_view name) override {
    // An object is expected to convert through this property, so one holding 7.0 acts like the
    // number 7. Other names go to the base class.
    if (automation::NameEquals(name, "Value")) return value_;
    return Object::GetProperty(name);
  }

 private:
  Variant value_;
};

TEST(modPublic, ConversionTable) {
  struct Case {
    const char* name;
    Variant value;
    const char* str;
    double dbl;
    int32_t lng;
    bool boolean;
  };
  // The four conversions are independent of each other. 3e9 exceeds the 32-bit range and gives the
  // integer 0, yet it is true as a boolean; the text True is no number but is true as well.
  // Integers round halves to even, unlike the number formats above: 2.5 gives 2 and -3.5 gives -4.
  // Boolean true counts as -1.
  const Case cases[] = {
      {"null", Variant::Null(), "", 0, 0, false},
      {"empty", Variant(), "", 0, 0, false},
      {"empty text", Variant(""), "", 0, 0, false},
      {"no number", Variant("abc"), "abc", 0, 0, false},
      {"numeric text", Variant("1,250.50"), "1,250.50", 1250.5, 1250, true},
      {"true text", Variant("True"), "True", 0, 0, true},
      {"boolean true", Variant(true), "True", -1, -1, true},
      {"int16", Variant(int16_t{-3}), "-3", -3, -3, true},
      {"half to even down", Variant(2.5), "2.5", 2.5, 2, true},
      {"half to even up", Variant(-3.5), "-3.5", -3.5, -4, true},
      {"zero", Variant(0.0), "0", 0, 0, false},
      {"out of 32-bit range", Variant(3e9), "3000000000", 3e9, 0, true},
      {"NaN", Variant(std::nan("")), "NaN", std::nan(""), 0, true},
      {"no object", Variant(automation::ObjectRef()), "", 0, 0, false},
      {"object without a value", Variant(std::make_shared<automation::Object>()), "", 0, 0, false},
      {"field object", Variant(std::make_shared<ValueObject>(Variant(7.0))), "7", 7, 7, true},
      {"field object holding Null", Variant(std::make_shared<ValueObject>(Variant::Null())), "", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NullToStr(c.value), c.str);
    const double d = NullToDbl(c.value);
    // An expected NaN needs its own check because it equals nothing, itself included.
    if (std::isnan(c.dbl)) {
      EXPECT_TRUE(std::isnan(d));
    } else {
      EXPECT_EQ(d, c.dbl);
    }
    EXPECT_EQ(NullToLng(c.value), c.lng);
    EXPECT_EQ(NullToBool(c.value), c.boolean);
  }
}

// ---------------------------------------------------------------------------------------------------
// Text lookup and trace through the class registry

// Puts a factory under a program identifier for the test's lifetime and restores what was there.
class ScopedClass {
 public:
  ScopedClass(const char* progId, ClassRegistry::Factory factory) : progId_(progId) {
    // Register hands back the factory it replaced, which is empty if there was none.
    previous_ = ClassRegistry::Instance().Register(progId_, std::move(factory));
  }
  ~ScopedClass() {
    // An empty factory must not be registered in place of a missing one, so the identifier is
    // removed instead.
    if (previous_) {
      ClassRegistry::Instance().Register(progId_, previous_);
    } else {
      ClassRegistry::Instance().Unregister(progId_);
    }
  }

 private:
  std::string progId_;
  ClassRegistry::Factory previous_;
};

// Shared by reference between a test and its fakes. The tests declare it before their ScopedClass
// objects, so it is destroyed after the factories that refer to it.
struct Counts {
  int services = 0;
  int resources = 0;
  int formatters = 0;
  int factories = 0;
  std::vector<std::string> records;
};

class FakeResource : public StringResource {
 public:
  // The key is part of the text, which lets a test see that it arrived unchanged.
  std::string GetString(std::string_view key) override { return "text of " + std::string(key); }
};

class FakeLanguageService : public LanguageService {
 public:
  explicit FakeLanguageService(Counts& counts) : counts_(counts) {}
  StringResourceRef GetStringResource() override {
    ++counts_.resources;
    return std::make_shared<FakeResource>();
  }

 private:
  Counts& counts_;
};

class FakeFormatter : public MessageFormatter {
 public:
  std::string FormatMessage(std::string_view key, const std::vector<Variant>& args) override {
    // Key and arguments are joined with bars, so both their values and their order show in the
    // result.
    std::string out(key);
    for (const Variant& a : args) out += "|" + a.ToString();
    return out;
  }
};

class FakeLogger : public Logger {
 public:
  FakeLogger(Counts& counts, std::string category) : counts_(counts), category_(std::move(category)) {}
  void Enter(std::string_view text) override {
    // The category leads each record and so reveals which one the lookup asked for.
    counts_.records.push_back(category_ + " enter " + std::string(text));
  }
  void Exit(std::string_view text) override {
    counts_.records.push_back(category_ + " exit " + std::string(text));
  }

 private:
  Counts& counts_;
  std::string category_;
};

class FakeLoggerFactory : public LoggerFactory {
 public:
  explicit FakeLoggerFactory(Counts& counts) : counts_(counts) {}
  LoggerRef GetLogger(std::string_view category) override {
    // A new logger for every call: getting the same pointer twice means that the caller kept the
    // first one.
    return std::make_shared<FakeLogger>(counts_, std::string(category));
  }

 private:
  Counts& counts_;
};

TEST(mod_multilang, ServicesAreCreatedOncePerThread) {
  Counts counts;
  ScopedClass language(progid::kLanguageService, [&counts] {
    ++counts.services;
    return std::make_shared<FakeLanguageService>(counts);
  });
  ScopedClass formatter(progid::kMessageFormatter, [&counts] {
    ++counts.formatters;
    return std::make_shared<FakeFormatter>();
  });
  // Drops services this thread may still hold from earlier use, so that the fakes registered above
  // are asked.
  ResetTextServices();

  EXPECT_EQ(GetText("Borvan.OM.Tarnwick.00001"), "text of Borvan.OM.Tarnwick.00001");
  EXPECT_EQ(GetText("Borvan.OM.Tarnwick.00002"), "text of Borvan.OM.Tarnwick.00002");
  msgArgs().assign({Variant("M-01"), Variant("10.00"), Variant("8.00")});
  EXPECT_EQ(GetTextArgs("Borvan.OM.Tarnwick.00003", msgArgs()), "Borvan.OM.Tarnwick.00003|M-01|10.00|8.00");
  EXPECT_EQ(GetTextArgs("Borvan.OM.Tarnwick.00008", msgArgs()), "Borvan.OM.Tarnwick.00008|M-01|10.00|8.00");
  // Two plain texts and two with arguments have been fetched by now, with a single creation of
  // each service.
  EXPECT_EQ(counts.services, 1);
  EXPECT_EQ(counts.resources, 1);
  EXPECT_EQ(counts.formatters, 1);

  // Another thread has its own services and its own argument array.
  std::thread([&] {
    EXPECT_TRUE(msgArgs().empty());
    GetText("Borvan.OM.Tarnwick.00001");
    GetTextArgs("Borvan.OM.Tarnwick.00003", {});
    ResetTextServices();
  }).join();
  // The join comes first, so the other thread's increments are complete and visible here although
  // Counts has no lock.
  EXPECT_EQ(counts.services, 2);
  EXPECT_EQ(counts.formatters, 2);
  // The three arguments set above are still there after the other thread has used its own array.
  EXPECT_EQ(msgArgs().size(), 3u);

  ResetTextServices();
  GetText("Borvan.OM.Tarnwick.00001");
  // The reset forces a new creation: one for this thread at first, one for the other thread, and
  // one again here.
  EXPECT_EQ(counts.services, 3);
  // The fake service refers to the local counts, so it must be let go before this function
  // returns.
  ResetTextServices();
  msgArgs().clear();
}

TEST(mod_multilang, FailuresReachTheCaller) {
  struct Case {
    const char* name;
    ClassRegistry::Factory factory;  // under kLanguageService; none: unregistered
    int32_t number;
  };
  // The rows fail at successive stages: there is no factory to call, the factory itself raises, or
  // it returns an object of the wrong type. Each stage has its own error number, which must reach
  // the caller of GetText.
  const Case cases[] = {
      {"not registered", nullptr, automation::errc::kCannotCreateObject},
      {"factory fails",
       []() -> automation::ObjectRef { automation::Raise(automation::errc::kInjectedFault, "test"); },
       automation::errc::kInjectedFault},
      {"not a language service", [] { return std::make_shared<automation::Object>(); },
       automation::errc::kTypeMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedClass language(progid::kLanguageService, c.factory);
    // A service already held by this thread would answer without asking the factory, and no error
    // would appear.
    ResetTextServices();
    try {
      GetText("Borvan.OM.Tarnwick.00001");
      ADD_FAILURE() << "no error";
    } catch (const automation::Error& e) {
      EXPECT_EQ(e.number(), c.number);
    }
  }
  ResetTextServices();
}

TEST(mdlLoggerCaller, LoggerIsObtainedOncePerThreadAndTheFactoryReleased) {
  Counts counts;
  // Watches the factory without keeping it alive, so it can show when the last owner has let go.
  std::weak_ptr<LoggerFactory> lastFactory;
  ScopedClass factory(progid::kLoggerFactory, [&] {
    ++counts.factories;
    auto f = std::make_shared<FakeLoggerFactory>(counts);
    lastFactory = f;
    return f;
  });
  ResetLogger();

  LogEnter("clsSettleStrategy.AllSettle");
  LogExit("clsSettleStrategy.AllSettle");
  // Entering and leaving both log, but only the first call may look for a factory.
  EXPECT_EQ(counts.factories, 1);
  // The lookup may keep the logger but not the factory that made it.
  EXPECT_TRUE(lastFactory.expired());
  EXPECT_EQ(GetLogger(), GetLogger());
  const std::vector<std::string> expected = {"SCM enter clsSettleStrategy.AllSettle",
                                             "SCM exit clsSettleStrategy.AllSettle"};
  EXPECT_EQ(counts.records, expected);

  std::thread([] {
    LogEnter("other thread");
    ResetLogger();
  }).join();
  // The second factory was made for the other thread, which could not use the logger held by this
  // one.
  EXPECT_EQ(counts.factories, 2);
  ResetLogger();
}

TEST(mdlLoggerCaller, NoLoggerMeansNoTraceAndFailuresReachTheCaller) {
  class NoLoggerFactory : public LoggerFactory {
   public:
    // A factory may have no logger to give; tracing then has to do nothing instead of failing.
    LoggerRef GetLogger(std::string_view) override { return nullptr; }
  };
  {
    ScopedClass factory(progid::kLoggerFactory, [] { return std::make_shared<NoLoggerFactory>(); });
    ResetLogger();
    EXPECT_NO_THROW(LogEnter("x"));
    EXPECT_NO_THROW(LogExit("x"));
  }
  {
    ScopedClass factory(progid::kLoggerFactory, []() -> automation::ObjectRef {
      automation::Raise(automation::errc::kInjectedFault, "t");
    });
    // The lookup of the block above must be forgotten, so that this factory is really asked.
    ResetLogger();
    try {
      LogEnter("x");
      ADD_FAILURE() << "no error";
    } catch (const automation::Error& e) {
      EXPECT_EQ(e.number(), automation::errc::kInjectedFault);
    }
  }
  // Leaves no result of these factories behind for the next test on this thread.
  ResetLogger();
}

}  // namespace
}  // namespace tarnwick::frame
