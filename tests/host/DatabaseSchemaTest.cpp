// The host's database on either engine: the suite's tables, the journal's and the operators, each with
// the columns its definition lists; the journal's checks and indexes; and an older journal brought up to
// date without losing its rows.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/TestDatabase.h"
#include "host/DatabaseSchema.h"
#include "host/UsageError.h"
#include "host/journal/JournalSchema.h"
#include "host/journal/JudgedMaterials.h"
#include "platform/automation/Error.h"
#include "suite/Schema.h"

namespace tarnwick::host {
namespace {

using automation::Variant;
using test_support::Backend;
using test_support::TestDatabase;

// The table's column names as the database holds them, in lower case.
std::set<std::string> ColumnsOf(data::Connection& conn, const std::string& table) {
  auto r = conn.Dialect() == data::SqlDialect::kPostgres
               ? conn.QueryNative(
                     "SELECT column_name FROM information_schema.columns WHERE table_schema = "
                     "current_schema() AND table_name = lower(?)",
                     {Variant(table)})
               : conn.QueryNative("SELECT lower(name) FROM pragma_table_info(?)", {Variant(table)});
  std::set<std::string> names;
  while (r->Next()) names.emplace(r->GetText(0));
  return names;
}

std::set<std::string> IndexNames(data::Connection& conn) {
  auto r = conn.Dialect() == data::SqlDialect::kPostgres
               ? conn.QueryNative("SELECT indexname FROM pg_indexes WHERE schemaname = current_schema()", {})
               : conn.QueryNative("SELECT name FROM sqlite_master WHERE type = 'index'", {});
  std::set<std::string> names;
  while (r->Next()) names.emplace(r->GetText(0));
  return names;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

int64_t Count(data::Connection& conn, const std::string& sql) {
  auto r = conn.QueryNative(sql, {});
  r->Next();
  return r->GetInt64(0);
}

class DatabaseSchema : public ::testing::TestWithParam<Backend> {
 protected:
  DatabaseSchema() : db(GetParam()), conn(db.Open(suite::SchemaNames())) {}
  TestDatabase db;
  data::ConnectionRef conn;
};

TEST_P(DatabaseSchema, EveryTableWithTheColumnsItsDefinitionLists) {
  CreateDatabaseSchema(*conn);
  // The suite's, the journal's and the operators, each once.
  std::set<std::string> tables;
  for (const suite::SchemaTable& table : DatabaseTables()) {
    SCOPED_TRACE(table.name);
    EXPECT_TRUE(tables.insert(Lower(table.name)).second);
    std::set<std::string> expected;
    for (const suite::SchemaColumn& column : table.columns) expected.insert(Lower(column.name));
    EXPECT_EQ(ColumnsOf(*conn, table.name), expected);
  }
  EXPECT_EQ(tables.size(), suite::SchemaTables().size() + JournalTables().size() + 1);
  EXPECT_TRUE(tables.count("operators"));
  ASSERT_NE(FindDatabaseTable("SETTLEMENT_HEADERS"), nullptr);
  EXPECT_EQ(FindDatabaseTable("settlement_journal"), nullptr);

  const std::set<std::string> indexes = IndexNames(*conn);
  for (const auto* list : {&suite::SchemaIndexes(), &JournalIndexes()}) {
    for (const suite::SchemaIndex& index : *list) EXPECT_TRUE(indexes.count(index.name)) << index.name;
  }
}

TEST_P(DatabaseSchema, TheJournalRefusesAModeItDoesNotKnow) {
  CreateDatabaseSchema(*conn);
  for (const char* sql :
       {"INSERT INTO settlements (receipt_id, AutoID, quantity, amount, mode, created_at) "
        "VALUES (1, 1, 1, 1, 'undo', '2026-01-01 00:00:00')",
        "INSERT INTO settlement_headers (receipt_id, mode, materials_mode, attach_mode, period, "
        "quantity_decimals, operator, created_at, material_fee, row_count) "
        "VALUES (1, 'undo', 1, 1, 1, 2, 'op', '2026-01-01 00:00:00', 0, 0)"}) {
    SCOPED_TRACE(sql);
    EXPECT_THROW(conn->ExecuteNative(sql, {}), automation::Error);
  }
}

// A journal from before headers: rows of settlements without header_id and isquantity_before, no header
// table, no judged materials. Creating the schema again adds what it lacks and keeps its rows.
TEST_P(DatabaseSchema, AnOlderJournalIsBroughtUpToDateWithItsRows) {
  const std::string id = GetParam() == Backend::kSqlite ? "INTEGER PRIMARY KEY" : "serial PRIMARY KEY";
  const std::string real = db.DoubleType();
  conn->ExecuteNative("CREATE TABLE settlements (id " + id +
                          ", receipt_id INTEGER NOT NULL, AutoID INTEGER NOT NULL, cinvcode TEXT, quantity " +
                          real + " NOT NULL, amount " + real +
                          " NOT NULL, mode TEXT NOT NULL, created_at TEXT NOT NULL)",
                      {});
  conn->ExecuteNative(
      "INSERT INTO settlements (receipt_id, AutoID, cinvcode, quantity, amount, mode, created_at) "
      "VALUES (7, 1, 'M-1', 2.5, 10, 'settle', '2025-12-31 10:00:00')",
      {});
  EXPECT_THROW(RequireJudgedMaterials(*conn), UsageError);

  CreateDatabaseSchema(*conn);
  EXPECT_NO_THROW(RequireJudgedMaterials(*conn));
  EXPECT_TRUE(ColumnsOf(*conn, "settlements").count("header_id"));
  EXPECT_TRUE(ColumnsOf(*conn, "settlements").count("isquantity_before"));
  EXPECT_EQ(Count(*conn, "SELECT count(*) FROM settlements WHERE receipt_id = 7 AND header_id IS NULL"), 1);
  EXPECT_EQ(Count(*conn, "SELECT count(*) FROM settlement_headers"), 0);
  // Again: nothing more is added, nothing is lost.
  CreateDatabaseSchema(*conn);
  EXPECT_EQ(Count(*conn, "SELECT count(*) FROM settlements"), 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, DatabaseSchema, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         test_support::BackendParamName());

}  // namespace
}  // namespace tarnwick::host
