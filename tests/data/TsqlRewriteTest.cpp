/*
 * Table-driven tests that hand T-SQL text to RewriteTsql and compare the result, blanks included,
 * with the SQL expected for SQLite or for PostgreSQL. Two tests hold statements that must be
 * translated, one test per dialect; the other two hold statements that must raise an
 * automation::Error. A call without a dialect argument is expected to give the SQLite form. The
 * rows share no state, and every row runs under its own trace and its own catch of Error, so a row
 * that fails is identified and the rows after it still run.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/automation/Error.h"
#include "platform/data/TsqlRewrite.h"

namespace tarnwick::data {
namespace {

using automation::Error;
namespace errc = automation::errc;

// Spacing is part of what is compared. Blanks around a clause that is lifted out stay behind, so
// a, b into #t from u leaves two blanks before from. A blank is added where tokens would otherwise
// run together: N'a'N'b' must become 'a' 'b', because 'a''b' would be a single literal holding a
// quote.
TEST(TsqlRewrite, TranslatesTheSubset) {
  struct Case {
    const char* name;
    const char* tsql;
    // The complete expected output. Temporary tables keep their # inside a quoted name and are
    // qualified with session, also where the name stands before a column.
    const char* sqlite;
  };
  // TOP stands before the columns but has to end up as limit after any order by, and INTO stands
  // in the middle but becomes a create table prefix. So select top 3 a into #t from u order by a
  // desc turns into create table session."#t" as select a  from u order by a desc limit 3. Text
  // conversions cut with substr: nvarchar(10) at 10, varchar without a length at 30, and max not
  // at all. len needs the rtrim because SQLite's length counts trailing blanks and T-SQL's LEN
  // does not.
  const Case cases[] = {
      {"plain select", "select a, b from t where a = 1", "select a, b from t where a = 1"},
      {"N literal", "select x from Inventory where cinvcode=N'A01'",
       "select x from Inventory where cinvcode='A01'"},
      {"lower-case n literal", "select n'x'", "select 'x'"},
      {"doubled quote kept", "select x from t where c=N'it''s'", "select x from t where c='it''s'"},
      {"SQL-looking text inside a literal", "select x from t where a='--;/* top 5 into #t' and b=N'[#x]'",
       "select x from t where a='--;/* top 5 into #t' and b='[#x]'"},
      {"Unicode literal", "select N'委外发料' as c", "select '委外发料' as c"},
      {"adjacent literals stay two", "select N'a'N'b'", "select 'a' 'b'"},
      {"literal glued to a keyword", "select a from t where d <= '2024-03-31'and b = 1",
       "select a from t where d <= '2024-03-31' and b = 1"},
      {"bracket identifiers", "select [order], [a]]b], [c\"d] from [my table]",
       "select \"order\", \"a]b\", \"c\"\"d\" from \"my table\""},
      {"quoted identifier kept", "select \"a b\" from t", "select \"a b\" from t"},
      {"name with # inside", "select a#b from t", "select \"a#b\" from t"},
      {"temp table", "select * from #omoutforsettle", "select * from session.\"#omoutforsettle\""},
      {"temp table qualifies a column", "select #t.a from #t", "select session.\"#t\".a from session.\"#t\""},
      {"drop temp table", "drop table #omoutforsettle", "drop table session.\"#omoutforsettle\""},
      {"drop if exists", "DROP TABLE IF EXISTS #x", "drop table if exists session.\"#x\""},
      {"select into", "select a, b into #t from u where a > 0 order by b",
       "create table session.\"#t\" as select a, b  from u where a > 0 order by b"},
      {"top into", "select top 3 a into #t from u order by a desc",
       "create table session.\"#t\" as select a  from u order by a desc limit 3"},
      {"top without into", "select top 10 a from u where b = 1 order by a",
       "select a from u where b = 1 order by a limit 10"},
      {"top in parentheses", "select top (2) a from u", "select a from u limit 2"},
      {"distinct top into", "select distinct top 2 a into #x from t",
       "create table session.\"#x\" as select distinct a  from t limit 2"},
      {"convert int", "select convert(int,0) as a, convert(int, null) as b",
       "select cast(0 as integer) as a, cast(null as integer) as b"},
      {"convert float", "select convert(float,0) as a", "select cast(0 as real) as a"},
      {"convert nvarchar with length", "select convert(nvarchar(10), b)",
       "select cast(substr(cast(b as text),1,10) as text)"},
      {"convert varchar without length takes 30", "select convert(varchar, b)",
       "select cast(substr(cast(b as text),1,30) as text)"},
      {"cast to max", "select cast(c as nvarchar(max))", "select cast(c as text)"},
      {"cast to int", "select cast(c as bigint)", "select cast(c as integer)"},
      {"convert datetime", "select convert(datetime, d), convert(date, d)", "select datetime(d), date(d)"},
      {"nested functions", "select abs(isnull(a, convert(int, b)))",
       "select abs(ifnull(a, cast(b as integer)))"},
      {"isnull", "select isnull(recordoutlist.isquantity,0)", "select ifnull(recordoutlist.isquantity,0)"},
      {"len ignores trailing blanks", "select len(a)", "select length(rtrim(a))"},
      {"other functions kept",
       "select upper(a), lower(b), ltrim(c), rtrim(d), coalesce(e, f, 0), round(g, 2)",
       "select upper(a), lower(b), ltrim(c), rtrim(d), coalesce(e, f, 0), round(g, 2)"},
      {"aggregates",
       "select count(*), sum(distinct a), min(b), max(c) from #t group by d having count(*) > 1",
       "select count(*), sum(distinct a), min(b), max(c) from session.\"#t\" group by d having count(*) > 1"},
      {"case, in, between, like, is null, exists",
       "select (case when a>=0 then 0 else 1 end) from t where b in ('x','y') and c between 1 and 2 and d "
       "not "
       "like N'V%' and e is not null and f is null and not exists (select 1 from u where u.k = t.k)",
       "select (case when a>=0 then 0 else 1 end) from t where b in ('x','y') and c between 1 and 2 and d "
       "not "
       "like 'V%' and e is not null and f is null and not exists (select 1 from u where u.k = t.k)"},
      {"operators", "select 2 * (3 + a) - 5 / b % 7 from t where a <> 1 and b != 2 and c<-1",
       "select 2 * (3 + a) - 5 / b % 7 from t where a <> 1 and b != 2 and c<-1"},
      {"numbers", "select 1e5, .5, 1.25E-3", "select 1e5, .5, 1.25E-3"},
      {"joins", "select a from t inner join u on t.k = u.k left outer join v on v.k=t.k",
       "select a from t inner join u on t.k = u.k left outer join v on v.k=t.k"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An Error that escaped would end the whole test at the first refused row; caught here, it
    // fails that row only.
    try {
      EXPECT_EQ(RewriteTsql(c.tsql), c.sqlite);
    } catch (const Error& e) {
      ADD_FAILURE() << "raised: " << e.description();
    }
  }
}

// What the rewriter does not know must raise and not pass through unchanged. That includes syntax
// SQLite itself would accept, such as limit, glob, == and ||, because the input has to be T-SQL.
TEST(TsqlRewrite, RefusesWhatItCannotTranslateNamingTheConstruct) {
  struct Case {
    const char* name;
    const char* tsql;
    // A fragment to be found anywhere in the description, so a row may give the full text or just
    // its telling part. The descriptions begin in two ways: unsupported for a construct outside
    // the subset, malformed for text that cannot be read to its end or whose parentheses do not
    // match.
    const char* message;
  };
  // Some rows defeat a simpler check. select a) from (t has as many opening as closing
  // parentheses, so comparing totals would accept it; the order has to be checked too. In 'it''
  // the last two quotes are one quote of content, which leaves the literal open at the end of the
  // text.
  const Case cases[] = {
      {"function outside the list", "select getdate() from t",
       "unsupported T-SQL construct: function getdate"},
      {"function in a condition", "select a from t where d < dateadd(day, 1, d)", "function dateadd"},
      {"schema function", "select a from dbo.fn(1)", "function fn of a schema"},
      {"variable", "select a from t where b = @x", "unsupported T-SQL construct: variable @x"},
      {"system variable", "select @@rowcount", "variable @@rowcount"},
      {"statement separator", "select a from t; drop table t",
       "unsupported T-SQL construct: statement separator ;"},
      {"separator in a spliced condition", "select a from t where 1=1; delete from t order by a",
       "statement separator ;"},
      {"line comment", "select a from t where 1=1 -- order by a", "unsupported T-SQL construct: comment --"},
      {"block comment", "select a /* x */ from t", "unsupported T-SQL construct: comment /* */"},
      {"string concatenation", "select a from t where a = 'x' + b", "string concatenation +"},
      {"union", "select a from t union select b from u", "unsupported T-SQL construct: union"},
      {"top in a subquery", "select a from t where a in (select top 1 a from u)",
       "unsupported T-SQL construct: top"},
      {"top percent", "select top 5 percent a from t", "top ... percent"},
      {"top with ties", "select top 5 with ties a from t order by a", "top ... with ties"},
      {"top of an expression", "select top (a) b from t", "top without a whole number"},
      {"into a permanent table", "select a into t2 from t", "select into a permanent table"},
      {"into a subquery", "select a into #t from t where b in (select c into #u from v)", "construct: into"},
      {"global temporary table", "select a from ##g", "global temporary table ##g"},
      {"drop of a permanent table", "drop table recordoutlist", "drop table of a permanent table"},
      {"drop of two tables", "drop table #a, #b", "drop table of more than one table"},
      {"other statement", "insert into t values (1)", "unsupported T-SQL construct: statement insert"},
      {"common table expression", "with c as (select 1) select * from c", "statement with"},
      {"convert with a style", "select convert(varchar(10), d, 120)", "convert with a style"},
      {"conversion to decimal", "select convert(decimal(18,2), a)", "conversion to decimal"},
      {"conversion to char", "select cast(a as char(5))", "conversion to char(5)"},
      {"negative round precision", "select round(a, -1)", "round without a whole-number literal precision"},
      {"isnull with one argument", "select isnull(a) from t", "function isnull with 1 argument"},
      {"isnull as an operator", "select a from t where a isnull", "isnull without arguments"},
      {"is without null", "select a from t where a is b", "is without null"},
      {"like with a character class", "select a from t where a like '[a-c]%'", "like pattern with [ ]"},
      {"collate", "select a from t where a = 'x' collate nocase", "construct: collate"},
      {"SQLite glob", "select a from t where a glob 'x*'", "construct: glob"},
      {"SQLite limit", "select a from t limit 1", "construct: limit"},
      {"SQLite boolean literal", "select a from t where b = true", "construct: true"},
      {"SQLite parameter", "select a from t where a = ?", "character ?"},
      {"SQLite named parameter", "select a from t where a = :p", "character :"},
      {"SQLite equality", "select a from t where a == 1", "operator =="},
      {"SQLite concatenation", "select a || b from t", "operator ||"},
      {"binary literal", "select 0x1F", "binary literal 0x1F"},
      {"empty statement", "  \n ", "malformed T-SQL: empty statement"},
      {"unterminated literal", "select a from t where b = N'x",
       "malformed T-SQL: unterminated string literal"},
      {"unterminated after a doubled quote", "select 'it''", "unterminated string literal"},
      {"unterminated bracket", "select [a from t", "unterminated [identifier]"},
      {"unbalanced parentheses", "select a from t where (b = 1", "malformed T-SQL: unbalanced parentheses"},
      {"closing parenthesis first", "select a) from (t", "unbalanced parentheses"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // Returning at all is the failure here; the translation is kept so that the message can show
      // what was let through.
      const std::string out = RewriteTsql(c.tsql);
      ADD_FAILURE() << "translated to: " << out;
    } catch (const Error& e) {
      // Unsupported and malformed input share this number, so only the description tells them
      // apart.
      EXPECT_EQ(e.number(), errc::kUnsupportedSql);
      EXPECT_EQ(e.source(), "TsqlRewrite");
      // The description is streamed as well, because a failed find would otherwise print nothing
      // but two positions.
      EXPECT_NE(e.description().find(c.message), std::string::npos) << e.description();
    }
  }
}

