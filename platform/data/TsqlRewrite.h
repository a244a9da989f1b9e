// RewriteTsql: turns one statement of the T-SQL subset that the component and its host run into the
// text that means the same to SQLite or to a PostgreSQL server (one tokenizer, one translation, two
// dialects of output), or refuses it. The text is tokenized (string literals, bracket and
// quoted identifiers, temporary-table names, numbers, words, operators), so that nothing inside a string
// literal is ever taken for SQL.
//
// The subset:
//   statements   select ... ; select [distinct] [top N] <list> into #t from ... ; drop table [if exists] #t
//   literals     '..' and N'..' (the prefix is dropped: SQLite text is Unicode), quotes doubled inside;
//                decimal numbers
//   names        words, [bracketed] and "quoted" identifiers (both written "x"); #t, a table of the
//                session, written session."#t" (kSessionSchema: an in-memory database the connection
//                attaches, private to it)
//   top N        a whole number, as " limit N" at the end of the statement
//   into #t      create table session."#t" as select <list> from ...
//   functions    convert(type, e) and cast(e as type) for int, bigint, smallint, tinyint, float,
//                nvarchar/varchar [(n)|(max)], date, datetime; isnull -> ifnull; len(e) ->
//                length(rtrim(e)) (len ignores trailing blanks); coalesce, abs, upper, lower, ltrim, rtrim,
//                round(e, n) with a literal n >= 0; count, sum, min, max
//   expressions  case, in (...), between, exists, like (no [..] classes in a literal pattern), is [not]
//                null, and/or/not, = <> != < > <= >=, + - * / %, joins, group by, having, order by
//
// Everything else raises Error(errc::kUnsupportedSql, "TsqlRewrite", "unsupported T-SQL construct: ...")
// naming the construct (a function outside the list, a variable @x, a statement separator ;, a comment --
// or /* */, string concatenation with +, union, ...), or "malformed T-SQL: ..." for text that cannot be
// tokenized (an empty statement, an unterminated literal, unbalanced parentheses). The statement
// separator and comments are refused outside literals because a condition that a host splices into a
// statement could otherwise end the statement early or comment out the rest of it (its ordering).
//
// The server dialect differs where the server does:
//   names        [x] and "x" are written "x" in lower case (the server folds unquoted names to lower case,
//                T-SQL compares names without regard to case); #t is pg_temp."#t", in lower case too
//   into #t      create temp table "#t" as select <list> from ... [limit N], a table of the session
//   functions    isnull -> coalesce; convert/cast to int, smallint, tinyint (as smallint) of anything but
//                a whole-number literal or null -> cast(trunc(cast(e as double precision)) as ..), bigint
//                through numeric, since the server's cast rounds where T-SQL cuts the fraction; float ->
//                double precision; date -> cast(e as date); datetime -> cast(e as timestamp(0));
//                round(e, n) -> round over numeric, given back as double precision
//   literals     '..' and N'..' stay untyped literals, so that a date text compares as a date with a date
//                column and as text with a text column, as on the suite's server
//
// Not translated, because the subset cannot see column types: string comparisons follow SQLite (binary,
// trailing blanks significant) where the suite's server compares without regard to case; + between two
// text columns adds in SQLite.
// Thread-safety: a pure function.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/data/SqlDialect.h"

namespace tarnwick::data {

// The schema of the session's `#` tables on SQLite: an in-memory database attached to the connection
// (SqliteConnection.h), not SQLite's temp schema, because any change of the temp schema makes SQLite
// compile every prepared statement of the connection again.
inline constexpr const char* kSessionSchema = "session";

// Returns the text of one T-SQL statement for the dialect; raises Error(errc::kUnsupportedSql) as above.
std::string RewriteTsql(std::string_view tsql, SqlDialect dialect = SqlDialect::kSqlite);

}  // namespace tarnwick::data
