/*
 * Checks how a Variant converts between numbers, Booleans, dates and text, then how a Guid is
 * parsed and written and how objects are created by ProgID. Conversions that must raise run inside
 * a lambda handed to ErrorNumberOf, and the number it yields is compared with the expected one.
 * The main conversions are driven by one table of values, while range limits, number texts too
 * large for a double and dates have their own cases.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "common/ErrorNumberOf.h"
#include "platform/automation/ClassRegistry.h"
#include "platform/automation/Error.h"
#include "platform/automation/Guid.h"
#include "platform/automation/Variant.h"

namespace tarnwick::automation {
namespace {

using test_support::ErrorNumberOf;

TEST(Variant, ConversionTable) {
  // One value with its expected result for four conversions. An error field of 0 means that no
  // error is expected; otherwise the result beside it is only a placeholder and is not compared.
  struct Case {
    const char* name;
    Variant value;
    double dbl;  // expected ToDouble, or NaN when it raises dblError
    int32_t dblError;
    int32_t i32;
    int32_t i32Error;
    bool boolean;
    int32_t boolError;
    const char* text;  // expected ToString, nullptr when it raises
  };
  const double kRaises = std::nan("");
  // Whole-number conversion rounds a half to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5
  // gives -2. So 2147483647.5 rounds to 2147483648, one past the int32 maximum, and overflows (6).
  // Empty converts to 0, but an empty text is a type mismatch (13).
  const Case cases[] = {
      {"empty", Variant(), 0, 0, 0, 0, false, 0, ""},
      {"null", Variant::Null(), kRaises, 94, 0, 94, false, 94, nullptr},
      {"true", Variant(true), -1, 0, -1, 0, true, 0, "True"},
      {"int16", Variant(int16_t{-7}), -7, 0, -7, 0, true, 0, "-7"},
      {"int32", Variant(int32_t{42}), 42, 0, 42, 0, true, 0, "42"},
      {"half to even down", Variant(2.5), 2.5, 0, 2, 0, true, 0, "2.5"},
      {"half to even up", Variant(3.5), 3.5, 0, 4, 0, true, 0, "3.5"},
      {"negative half", Variant(-2.5), -2.5, 0, -2, 0, true, 0, "-2.5"},
      {"int32 max", Variant(2147483647.0), 2147483647.0, 0, 2147483647, 0, true, 0, "2147483647"},
      {"overflow at half", Variant(2147483647.5), 2147483647.5, 0, 0, 6, true, 0, "2147483647.5"},
      {"zero", Variant(0.0), 0, 0, 0, 0, false, 0, "0"},
      {"grouped text", Variant("1,250.00"), 1250, 0, 1250, 0, true, 0, "1,250.00"},
      {"exponent text", Variant(" -1.5e2 "), -150, 0, -150, 0, true, 0, " -1.5e2 "},
      {"no number", Variant("abc"), kRaises, 13, 0, 13, false, 13, "abc"},
      {"empty text", Variant(""), kRaises, 13, 0, 13, false, 13, ""},
      {"true text", Variant("TRUE"), kRaises, 13, 0, 13, true, 0, "TRUE"},
      {"fifteen digits", Variant(0.1 + 0.2), 0.1 + 0.2, 0, 0, 0, true, 0, "0.3"},
      {"nan", Variant(std::nan("")), kRaises, 0, 0, 6, true, 0, "NaN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::isnan(c.dbl)) {
      if (c.dblError != 0) {
        EXPECT_EQ(ErrorNumberOf([&] { (void)c.value.ToDouble(); }), c.dblError);
      }
    } else {
      EXPECT_EQ(c.value.ToDouble(), c.dbl);
    }
    if (c.i32Error != 0) {
      EXPECT_EQ(ErrorNumberOf([&] { (void)c.value.ToInt32(); }), c.i32Error);
    } else {
      EXPECT_EQ(c.value.ToInt32(), c.i32);
    }
    if (c.boolError != 0) {
      EXPECT_EQ(ErrorNumberOf([&] { (void)c.value.ToBool(); }), c.boolError);
    } else {
      EXPECT_EQ(c.value.ToBool(), c.boolean);
    }
    if (c.text == nullptr) {
      EXPECT_EQ(ErrorNumberOf([&] { (void)c.value.ToString(); }), errc::kInvalidUseOfNull);
    } else {
      EXPECT_EQ(c.value.ToString(), c.text);
    }
  }
}

TEST(Variant, SixteenBitRange) {
  EXPECT_EQ(Variant(32767.0).ToInt16(), 32767);
  EXPECT_EQ(Variant(-32768).ToInt16(), -32768);
  // The half rounds to the even 32768, which no longer fits.
  EXPECT_EQ(ErrorNumberOf([] { (void)Variant(32767.5).ToInt16(); }), errc::kOverflow);
  EXPECT_EQ(ErrorNumberOf([] { (void)Variant(int32_t{40000}).ToInt16(); }), errc::kOverflow);
}

// Regression (found by fuzz_number): a number text beyond the range of a double converted to an
// infinity, which then entered quantities as a value.
TEST(Variant, ANumberTextBeyondTheRangeOfADoubleOverflows) {
  // The last text shows that grouping commas and an exponent may be combined and still meet the
  // range check.
  for (const char* text : {"1e999", "-1e999", "1,000e400"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ErrorNumberOf([&] { (void)Variant(text).ToDouble(); }), errc::kOverflow);
    EXPECT_EQ(ErrorNumberOf([&] { (void)Variant(text).ToInt32(); }), errc::kOverflow);
  }
  EXPECT_EQ(Variant("1e308").ToDouble(), 1e308);
  EXPECT_EQ(Variant("1e-999").ToDouble(), 0.0);  // below the range: zero, as automation reads it
}

TEST(Variant, DatesRoundTripThroughText) {
  const Variant d = Variant::DateFromText("2026-12-18");
  EXPECT_EQ(d.type(), VarType::Date);
  EXPECT_EQ(d.ToDouble(), 46374);  // days since 1899-12-30
  EXPECT_EQ(d.ToString(), "2026-12-18");
  // The time is the fraction of a day: noon on day 0 is 0.5.
  EXPECT_EQ(Variant::DateFromText("1899-12-30 12:00:00").ToDouble(), 0.5);
  EXPECT_EQ(ErrorNumberOf([] { (void)Variant::DateFromText("18.12.2026"); }), errc::kTypeMismatch);
}

TEST(Guid, ParsesAndWritesTheRegistryForm) {
  const auto g = Guid::Parse("{1f2c2e89-6411-4280-977d-997411a4f83c}");
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->data1, 0x1F2C2E89u);
  // data4 begins with the fourth group, so 977d supplies 0x97 as its first byte.
  EXPECT_EQ(g->data4[0], 0x97);
  EXPECT_EQ(g->ToString(), "{1F2C2E89-6411-4280-977D-997411A4F83C}");
  // Refused: the last group is one digit short here, and an x replaces the first hyphen in the
  // next text.
  EXPECT_FALSE(Guid::Parse("{1F2C2E89-6411-4280-977D-997411A4F83}").has_value());
  EXPECT_FALSE(Guid::Parse("{1F2C2E89x6411-4280-977D-997411A4F83C}").has_value());
}

TEST(ClassRegistry, CreatesByProgIdAndNamesAMissingOne) {
  auto& registry = ClassRegistry::Instance();
  registry.Register("Test.Thing", [] { return std::make_shared<Object>(); });
  EXPECT_NE(registry.Create("Test.Thing"), nullptr);
  // The registry is reached through Instance(), so removing the entry also keeps it from outliving
  // this test.
  registry.Unregister("Test.Thing");
  try {
    registry.Create("Test.Thing");
    // FAIL records the failure and returns from the test, so the handler below sees only what
    // Create throws.
    FAIL() << "expected an error";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), errc::kCannotCreateObject);
    EXPECT_NE(e.description().find("Test.Thing"), std::string::npos);
  }
}

}  // namespace
}  // namespace tarnwick::automation
