#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "platform/automation/Error.h"
#include "platform/data/SqliteConnection.h"
#include "suite/Schema.h"

namespace tarnwick::suite {
namespace {

using automation::Variant;

struct ColumnFacts {
  std::string type;
  bool notNull = false;
  bool primaryKey = false;
};

std::map<std::string, ColumnFacts> TableInfo(data::Connection& conn, const std::string& table) {
  std::map<std::string, ColumnFacts> columns;
  auto r = conn.QueryNative("PRAGMA table_info(" + table + ")", {});
  while (r->Next()) {
    columns[std::string(r->GetText(1))] = {std::string(r->GetText(2)), r->GetInt64(3) != 0,
                                           r->GetInt64(5) != 0};
  }
  return columns;
}

std::set<std::string> Indexes(data::Connection& conn) {
  std::set<std::string> names;
  auto r = conn.QueryNative(
      "SELECT tbl_name || '(' || name || ')' FROM sqlite_master WHERE type = 'index' AND "
      "name NOT LIKE 'sqlite_%'",
      {});
  while (r->Next()) names.insert(std::string(r->GetText(0)));
  return names;
}

TEST(Schema, EveryTableAndColumnWithItsDeclaredType) {
  auto conn = data::SqliteConnection::Open(":memory:");
  CreateSchema(*conn);

  // Spot checks of the columns every part of the project relies on, with the type each must map to.
  struct Case {
    const char* table;
    const char* column;
    const char* type;
    bool primaryKey;
  };
  const Case cases[] = {
      {"recordoutlist", "AutoID", "INTEGER", true},
      {"recordoutlist", "cvouchtype", "TEXT", false},
      {"recordoutlist", "cbustype", "TEXT", false},
      {"recordoutlist", "ddate", "TEXT", false},
      {"recordoutlist", "cfree10", "TEXT", false},
      {"recordoutlist", "iquantity", "REAL", false},
      {"recordoutlist", "isquantity", "REAL", false},
      {"recordoutlist", "iunitcost", "REAL", false},
      {"recordoutlist", "iomodid", "INTEGER", false},
      {"recordoutlist", "iomomid", "INTEGER", false},
      {"Inventory", "cinvcode", "TEXT", true},
      {"Inventory", "bConfigFree1", "INTEGER", false},
      {"Inventory", "bConfigFree10", "INTEGER", false},
      {"om_order_lines", "iomodid", "INTEGER", true},
      {"om_order_lines", "iquantity", "REAL", false},
      {"om_order_materials", "momaterialsid", "INTEGER", true},
      {"om_order_materials", "iomodid", "INTEGER", false},
      {"om_order_materials", "bFVQty", "INTEGER", false},
      {"om_order_materials", "iquantity", "REAL", false},
      {"bom_lines", "bomlineid", "INTEGER", true},
      {"bom_lines", "parent_cinvcode", "TEXT", false},
      {"bom_lines", "qty_per", "REAL", false},
      {"bom_lines", "scrap_rate", "REAL", false},
      {"bom_lines", "dvalid_to", "TEXT", false},
      {"om_receipts", "id", "INTEGER", true},
      {"om_receipts", "iMaterialFee", "REAL", false},
      {"om_receipts", "iomodid", "INTEGER", false},
      {"periods", "iperiod", "INTEGER", true},
      {"periods", "dend", "TEXT", false},
      {"settlements", "receipt_id", "INTEGER", false},
      {"settlements", "AutoID", "INTEGER", false},
      {"settlements", "quantity", "REAL", false},
      {"settlements", "mode", "TEXT", false},
      {"settlements", "created_at", "TEXT", false},
      {"settlements", "header_id", "INTEGER", false},
      {"settlements", "isquantity_before", "REAL", false},
      {"settlement_headers", "id", "INTEGER", true},
      {"settlement_headers", "operator", "TEXT", false},
      {"settlement_headers", "material_fee", "REAL", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.table) + "." + c.column);
    const auto columns = TableInfo(*conn, c.table);
    ASSERT_TRUE(columns.count(c.column));
    EXPECT_EQ(columns.at(c.column).type, c.type);
    EXPECT_EQ(columns.at(c.column).primaryKey, c.primaryKey);
  }

