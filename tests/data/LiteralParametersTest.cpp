#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/data/LiteralParameters.h"

namespace tarnwick::data {
namespace {

using Values = std::vector<LiteralValue>;

TEST(LiteralParameters, OnlyTheLiteralsOfConditionsBecomeParameters) {
  struct Case {
    const char* name;
    const char* sql;
    const char* text;  // nullptr: the statement is left as it stands
    Values values;
  };
  const Case cases[] = {
      {"strings, integers and reals of a where",
       "select a from t where d <= '2024-03-31' and b = 1 and c > 2.5",
       "select a from t where d <= ? and b = ? and c > ?",
       {std::string("2024-03-31"), int64_t{1}, 2.5}},
      {"select list, order by, limit and offset stay",
       "select 'x' as k, 1, abs(b - 2) from t where b = 3 order by 1, 'y' limit 5 offset 2",
       "select 'x' as k, 1, abs(b - 2) from t where b = ? order by 1, 'y' limit 5 offset 2",
       {int64_t{3}}},
      {"in lists",
       "select a from t where c in ('a','b') and d not in (1, 2)",
       "select a from t where c in (?,?) and d not in (?, ?)",
       {std::string("a"), std::string("b"), int64_t{1}, int64_t{2}}},
      {"a subquery's select list, order and limit stay, its where does not",
       "select a from t where a in (select 7 from u where u.k = 'q' order by 1 limit 3) and b = 4",
       "select a from t where a in (select 7 from u where u.k = ? order by 1 limit 3) and b = ?",
       {std::string("q"), int64_t{4}}},
      {"a subquery in the select list",
       "select (select max(v) from u where u.k = 5) as m, 6 from t",
       "select (select max(v) from u where u.k = ?) as m, 6 from t",
       {int64_t{5}}},
      {"doubled quotes and parameter marks inside strings",
       "select a from t where c = 'it''s ?' and d = ':x @y $z #w ?1' and e = ''",
       "select a from t where c = ? and d = ? and e = ?",
       {std::string("it's ?"), std::string(":x @y $z #w ?1"), std::string()}},
      {"digits of names, quoted names and a join's on",
       "select t1.c2 from t1 join session.\"#omoutforsettle\" s on s.k1 = t1.k2 and s.n = 10 "
       "where t1.x3 = 5 and [a 7] = `b``8` and c$9 = 1",
       "select t1.c2 from t1 join session.\"#omoutforsettle\" s on s.k1 = t1.k2 and s.n = ? "
       "where t1.x3 = ? and [a 7] = `b``8` and c$9 = ?",
       {int64_t{10}, int64_t{5}, int64_t{1}}},
      {"comments stay as they are",
       "select a from t -- where b = 1\nwhere /* c = 'z' */ d = 'w'",
       "select a from t -- where b = 1\nwhere /* c = 'z' */ d = ?",
       {std::string("w")}},
      {"update: set stays",
       "update t set a = 1, b = 'x' where k = 2",
       "update t set a = 1, b = 'x' where k = ?",
       {int64_t{2}}},
      {"delete", "DELETE FROM t WHERE k = 'z'", "DELETE FROM t WHERE k = ?", {std::string("z")}},
      {"insert of a select: its list stays",
       "insert into u select a, 5 from t where b = 6",
       "insert into u select a, 5 from t where b = ?",
       {int64_t{6}}},
      {"with",
       "with c as (select a from t where b = 'k') select a, 1 from c where a > 0",
       "with c as (select a from t where b = ?) select a, 1 from c where a > ?",
       {std::string("k"), int64_t{0}}},
      {"group by stays, having does not",
       "select a, count(*) from t group by a, 2 having count(*) > 1",
       "select a, count(*) from t group by a, 2 having count(*) > ?",
       {int64_t{1}}},
      {"numbers: only those read exactly",
       "select a from t where b = 9223372036854775808 and c = 1.50 and d = 1e5 and e = 0.1 and f = -7 "
       "and g = 9223372036854775807",
       "select a from t where b = 9223372036854775808 and c = 1.50 and d = 1e5 and e = ? and f = -? "
       "and g = ?",
       {0.1, int64_t{7}, int64_t{9223372036854775807}}},
      {"collation names, type lengths and escapes stay",
       "select a from t where b = 'X' collate 'nocase' and cast(c as decimal(10, 2)) > 3 and d like 'a!%' "
       "escape '!'",
       "select a from t where b = ? collate 'nocase' and cast(c as decimal(10, 2)) > ? and d like ? escape "
       "'!'",
       {std::string("X"), int64_t{3}, std::string("a!%")}},
      {"a value run into the next token",
       "select a from t where b='11'and c = 2",
       "select a from t where b=?and c = ?",
       {std::string("11"), int64_t{2}}},
      {"a separator, a comment and a mark inside strings, a prefix-like name",
       "select a from t where b = ';' and c = '-- /* ?' and n = 'N''x'",
       "select a from t where b = ? and c = ? and n = ?",
       {std::string(";"), std::string("-- /* ?"), std::string("N'x")}},
      {"a number that is not the shortest for its value stays",
       "select a from t where b = 1. and c = 5 and d = 1E5",
       "select a from t where b = 1. and c = ? and d = 1E5",
       {int64_t{5}}},
      {"a literal right after a comment or a bracketed name",
       "select a from t where [b]='x' and c =/* y */2",
       "select a from t where [b]=? and c =/* y */?",
       {std::string("x"), int64_t{2}}},
      {"hex, blobs and keywords have nothing to replace",
       "select a from t where b = 0x1F and c = x'AB' and d is null and e = true and f < current_date",
       nullptr,
       {}},
      {"a statement with a parameter of its own", "select a from t where b = ? and c = 1", nullptr, {}},
      {"a named parameter", "select a from t where b = :b and c = 1", nullptr, {}},
      {"a numbered parameter", "select a from t where b = ?2 and c = 1", nullptr, {}},
      {"values of an insert", "insert into t (a, b) values (1, 'x')", nullptr, {}},
      {"DDL", "create table session.\"#t\" as select a from t where b = 1", nullptr, {}},
      {"a pragma", "pragma user_version = 3", nullptr, {}},
      {"two statements", "select a from t where a = 1; select 2", nullptr, {}},
      {"a prefixed literal", "select a from t where a = N'x'", nullptr, {}},
      {"a number run into a name", "select a from t where a = 1x", nullptr, {}},
      {"an upsert",
       "insert into t select a from u where true on conflict(a) where a > 1 do nothing",
       nullptr,
       {}},
      {"an unclosed string", "select a from t where a = 'x", nullptr, {}},
      {"an unclosed comment", "select a from t where a = 1 /* x", nullptr, {}},
      {"an unclosed quoted name", "select a from t where \"a = 1", nullptr, {}},
      {"a number after a dot", "select a from t where a = .5", nullptr, {}},
      {"a number run into a dot", "select a from t where a = 1.5.2", nullptr, {}},
      {"an exponent without digits", "select a from t where a = 1e+", nullptr, {}},
      {"an unclosed parenthesis", "select a from t where (a = 1", nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = ParameterizeLiterals(c.sql);
    if (c.text == nullptr) {
      EXPECT_FALSE(result.has_value()) << result->text;
      continue;
    }
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->text, c.text);
    EXPECT_EQ(result->values, c.values);
  }
}

}  // namespace
}  // namespace tarnwick::data
