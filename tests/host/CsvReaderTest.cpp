// The CSV reader of the import, on texts that show each rule of the format.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/CsvReader.h"

namespace tarnwick::host {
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

}  // namespace
}  // namespace tarnwick::host
