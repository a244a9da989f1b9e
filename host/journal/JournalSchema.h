// JournalSchema: the tables of the settlement journal, declared as the suite declares its own
// (suite::SchemaTable), so that both engines get the same types and checks.
#pragma once

#include <vector>

#include "suite/Schema.h"

namespace tarnwick::host {

// The journal's tables, in the order they are created.
const std::vector<suite::SchemaTable>& JournalTables();
// The journal's indexes.
const std::vector<suite::SchemaIndex>& JournalIndexes();

}  // namespace tarnwick::host
