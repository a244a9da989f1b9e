#include "host/DatabaseSchema.h"

#include <vector>

#include "host/journal/JournalSchema.h"
#include "platform/automation/Object.h"

namespace tarnwick::host {
namespace {

// The workbench's operators: who may log in, with the Argon2id hash of the password (never the
// password itself). Not part of the journal: its headers name an operator as text.
const std::vector<suite::SchemaTable>& OperatorTables() {
  static const std::vector<suite::SchemaTable> tables = {{"operators",
                                                          {{"name", "TEXT", "PRIMARY KEY"},
                                                           {"password_hash", "TEXT", "NOT NULL"},
                                                           {"created_at", "TEXT", "NOT NULL"}}}};
  return tables;
}

}  // namespace

const std::vector<suite::SchemaTable>& DatabaseTables() {
  static const std::vector<suite::SchemaTable> tables = [] {
    std::vector<suite::SchemaTable> all = suite::SchemaTables();
    all.insert(all.end(), JournalTables().begin(), JournalTables().end());
    all.insert(all.end(), OperatorTables().begin(), OperatorTables().end());
    return all;
  }();
  return tables;
}

const suite::SchemaTable* FindDatabaseTable(std::string_view name) {
  for (const suite::SchemaTable& table : DatabaseTables()) {
    if (automation::NameEquals(table.name, name)) return &table;
  }
  return nullptr;
}

void CreateDatabaseSchema(data::Connection& conn) {
  conn.BeginTrans();
  try {
    suite::CreateTables(conn, suite::SchemaTables(), suite::SchemaIndexes());
    suite::CreateTables(conn, JournalTables(), JournalIndexes());
    suite::CreateTables(conn, OperatorTables(), {});
    conn.CommitTrans();
  } catch (...) {
    conn.RollbackTrans();
    throw;
  }
}

}  // namespace tarnwick::host
