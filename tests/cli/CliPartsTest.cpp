// The host's parsers and writers, without the binary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CliHarness.h"
#include "cli/JsonWriter.h"
#include "cli/Options.h"
#include "host/UsageError.h"

namespace tarnwick::cli {
namespace {

TEST(JsonWriter, EscapesWhatJsonRequiresAndPassesUtf8Through) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line\nbreak\ttab\r", "\"line\\nbreak\\ttab\\r\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
      {"\x1f", "\"\\u001f\""},
      {"材料M-1001：结算数量", "\"材料M-1001：结算数量\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(JsonQuote(c.in), c.out);
    EXPECT_EQ(clitest::ParseJson(JsonQuote(c.in)).text, c.in);
  }
}

TEST(JsonWriter, NumbersReadBackExactlyAndSeparatorsAreRight) {
  JsonWriter w;
  w.BeginObject()
      .Key("a")
      .BeginArray()
      .Double(0.1 + 0.2)
      .Double(-0.0)
      .Double(1e300 * 1e300)
      .Int(-7)
      .EndArray();
  w.Key("b").BeginObject().EndObject().Key("c").Bool(false).Key("d").Null().EndObject();
  EXPECT_EQ(w.str(), "{\"a\":[0.30000000000000004,0,null,-7],\"b\":{},\"c\":false,\"d\":null}");
  EXPECT_EQ(clitest::ParseJson(w.str())["a"].items[0].number, 0.1 + 0.2);
}

TEST(Options, ParsesValuesAndRefusesWhatTheCommandDoesNotTake) {
  const OptionSpec specs[] = {{"apply"}, {"receipt", true, true}, {"format", true}};
  const std::vector<std::string> good = {"db.sqlite",   "--receipt", "3",
                                         "--receipt=4", "--apply",   "--format=json"};
  const ParsedArgs args = ParseArgs("settle", good, specs);
  EXPECT_EQ(args.positional, std::vector<std::string>{"db.sqlite"});
  EXPECT_EQ(args.Values("receipt"), (std::vector<std::string>{"3", "4"}));
  EXPECT_TRUE(args.Has("apply"));
  EXPECT_EQ(args.Value("format"), "json");

  struct Case {
    std::vector<std::string> words;
    const char* message;
  };
  const Case cases[] = {
      {{"--bogus"}, "unknown option '--bogus' for 'settle'"},
      {{"-x"}, "unknown option '-x' for 'settle'"},
      {{"--receipt"}, "option '--receipt' needs a value"},
      {{"--apply=yes"}, "option '--apply' takes no value"},
      {{"--format", "json", "--format", "csv"}, "option '--format' is given more than once"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      ParseArgs("settle", c.words, specs);
      ADD_FAILURE() << "accepted";
    } catch (const host::UsageError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  EXPECT_THROW(ParseWholeNumber("--period", "4x", 1, 12), host::UsageError);
  EXPECT_THROW(ParseWholeNumber("--period", "13", 1, 12), host::UsageError);
  EXPECT_EQ(ParseWholeNumber("--period", "+12", 1, 12), 12);
}

}  // namespace
}  // namespace tarnwick::cli