// The server dialect, where it differs; everything else is written as for SQLite.
TEST(TsqlRewrite, TranslatesTheSubsetForTheServer) {
  struct Case {
    const char* name;
    const char* tsql;
    // The complete expected text when SqlDialect::kPostgres is passed.
    const char* server;
  };
  // PostgreSQL folds unquoted names to lower case but takes quoted ones literally, so [My Table]
  // must become "my table" to meet a table created without quotes. Its cast to integer rounds
  // where T-SQL cuts: 2.7 would give 3 instead of 2, hence the trunc, which the literal 0 does not
  // need. bigint goes through numeric since double precision cannot hold every 64-bit integer. The
  // two-argument round exists for numeric only, so the value is cast there and back.
  const Case cases[] = {
      {"plain select", "select a, b from t where a = 1", "select a, b from t where a = 1"},
      {"N literal", "select x from Inventory where cinvcode=N'A01'",
       "select x from Inventory where cinvcode='A01'"},
      {"date literal stays untyped", "select a from t where ddate <= '2024-03-31'",
       "select a from t where ddate <= '2024-03-31'"},
      {"bracket and quoted names in lower case", "select [AutoID], \"iMaterialFee\", [a]]b] from [My Table]",
       "select \"autoid\", \"imaterialfee\", \"a]b\" from \"my table\""},
      {"name with # inside", "select a#B from t", "select \"a#b\" from t"},
      {"temp table of the session", "select #T.a from #T", "select pg_temp.\"#t\".a from pg_temp.\"#t\""},
      {"drop temp table", "drop table if exists #omoutforsettle",
       "drop table if exists pg_temp.\"#omoutforsettle\""},
      {"top into", "select top 3 a into #t from u order by a desc",
       "create temp table \"#t\" as select a  from u order by a desc limit 3"},
      {"isnull", "select isnull(recordoutlist.isquantity,0)", "select coalesce(recordoutlist.isquantity,0)"},
      {"convert of literals", "select convert(int,0) as a, convert(int, null) as b, convert(bigint, 7)",
       "select cast(0 as integer) as a, cast(null as integer) as b, cast(7 as bigint)"},
      {"convert cuts the fraction", "select convert(int, a), cast(b as smallint), convert(bigint, c)",
       "select cast(trunc(cast(a as double precision)) as integer), cast(trunc(cast(b as double precision)) "
       "as smallint), cast(trunc(cast(c as numeric)) as bigint)"},
      {"tinyint as smallint", "select convert(tinyint, 1)", "select cast(1 as smallint)"},
      {"convert float", "select convert(float,0) as a", "select cast(0 as double precision) as a"},
      {"convert nvarchar with length", "select convert(nvarchar(10), b)",
       "select cast(substr(cast(b as text),1,10) as text)"},
      {"convert datetime and date", "select convert(datetime, d), convert(date, d)",
       "select cast(d as timestamp(0)), cast(d as date)"},
      {"round over numeric", "select round(g * 2, 2)",
       "select cast(round(cast(g * 2 as numeric),2) as double precision)"},
      {"len", "select len(a)", "select length(rtrim(a))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // The dialect is passed explicitly; without it the same input would give the SQLite text of
      // the first table.
      EXPECT_EQ(RewriteTsql(c.tsql, SqlDialect::kPostgres), c.server);
    } catch (const Error& e) {
      ADD_FAILURE() << "raised: " << e.description();
    }
  }
}

