// The host's parsers and writers, without the binary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CliHarness.h"
#include "cli/CsvReader.h"
#include "cli/JsonWriter.h"
#include "cli/Options.h"
#include "cli/UsageError.h"

namespace tarnwick::cli {
namespace {

std::vector<std::vector<std::string>> ReadAll(const std::string& text, std::vector<int>* lines = nullptr,
                                              std::vector<std::vector<bool>>* quoted = nullptr) {
  CsvReader reader(text);
  CsvRecord record;
  std::vector<std::vector<std::string>> rows;
  while (reader.Next(record)) {
    std::vector<std::string> row;
    std::vector<bool> q;
    for (const CsvField& f : record.fields) {
      row.push_back(f.text);
      q.push_back(f.wasQuoted);
    }
    rows.push_back(row);
    if (lines) lines->push_back(record.line);
    if (quoted) quoted->push_back(q);
  }
  return rows;
}

TEST(CsvReader, QuotedFieldsHoldCommasQuotesAndLineBreaks) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::vector<std::string>> rows;
    std::vector<int> lines;
  };
  const Case cases[] = {
      {"plain, LF", "a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}, {1, 2}},
      {"CRLF, no final break", "a,b\r\n1,2", {{"a", "b"}, {"1", "2"}}, {1, 2}},
      {"comma and doubled quote", "\"x, \"\"y\"\"\",z\n", {{"x, \"y\"", "z"}}, {1}},
      {"line break inside quotes",
       "a,\"two\r\nlines\"\nnext,1\n",
       {{"a", "two\r\nlines"}, {"next", "1"}},
       {1, 3}},
      {"empty fields", ",,\n", {{"", "", ""}}, {1}},
      {"byte order mark and blank lines", "\xEF\xBB\xBFk\n\n\nv\n", {{"k"}, {"v"}}, {1, 4}},
      {"UTF-8 passes", "黑色,\"白色\"\n", {{"黑色", "白色"}}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> lines;
    EXPECT_EQ(ReadAll(c.text, &lines), c.rows);
    EXPECT_EQ(lines, c.lines);
  }
}

TEST(CsvReader, AnUnquotedEmptyFieldIsNotAQuotedEmptyOne) {
  std::vector<std::vector<bool>> quoted;
  ReadAll("a,\"\",\n", nullptr, &quoted);
  ASSERT_EQ(quoted.size(), 1u);
  EXPECT_EQ(quoted[0], (std::vector<bool>{false, true, false}));
}

TEST(CsvReader, MalformedRecordsNameTheirLine) {
  struct Case {
    const char* name;
    std::string text;
    int line;
  };
  const Case cases[] = {
      {"quote inside an unquoted field", "a,b\nx\"y,1\n", 2},
      {"text after the closing quote", "a\n\"x\"y\n", 2},
      {"quoted field never closed", "a\nb\n\"open,\nstill\n", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ReadAll(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const CsvSyntaxError& e) {
      EXPECT_EQ(e.line(), c.line);
    }
  }
}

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
    } catch (const UsageError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  EXPECT_THROW(ParseWholeNumber("--period", "4x", 1, 12), UsageError);
  EXPECT_THROW(ParseWholeNumber("--period", "13", 1, 12), UsageError);
  EXPECT_EQ(ParseWholeNumber("--period", "+12", 1, 12), 12);
}

}  // namespace
}  // namespace tarnwick::cli