  // The database holds exactly what SchemaTables() describes.
  for (const SchemaTable& table : SchemaTables()) {
    SCOPED_TRACE(table.name);
    const auto columns = TableInfo(*conn, table.name);
    EXPECT_EQ(columns.size(), table.columns.size());
    for (const SchemaColumn& column : table.columns) {
      ASSERT_TRUE(columns.count(column.name)) << column.name;
      EXPECT_EQ(columns.at(column.name).type, column.type) << column.name;
    }
  }
  const std::set<std::string> expected = {"recordoutlist(ix_recordoutlist_cvencode)",
                                          "recordoutlist(ix_recordoutlist_iomodid)",
                                          "om_order_materials(ix_om_order_materials_iomodid)",
                                          "bom_lines(ix_bom_lines_parent)",
                                          "om_receipts(ix_om_receipts_ddate)",
                                          "settlements(ix_settlements_receipt)",
                                          "settlements(ix_settlements_autoid)",
                                          "settlement_headers(ix_settlement_headers_receipt)"};
  EXPECT_EQ(Indexes(*conn), expected);
}

TEST(Schema, TypesReachRecordsetsAsTheEngineReadsThem) {
  auto conn = data::SqliteConnection::Open(":memory:");
  CreateSchema(*conn);
  conn->ExecuteNative(
      "INSERT INTO recordoutlist (AutoID, ddate, iquantity, iomodid, cinvcode) VALUES (?,?,?,?,?)",
      {Variant(int32_t{7}), Variant("2026-03-01"), Variant(2.5), Variant(int32_t{101}), Variant("M-1")});
  auto r = conn->Query("select AutoID, ddate, iquantity, iomodid, cinvcode from recordoutlist");
  ASSERT_TRUE(r->Next());
  EXPECT_EQ(r->Columns()[0].type, data::FieldType::Integer);
  EXPECT_EQ(r->Columns()[1].type, data::FieldType::Text);
  EXPECT_EQ(r->Columns()[2].type, data::FieldType::Double);
  EXPECT_EQ(r->Columns()[3].type, data::FieldType::Integer);
  EXPECT_EQ(r->GetValue(0), Variant(int32_t{7}));
  EXPECT_EQ(r->GetValue(1), Variant("2026-03-01"));
  EXPECT_EQ(r->GetValue(2), Variant(2.5));
}

TEST(Schema, CreatingAgainKeepsTablesAndRows) {
  auto conn = data::SqliteConnection::Open(":memory:");
  CreateSchema(*conn);
  conn->ExecuteNative("INSERT INTO periods (iperiod, dbegin, dend) VALUES (1, '2026-01-01', '2026-01-31')",
                      {});
  CreateSchema(*conn);
  auto r = conn->QueryNative("SELECT count(*) FROM periods", {});
  ASSERT_TRUE(r->Next());
  EXPECT_EQ(r->GetInt64(0), 1);
  EXPECT_EQ(TableInfo(*conn, "recordoutlist").size(), FindSchemaTable("RECORDOUTLIST")->columns.size());
}

TEST(Schema, ConstraintsRejectWhatNoPartOfTheProjectWrites) {
  auto conn = data::SqliteConnection::Open(":memory:");
  CreateSchema(*conn);
  const char* statements[] = {
      "INSERT INTO periods (iperiod, dbegin, dend) VALUES (13, '2026-01-01', '2026-01-31')",
      "INSERT INTO settlements (receipt_id, AutoID, quantity, amount, mode, created_at) "
      "VALUES (1, 1, 1, 1, 'undo', '2026-01-01 00:00:00')",
      "INSERT INTO om_order_materials (momaterialsid, cinvcode) VALUES (1, 'M-1')",
  };
  for (const char* sql : statements) {
    SCOPED_TRACE(sql);
    try {
      conn->ExecuteNative(sql, {});
      ADD_FAILURE() << "accepted";
    } catch (const automation::Error& e) {
      EXPECT_EQ(e.number(), automation::errc::kDatabaseError);
    }
  }
}

}  // namespace
}  // namespace tarnwick::suite
