// Reading the fill's ordering for the read of a session table: which of the fill's terms still decide an
// order after the read's.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/data/SqliteText.h"

namespace tarnwick::data {
namespace {

TEST(SqliteText, AFillTermIsDroppedOnlyWhenItNamesAColumnOrderedByBefore) {
  struct Case {
    const char* ordering;
    std::vector<std::string> earlier;
    const char* kept;
  };
  const Case cases[] = {
      // The list's read repeats the fill's terms and adds AutoID: nothing of the fill is left.
      {"bnegative desc,ddate asc,iabsneedmsquantity desc",
       {"bnegative", "ddate", "iabsneedmsquantity", "AutoID"},
       ""},
      // Another direction of the same name decides nothing either; the rest stays, in its order.
      {"bnegative desc,ddate asc,iabsneedmsquantity desc",
       {"ddate"},
       "bnegative desc, iabsneedmsquantity desc"},
      {"a, b desc", {}, "a, b desc"},
      {"a, A desc, \"a\"", {}, "a"},
      {"\"iQuantity\" asc, cbustype", {"iquantity"}, "cbustype"},
      // Not the name alone: an expression, a collation, a table's name before it, a function.
      {"ddate + 1, ddate collate nocase, recordoutlist.ddate, abs(ddate) desc",
       {"ddate"},
       "ddate + 1, ddate collate nocase, recordoutlist.ddate, abs(ddate) desc"},
      {"coalesce(a, b) desc, a", {"b"}, "coalesce(a, b) desc, a"},
      {"x'41', 'ddate'", {"ddate"}, "x'41', 'ddate'"},
      // Commas and names inside literals and quoted names belong to them.
      {"'a, b', \"a, b\", a", {"a"}, "'a, b', \"a, b\""},
      // An empty term leaves the text as it stands, for the engine to refuse.
      {"a,, a", {}, "a,, a"},
      {", a", {}, ", a"},
      // An ordinal stands for its column, a real number for none.
      {"1, 1 desc, 1.5, 1.5", {}, "1, 1.5, 1.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ordering);
    EXPECT_EQ(UnrepeatedTerms(c.ordering, c.earlier), c.kept);
  }
}

// The fill and the read of a session table as the rewrite writes them for each engine; other shapes are
// left to run as they stand.
TEST(SqliteText, AnOrderedFillIsReadInTheTextsOfEitherEngine) {
  struct Case {
    SqlDialect dialect;
    const char* sql;
    bool ordered;
    const char* table;
    const char* query;
    const char* ordering;
    const char* name = "";  // unquoted, as the catalog holds it
  };
  const Case cases[] = {
      {SqlDialect::kSqlite,
       "create table session.\"#t\" as select a, b from u where c = 'x' order by a desc, b", true,
       "session.\"#t\"", "select a, b from u where c = 'x' ", "a desc, b", "#t"},
      {SqlDialect::kPostgres,
       "create temp table \"#t\" as select a, b from u where c = 'x' order by a desc, b", true,
       "pg_temp.\"#t\"", "select a, b from u where c = 'x' ", "a desc, b", "#t"},
      // Keywords inside literals and quoted names are no clauses.
      {SqlDialect::kSqlite,
       "create table session.\"#t\" as select 'order by x; limit 1', \"order by\" from u order by 2", true,
       "session.\"#t\"", "select 'order by x; limit 1', \"order by\" from u ", "2", "#t"},
      {SqlDialect::kSqlite, "create table session.\"#a\"\"b\" as select a from u order by a", true,
       "session.\"#a\"\"b\"", "select a from u ", "a", "#a\"b"},
      // Each engine's text is not the other's.
      {SqlDialect::kPostgres, "create table session.\"#t\" as select a from u order by a", false, "", "", ""},
      {SqlDialect::kSqlite, "create temp table \"#t\" as select a from u order by a", false, "", "", ""},
      // A limit, distinct, no ordering of its own level.
      {SqlDialect::kPostgres, "create temp table \"#t\" as select a  from u order by a desc limit 3", false,
       "", "", ""},
      {SqlDialect::kPostgres, "create temp table \"#t\" as select distinct a from u order by a", false, "",
       "", ""},
      {SqlDialect::kPostgres, "create temp table \"#t\" as select a from (select a from u order by a) v",
       false, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const std::optional<OrderedFill> fill = ParseOrderedFill(c.sql, c.dialect);
    ASSERT_EQ(fill.has_value(), c.ordered);
    if (!fill) continue;
    EXPECT_EQ(fill->table, c.table);
    EXPECT_EQ(fill->name, c.name);
    EXPECT_EQ(fill->query, c.query);
    EXPECT_EQ(fill->ordering, c.ordering);
  }
  const char* table = "pg_temp.\"#omoutforsettle\"";
  const std::optional<TableRead> read = ParseTableRead(
      "select * from pg_temp.\"#omoutforsettle\" order by bnegative desc,ddate asc,\"AutoID\" asc", table);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->terms, (std::vector<std::string>{"bnegative desc", "ddate asc", "\"AutoID\" asc"}));
  EXPECT_EQ(read->names, (std::vector<std::string>{"bnegative", "ddate", "AutoID"}));
  EXPECT_FALSE(ParseTableRead("select * from session.\"#omoutforsettle\"", table).has_value());
  EXPECT_TRUE(IsDropOf("drop table pg_temp.\"#omoutforsettle\"", table));
  EXPECT_TRUE(IsDropOf("drop table if exists pg_temp.\"#omoutforsettle\"", table));
  EXPECT_FALSE(IsDropOf("drop table pg_temp.\"#other\"", table));
}

}  // namespace
}  // namespace tarnwick::data
