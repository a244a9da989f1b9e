// DatabaseSchema: the database as the host keeps it. The suite's tables (suite/Schema.h), the
// settlement journal (host/journal/JournalSchema.h) and the workbench's operators, created together.
// suite::CreateSchema alone gives a database the component runs on but the host cannot settle into.
#pragma once

#include <string_view>
#include <vector>

#include "platform/data/Connection.h"
#include "suite/Schema.h"

namespace tarnwick::host {

// Every table of the host's database: the suite's, then the journal's, then operators.
const std::vector<suite::SchemaTable>& DatabaseTables();

// The table of that name among DatabaseTables() (names compared without regard to case), or nullptr.
const suite::SchemaTable* FindDatabaseTable(std::string_view name);

// Creates every table and index of the host's database that does not exist yet and adds the columns an
// older database lacks (suite::CreateTables); existing rows are left as they are, so the call may be
// repeated. Runs in one transaction of its own.
// REQUIRES: no transaction is open on conn.
void CreateDatabaseSchema(data::Connection& conn);

}  // namespace tarnwick::host
