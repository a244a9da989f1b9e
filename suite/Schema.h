// The embedded database of the suite's tables: their definition and the one function that creates them.
// Every part of the project that reads or writes these tables (the material services, the host, the
// import, the tests) uses the names defined here; docs/schema.md describes each table and column.
// The host keeps its own tables beside them, declared and created the same way (host/DatabaseSchema.h).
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

struct SchemaIndex {
  std::string name;
  std::string table;
  std::string columns;  // the indexed columns, as CREATE INDEX lists them
};

// The suite's tables, in the order CreateSchema creates them.
const std::vector<SchemaTable>& SchemaTables();
// The suite's indexes.
const std::vector<SchemaIndex>& SchemaIndexes();

// The suite's table of that name (names compared without regard to case), or nullptr.
const SchemaTable* FindSchemaTable(std::string_view name);

// Every table and column name of the schema, as spelled here: what a server connection, which folds
// names to lower case, gives back their case with (PostgresConnection::SetNameSpellings).
std::vector<std::string> SchemaNames();

// What a stored value of the column must be, the same rule wherever values come in: the table's CHECK
// constraint at the door, the import for each field, the host for rows filled by other means.
//   INTEGER  a whole number in the 32-bit range (ids and flags are what the component carries: 32 bits)
//   REAL     a finite number (an integer is a number too)
//   date     TEXT holding a valid date written YYYY-MM-DD
//   TEXT     a text without NUL characters
// Null is always allowed here; NOT NULL says otherwise where it matters.
// The CHECK constraint of the column for the engine, for CREATE TABLE (on SQLite typeof, date() and
// instr(); on a server what its column types leave open); "" when there is nothing to check.
std::string ColumnCheck(const SchemaColumn& column, data::SqlDialect dialect);
// Why the value at index of the reader's current row breaks the column's rule; "" when it keeps it.
std::string StoredValueFault(const SchemaColumn& column, const data::ResultReader& r, int index);
// True for a valid date written YYYY-MM-DD (a day that exists; years 0000 to 9999).
bool IsIsoDate(std::string_view text);

// Creates each of the tables and indexes that does not exist yet, declared for the connection's engine
// (docs/schema.md: the types on SQLite and on a PostgreSQL server), and adds to an existing table the columns
// it lacks (columns that may be Null); existing rows are left as they are, so the call may be repeated. A
// table made before the CHECK constraints existed keeps its definition and works as before; its rows are
// checked where they are read (StoredValueFault). Runs inside the caller's transaction.
void CreateTables(data::Connection& conn, const std::vector<SchemaTable>& tables,
                  const std::vector<SchemaIndex>& indexes);

// CreateTables of the suite's tables and indexes, in one transaction of its own.
// REQUIRES: no transaction is open on conn.
void CreateSchema(data::Connection& conn);

}  // namespace tarnwick::suite
