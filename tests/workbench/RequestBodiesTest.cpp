// The request bodies read alone: what each function takes, and the status and error of what it refuses.
#include <gtest/gtest.h>

#include <functional>

#include "workbench/ApiError.h"
#include "workbench/RequestBodies.h"

namespace tarnwick::workbench {
namespace {

using nlohmann::json;

// The status and error an action raises; 0 and "" when it raises none.
std::pair<int, std::string> Refusal(const std::function<void()>& action) {
  // Only an ApiError becomes a result. Any other exception passes through and fails the test, so a
  // stray JSON or conversion error cannot look like a proper refusal.
  try {
    action();
  } catch (const ApiError& e) {
    return {e.status(), e.error()};
  }
  return {0, ""};
}

TEST(RequestBodiesTest, ABodyIsAnObjectAndAnEmptyOneIsEmpty) {
  // A body with nothing in it, or nothing but white space, counts as an object without members, so
  // a POST may leave its body out.
  EXPECT_EQ(BodyOf(""), json::object());
  EXPECT_EQ(BodyOf(" \r\n\t"), json::object());
  EXPECT_EQ(BodyOf(R"({"a":1})")["a"], 1);
  // Text that does not parse is "malformed JSON"; text that parses to something other than an
  // object is "malformed request". 1e999 falls in the first group because it is beyond the largest
  // double, about 1.8e308.
  struct Case {
    const char* body;
    int status;
    const char* error;
  } cases[] = {
      {"{\"a\":", 400, "malformed JSON"},
      {"[1]", 400, "malformed request"},
      {"\"text\"", 400, "malformed request"},
      {R"({"imsquantity":1e999})", 400, "malformed JSON"},
      {R"({"tolerance":-1e999})", 400, "malformed JSON"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Refusal([&] { BodyOf(c.body); }), std::make_pair(c.status, std::string(c.error))) << c.body;
}

TEST(RequestBodiesTest, SettingsTakeTheModesAndBoundTheNumbers) {
  // The mode names become numbers, here 2 for both "bom" and "inventory", and the language comes
  // from the second argument, not from the body.
  const SessionSettings s = SettingsOf(json{{"materials", "bom"},
                                            {"attach", "inventory"},
                                            {"period", 4},
                                            {"decimals", 6},
                                            {"tolerance", 2.5},
                                            {"reverse", true}},
                                       "en-US");
  EXPECT_EQ(s.materialsMode, 2);
  EXPECT_EQ(s.attachMode, 2);
  EXPECT_EQ(s.period, 4);
  EXPECT_EQ(s.quantityDecimals, 6);
  EXPECT_DOUBLE_EQ(s.tolerance, 2.5);
  EXPECT_TRUE(s.reverse);
  EXPECT_EQ(s.language, "en-US");
  // An empty body leaves the defaults: materials mode 1 and two decimals.
  const SessionSettings d = SettingsOf(json::object(), "zh-CN");
  EXPECT_EQ(d.materialsMode, 1);
  EXPECT_EQ(d.quantityDecimals, 2);
  // Zero is a real setting and must not be taken for a missing one, which would give 2.
  EXPECT_EQ(SettingsOf(json{{"decimals", 0}}, "").quantityDecimals, 0);

  // Types are not converted: the text "5" is no tolerance and 1 is no value for reverse.
  // 18446744073709551615 is the largest unsigned 64-bit number and would turn into -1 if it were
  // narrowed to an int before the range check.
  struct Case {
    json body;
    const char* error;
  } cases[] = {
      {{{"decimals", 7}}, "bad decimals"},  // the journal stores six
      {{{"decimals", 9}}, "bad decimals"},     {{{"decimals", -1}}, "bad decimals"},
      {{{"decimals", 2.5}}, "bad decimals"},   {{{"decimals", 18446744073709551615ull}}, "bad decimals"},
      {{{"period", 10000}}, "bad period"},     {{{"tolerance", 100.5}}, "bad tolerance"},
      {{{"tolerance", "5"}}, "bad tolerance"}, {{{"materials", "guess"}}, "bad materials"},
      {{{"attach", 1}}, "bad attach"},         {{{"reverse", 1}}, "bad reverse"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Refusal([&] { SettingsOf(c.body, ""); }), std::make_pair(400, std::string(c.error))) << c.body;
}

TEST(RequestBodiesTest, ARowChangeNamesATickOrAQuantity) {
  // A tick may come as 1 or as a JSON boolean, and tick tells the caller which of selected and
  // quantity to read.
  const RowChange tick = RowChangeOf(json{{"bselected", 1}});
  EXPECT_TRUE(tick.tick);
  EXPECT_TRUE(tick.selected);
  EXPECT_FALSE(RowChangeOf(json{{"bselected", false}}).selected);
  // A quantity may come as text or as a number, and may be negative.
  const RowChange edit = RowChangeOf(json{{"imsquantity", "12.5"}});
  EXPECT_FALSE(edit.tick);
  EXPECT_DOUBLE_EQ(edit.quantity, 12.5);
  EXPECT_DOUBLE_EQ(RowChangeOf(json{{"imsquantity", -3}}).quantity, -3);

  // Exactly one of the two members must be there: none and both are refused alike. Text has to be
  // a finite number to its last character, so "12abc" is not read as 12, and "nan" and "1e999" are
  // refused.
  struct Case {
    json body;
    const char* error;
  } cases[] = {
      {json::object(), "malformed request"},
      {{{"bselected", 1}, {"imsquantity", 2}}, "malformed request"},
      {{{"bselected", 2}}, "bad bselected"},
      {{{"bselected", "yes"}}, "bad bselected"},
      {{{"imsquantity", "12abc"}}, "bad imsquantity"},
      {{{"imsquantity", ""}}, "bad imsquantity"},
      {{{"imsquantity", "1e999"}}, "bad imsquantity"},
      {{{"imsquantity", "nan"}}, "bad imsquantity"},
      {{{"imsquantity", nullptr}}, "bad imsquantity"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Refusal([&] { RowChangeOf(c.body); }), std::make_pair(400, std::string(c.error))) << c.body;
}

TEST(RequestBodiesTest, IdsAndQueriesAndLogins) {
  // The second argument names the thing in the error, so a bad id answers 404 "unknown row", just
  // as an id that is not found would. 99999999999 has digits only but is above 2147483647, the
  // largest 32-bit int.
  EXPECT_EQ(IdOf("42", "row"), 42);
  for (const char* bad : {"", "4x", "99999999999", " 1"})
    EXPECT_EQ(Refusal([&] { IdOf(bad, "row"); }), std::make_pair(404, std::string("unknown row"))) << bad;

  // Query values arrive as text. period and tolerance become JSON numbers, so they can be checked
  // like those of a body, while vendor stays text.
  const json q = QueryOf({{"period", "3"}, {"tolerance", "1.5"}, {"vendor", "V1"}});
  EXPECT_EQ(q["period"], 3);
  EXPECT_DOUBLE_EQ(q["tolerance"], 1.5);
  EXPECT_EQ(q["vendor"], "V1");
  EXPECT_EQ(Refusal([] {
              QueryOf({{"decimals", "two"}});
            }),
            std::make_pair(400, std::string("bad decimals")));

  // A login goes either by name and password or by code, and byCode says which fields are filled.
  const LoginRequest byName = LoginOf(json{{"operator", "ann"}, {"password", "secret-1"}});
  EXPECT_FALSE(byName.byCode);
  EXPECT_EQ(byName.operatorName, "ann");
  EXPECT_EQ(byName.password, "secret-1");
  const LoginRequest byCode = LoginOf(json{{"code", "abc"}});
  EXPECT_TRUE(byCode.byCode);
  EXPECT_EQ(byCode.code, "abc");
  // Refused are a body with neither form, a name without a password, both forms at once and a name
  // that is not text. Only the status is compared here.
  for (const json& bad : {json::object(), json{{"operator", "ann"}}, json{{"code", "c"}, {"operator", "a"}},
                          json{{"operator", 1}, {"password", "x"}}})
    EXPECT_EQ(Refusal([&] { LoginOf(bad); }).first, 400) << bad;
}

}  // namespace
}  // namespace tarnwick::workbench