// The refusals do not depend on the dialect: the same text is refused for both, naming the construct.
TEST(TsqlRewrite, RefusesTheSameForBothDialects) {
  // The list mixes syntax of both targets. ilike, ::int and $1 belong to PostgreSQL and must be
  // refused for SQLite too, while limit and || would run on both databases and are still refused.
  const char* const refused[] = {"select getdate()",        "select a from t; drop table t",
                                 "select a from t -- x",    "select a from t where a ilike 'x'",
                                 "select a from t limit 1", "select a || b from t",
                                 "select a::int from t",    "select a from t where a = $1"};
  for (const char* tsql : refused) {
    SCOPED_TRACE(tsql);
    // One slot per dialect, filled in loop order: 0 for SQLite, 1 for PostgreSQL. A slot stays
    // empty if nothing was raised, but that case has already been reported as a failure.
    std::string messages[2];
    int i = 0;
    for (SqlDialect dialect : {SqlDialect::kSqlite, SqlDialect::kPostgres}) {
      try {
        // The rewrite is evaluated while the message is being built. When it raises, as it should,
        // control leaves before the failure is recorded, so this line reports only a statement
        // that was translated.
        ADD_FAILURE() << "translated to: " << RewriteTsql(tsql, dialect);
      } catch (const Error& e) {
        EXPECT_EQ(e.number(), errc::kUnsupportedSql);
        messages[i] = e.description();
      }
      // Advanced after the catch and not inside it, so the slot still matches the dialect when one
      // of them does not raise.
      ++i;
    }
    // Equal descriptions show that the refusal is worded without regard to the target.
    EXPECT_EQ(messages[0], messages[1]);
  }
}

}  // namespace
}  // namespace tarnwick::data
