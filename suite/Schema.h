// The embedded database of the suite's tables: their definition and the one function that creates them.
// Every part of the project that reads or writes these tables (the material services, the host, the
// import, the tests) uses the names defined here; docs/schema.md describes each table and column.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/data/Connection.h"

namespace tarnwick::suite {

struct SchemaColumn {
  std::string name;
  std::string type;        // the declared type: INTEGER, REAL or TEXT
  std::string constraint;  // e.g. "PRIMARY KEY", "NOT NULL"; empty for none
  bool isoDate = false;    // TEXT holding an ISO date (YYYY-MM-DD)
};

struct SchemaTable {
  std::string name;
  std::vector<SchemaColumn> columns;  // in table order
};

// The tables of the embedded database, in the order CreateSchema creates them.
const std::vector<SchemaTable>& SchemaTables();

// The table of that name (names compared without regard to case), or nullptr.
const SchemaTable* FindSchemaTable(std::string_view name);

// Every table and column name of the schema, as spelled here: what a server connection, which folds
// names to lower case, gives back their case with (PostgresConnection::SetNameSpellings).
std::vector<std::string> SchemaNames();

// Creates every table and index that does not exist yet, declared for the connection's engine
// (docs/schema.md: the types on SQLite and on a PostgreSQL server), and adds to an existing table the
// columns it lacks (columns that may be Null); existing rows are left as they are, so the call may be
// repeated. Runs in one transaction of its own. REQUIRES: no transaction is open on conn.
void CreateSchema(data::Connection& conn);

}  // namespace tarnwick::suite
