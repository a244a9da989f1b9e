// SqliteText: reading the shape of statements that RewriteTsql produced, for the connections' handling of
// session tables filled by select ... into (see "Session tables filled in order" in SqliteConnection.h and
// PostgresConnection.h). The texts are SQLite's or the server's, as the rewrite writes them: literals in
// single quotes, names bare or in double quotes, each with its quote doubled inside. Every function
// answers "not of this shape" for anything else, so that a caller falls back to running the text as it
// stands. The texts are read with the shared tokenizer (SqlTokens.h), as the rewrite reads its input.
// Thread-safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/SqlDialect.h"

namespace tarnwick::data {

// `create table session."<name>" as select <rest>` (kSessionSchema; on the server `create temp table
// "<name>" as select <rest>`) without distinct, with an ordering at its own level and no limit.
struct OrderedFill {
  std::string table;     // the table as later statements name it: session."<name>" (pg_temp."<name>")
  std::string name;      // <name>, unquoted
  std::string query;     // select <rest> up to its ordering
  std::string ordering;  // the terms after its order by
};
std::optional<OrderedFill> ParseOrderedFill(std::string_view sql, SqlDialect dialect = SqlDialect::kSqlite);

// `select * from <table>` with no more than `order by <name> [asc|desc], ...`: the terms as written
// (an empty list for no ordering) and the names they order by, unquoted.
struct TableRead {
  std::vector<std::string> terms;
  std::vector<std::string> names;
};
std::optional<TableRead> ParseTableRead(std::string_view sql, std::string_view table);

// The terms of an ordering (the list after an order by) less those that order by a name ordered by
// before: one of `earlier` (unquoted, as TableRead gives them) or of a term before it, names compared
// without regard to ASCII case, as SQLite compares them. A term is such a repeat only when it is that
// name alone, with or without asc or desc; rows that tie on the earlier term tie on it as well, so the
// ordering without it sorts every set of rows alike. The terms kept are joined by ", "; "" for none; the
// ordering as it stands when it holds an empty term.
std::string UnrepeatedTerms(std::string_view ordering, const std::vector<std::string>& earlier);

// Whether sql is `drop table [if exists] <table>`.
bool IsDropOf(std::string_view sql, std::string_view table);

}  // namespace tarnwick::data
