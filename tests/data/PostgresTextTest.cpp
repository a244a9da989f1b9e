// The native statement's text as the server is sent it, and the spellings of its words.
#include <gtest/gtest.h>

#include <string>
#include <unordered_map>

#include "platform/automation/Error.h"
#include "platform/data/PostgresText.h"

namespace tarnwick::data {
namespace {

// A question mark inside a literal or quoted name stays, and one inside a comment goes with the
// comment. Semicolons followed only by blanks or more semicolons are dropped. An unclosed literal
// or block comment runs to the end of the text, so its question mark is not counted.
TEST(PostgresText, PlaceholdersAreNumberedOutsideLiteralsNamesAndComments) {
  struct Case {
    const char* sql;
    const char* text;
    size_t placeholders;
  };
  const Case cases[] = {
      {"select ? , ?", "select $1 , $2", 2},
      {"a=?and b=?", "a=$1and b=$2", 2},
      {"select 'it''s ?', \"a?\"\"b\", ?", "select 'it''s ?', \"a?\"\"b\", $1", 1},
      // A line comment leaves its line end, a block comment a blank.
      {"select ? -- ?\nfrom t /* ? */where a = ?", "select $1 \nfrom t  where a = $2", 2},
      {"select ';', ?;", "select ';', $1", 1},
      {"select 1; ;\n", "select 1 \n", 0},
      {"select a[1], 1e5, .5, 1., x'AB', N'?' from t where b = ?",
       "select a[1], 1e5, .5, 1., x'AB', N'?' from t where b = $1", 1},
      {"select '?", "select '?", 0},
      {"select 1 /* ?", "select 1  ", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // Starts at a value no case expects, so a call that never sets the count fails even where 0 is
    // right.
    size_t placeholders = 99;
    EXPECT_EQ(NumberPlaceholders(c.sql, placeholders), c.text);
    EXPECT_EQ(placeholders, c.placeholders);
  }
}

TEST(PostgresText, ASecondStatementIsRefused) {
  // After the semicolon a lone placeholder or literal is enough to be refused.
  for (const char* sql : {"select 1; select 2", "select ?;?", "select 1;'x'"}) {
    SCOPED_TRACE(sql);
    size_t placeholders = 0;
    try {
      NumberPlaceholders(sql, placeholders);
      ADD_FAILURE() << "no error";
    } catch (const automation::Error& e) {
      EXPECT_EQ(e.number(), automation::errc::kArgumentsWrong);
    }
  }
}

TEST(PostgresText, WordsWithCapitalsAreSpelledByTheirLowerCase) {
  using Words = std::unordered_map<std::string, std::string>;
  // The key is the lower-case form, the value the spelling in the text. cinvcode has no capitals
  // and gets no entry; [cInv$Code] is entered without its brackets.
  EXPECT_EQ(SpelledWords("select AutoID, cinvcode, 'Text' as \"Quoted\", [cInv$Code] from T -- Note"),
            (Words{{"autoid", "AutoID"}, {"cinv$code", "cInv$Code"}, {"t", "T"}}));
  EXPECT_EQ(SpelledWords("select 'it''s Here', N'x'"), (Words{{"n", "N"}}));
}

}  // namespace
}  // namespace tarnwick::data
