/*
 * Checks the SQLite schema that CreateSchema builds, from its column types down to the values its
 * CHECK constraints refuse. The tests open a private in-memory database, run CreateSchema on it
 * and read the result back through SQLite's own catalogue or plain SELECTs, so no state passes
 * from one test to the next. SchemaTables() and FindSchemaTable() supply the description the live
 * database is compared with. Refusals are tested twice: by the engine as a row goes in, and by
 * StoredValueFault on a row already stored. The last test starts from a hand-made table instead,
 * to show that CreateSchema leaves existing tables alone.
 */
#include <gtest/gtest.h>

#include <limits>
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

// Counts SQLite's internal tables as well: an AUTOINCREMENT column, for instance, would bring in
// sqlite_sequence and raise the result above SchemaTables().size().
size_t TableCount(data::Connection& conn) {
  auto r = conn.QueryNative("SELECT count(*) FROM sqlite_master WHERE type = 'table'", {});
  // An aggregate without GROUP BY yields exactly one row, so the result of Next() needs no check.
  r->Next();
  return static_cast<size_t>(r->GetInt64(0));
}

// Formats each index as table(index), which ties it to its table in a single comparison. The name
// filter drops the indexes SQLite makes by itself for keys, such as the one behind a TEXT primary
// key.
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.table) + "." + c.column);
    const auto columns = TableInfo(*conn, c.table);
    // Has to be an ASSERT: at() below would throw for a missing column.
    ASSERT_TRUE(columns.count(c.column));
    EXPECT_EQ(columns.at(c.column).type, c.type);
    EXPECT_EQ(columns.at(c.column).primaryKey, c.primaryKey);
  }

  // The database holds exactly what SchemaTables() describes, and nothing of the host's.
  EXPECT_EQ(TableCount(*conn), SchemaTables().size());
  for (const SchemaTable& table : SchemaTables()) {
    SCOPED_TRACE(table.name);
    const auto columns = TableInfo(*conn, table.name);
    // Equal sizes together with every described column being found mean that the table has no
    // extra column either.
    EXPECT_EQ(columns.size(), table.columns.size());
    for (const SchemaColumn& column : table.columns) {
      ASSERT_TRUE(columns.count(column.name)) << column.name;
      EXPECT_EQ(columns.at(column.name).type, column.type) << column.name;
    }
  }
  const std::set<std::string> expected = {
      "recordoutlist(ix_recordoutlist_cvencode)", "recordoutlist(ix_recordoutlist_iomodid)",
      "om_order_materials(ix_om_order_materials_iomodid)", "bom_lines(ix_bom_lines_parent)",
      "om_receipts(ix_om_receipts_ddate)"};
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
  // Types are compared by position, in the order of the select list. The date is expected as Text,
  // since ddate is a TEXT column.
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
  // The second call must neither fail on existing tables nor recreate them; a dropped and rebuilt
  // periods would count 0 rows below.
  CreateSchema(*conn);
  auto r = conn->QueryNative("SELECT count(*) FROM periods", {});
  ASSERT_TRUE(r->Next());
  EXPECT_EQ(r->GetInt64(0), 1);
  // The upper-case name must find the table declared as recordoutlist. The result is dereferenced
  // at once, so this also relies on the lookup ignoring case.
  EXPECT_EQ(TableInfo(*conn, "recordoutlist").size(), FindSchemaTable("RECORDOUTLIST")->columns.size());
}

TEST(Schema, ConstraintsRejectWhatNoPartOfTheProjectWrites) {
  auto conn = data::SqliteConnection::Open(":memory:");
  CreateSchema(*conn);
  // The dates in the first statement are valid, which leaves the period number 13 as its fault.
  // The second leaves out iomodid, which the next test fills in for every om_order_materials row.
  const char* statements[] = {
      "INSERT INTO periods (iperiod, dbegin, dend) VALUES (13, '2026-01-01', '2026-01-31')",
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

// Each value goes into one column of one row; the table's CHECK refuses it at the door, and the same
// rule read back through StoredValueFault (for a database without the constraints) finds the same fault.
TEST(Schema, EveryColumnRefusesWhatItsRuleForbids) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* table;
    const char* column;
    Variant value;
    bool accepted;
  };
  // Integer limits are tried on both sides: 2147483647 is the last value accepted, 2147483648 the
  // first refused, and 4294967297 would turn into 1 if cut to 32 bits. They are written as doubles
  // because an int32_t cannot hold them. Strings with a NUL are built with an explicit length, as
  // a bare literal would end at the NUL. Cases for an INTEGER PRIMARY KEY should stay whole
  // numbers: SQLite refuses other types there with a datatype error, not a CHECK failure.
  const Case cases[] = {
      {"recordoutlist", "AutoID", Variant(2147483647.0), true},
      {"recordoutlist", "AutoID", Variant(2147483648.0), false},
      {"recordoutlist", "AutoID", Variant(4294967297.0), false},
      {"recordoutlist", "AutoID", Variant(-5), true},
      {"recordoutlist", "iomodid", Variant("abc"), false},
      {"recordoutlist", "iomodid", Variant(1.5), false},
      {"recordoutlist", "iomodid", Variant(-2147483649.0), false},
      {"recordoutlist", "iquantity", Variant("abc"), false},
      {"recordoutlist", "iquantity", Variant(inf), false},
      {"recordoutlist", "iquantity", Variant(-inf), false},
      {"recordoutlist", "iquantity", Variant(1e308), true},
      {"recordoutlist", "iquantity", Variant("12.5"), true},  // REAL affinity makes it the number
      {"recordoutlist", "isquantity", Variant::Null(), true},
      {"recordoutlist", "iunitcost", Variant(""), false},
      {"recordoutlist", "ddate", Variant("2026-02-28"), true},
      {"recordoutlist", "ddate", Variant("2024-02-29"), true},
      {"recordoutlist", "ddate", Variant("2026-02-29"), false},
      {"recordoutlist", "ddate", Variant("2026-02-30"), false},
      {"recordoutlist", "ddate", Variant("2026-1-5"), false},
      {"recordoutlist", "ddate", Variant("05/01/2026"), false},
      {"recordoutlist", "ddate", Variant("2026-01-05 10:00:00"), false},
      {"recordoutlist", "ddate", Variant(46000), false},
      {"recordoutlist", "cinvcode", Variant(std::string("M-1\0x", 5)), false},
      {"recordoutlist", "cinvcode", Variant("委外发料"), true},
      {"om_receipts", "id", Variant(2147483648.0), false},
      {"om_receipts", "iquantity", Variant("forty"), false},
      {"om_receipts", "ddate", Variant("2026-13-01"), false},
      {"om_order_materials", "bFVQty", Variant("yes"), false},
      {"om_order_lines", "cfree3", Variant(std::string("\0", 1)), false},
      {"periods", "dend", Variant("2026-04-31"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.table) + "." + c.column + " = " +
                 (c.value.IsNull() ? std::string("Null") : c.value.ToString()));
    // The first pass expects the insert to succeed exactly when the case is accepted. The second
    // lets every value in and expects StoredValueFault to draw the same line.
    for (const bool constrained : {true, false}) {
      // A new database for each pass keeps the fixed key 1 from colliding with an earlier row.
      auto conn = data::SqliteConnection::Open(":memory:");
      CreateSchema(*conn);
      // Switches off CHECK constraints alone. NOT NULL, key uniqueness and type affinity still
      // apply, so the filler columns below are needed in both passes.
      if (!constrained) conn->ExecuteNative("PRAGMA ignore_check_constraints = ON", {});
      // Tables not named here fall through to AutoID, so a case for a further table needs its key
      // added.
      const std::string key = std::string(c.table) == "om_receipts"          ? "id"
                              : std::string(c.table) == "om_order_lines"     ? "iomodid"
                              : std::string(c.table) == "om_order_materials" ? "momaterialsid"
                              : std::string(c.table) == "periods"            ? "iperiod"
                                                                             : "AutoID";
      // The two lists grow in step, since names and values are matched by position.
      std::string columns = key, values = "1";
      if (std::string(c.table) == "om_order_materials") columns += ", iomodid", values += ", 1";
      if (std::string(c.table) == "periods") columns += ", dbegin", values += ", '2026-04-01'";
      // Filled in only when dend is not under test, or the statement would name it twice.
      if (std::string(c.table) == "periods" && std::string(c.column) != "dend")
        columns += ", dend", values += ", '2026-04-30'";
      std::vector<Variant> params;
      if (key == c.column) {
        // The key itself is under test, so its leading "1" gives way to the placeholder: "1, 1"
        // becomes "?, 1".
        values = "?" + values.substr(1);
      } else {
        // For om_order_materials.bFVQty this ends as (momaterialsid, iomodid, bFVQty) VALUES (1,
        // 1, ?).
        columns += std::string(", ") + c.column;
        values += ", ?";
      }
      params.push_back(c.value);
      bool inserted = true;
      try {
        conn->ExecuteNative(
            std::string("INSERT INTO ") + c.table + " (" + columns + ") VALUES (" + values + ")", params);
      } catch (const automation::Error& e) {
        inserted = false;
        // The message must name a CHECK, so that a refusal for another reason, such as a missing
        // required column, does not pass as the expected one.
        EXPECT_NE(std::string(e.description()).find("CHECK constraint failed"), std::string::npos)
            << e.description();
      }
      if (constrained) {
        EXPECT_EQ(inserted, c.accepted);
        continue;
      }
      ASSERT_TRUE(inserted);
      const SchemaTable* table = FindSchemaTable(c.table);
      const SchemaColumn* column = nullptr;
      for (const SchemaColumn& col : table->columns) {
        if (automation::NameEquals(col.name, c.column)) column = &col;
      }
      ASSERT_NE(column, nullptr);
      auto r = conn->QueryNative(std::string("SELECT ") + c.column + " FROM " + c.table, {});
      ASSERT_TRUE(r->Next());
      // An empty text means no fault. With 2147483648 in AutoID the row is stored, and the
      // returned text must not be empty.
      EXPECT_EQ(StoredValueFault(*column, *r, 0).empty(), c.accepted) << StoredValueFault(*column, *r, 0);
    }
  }
}

// A database made before the constraints existed keeps its tables as they are: CreateSchema adds
// nothing to them, and what they hold is read as before.
TEST(Schema, ADatabaseWithoutTheConstraintsStillOpensAndWorks) {
  auto conn = data::SqliteConnection::Open(":memory:");
  conn->ExecuteNative(
      "CREATE TABLE recordoutlist (AutoID INTEGER PRIMARY KEY, cvouchtype TEXT, cbustype TEXT, ccode TEXT, "
      "ddate TEXT, cvencode TEXT, cinvcode TEXT, cfree1 TEXT, cfree2 TEXT, cfree3 TEXT, cfree4 TEXT, "
      "cfree5 TEXT, cfree6 TEXT, cfree7 TEXT, cfree8 TEXT, cfree9 TEXT, cfree10 TEXT, iquantity REAL, "
      "isquantity REAL, iunitcost REAL, iomodid INTEGER, iomomid INTEGER)",
      {});
  // All three values break a present rule: 3000000000 exceeds 2147483647, the date is not in
  // year-month-day form, and 'abc' stays text because REAL affinity cannot convert it.
  conn->ExecuteNative(
      "INSERT INTO recordoutlist (AutoID, ddate, iquantity) VALUES (3000000000, '5/1/2026', 'abc')", {});
  CreateSchema(*conn);
  auto sql = conn->QueryNative("SELECT sql FROM sqlite_master WHERE name = 'recordoutlist'", {});
  ASSERT_TRUE(sql->Next());
  // sqlite_master keeps the text of the CREATE statement, so a CHECK in it would show that the
  // table had been rebuilt.
  EXPECT_EQ(std::string(sql->GetText(0)).find("CHECK"), std::string::npos);
  auto r = conn->QueryNative("SELECT AutoID, ddate, iquantity FROM recordoutlist", {});
  ASSERT_TRUE(r->Next());
  EXPECT_EQ(r->GetInt64(0), 3000000000);
  // The rows a new table would refuse are still there, for the host to refuse where it reads them.
  const SchemaTable* table = FindSchemaTable("recordoutlist");
  // Field 0 of the query is AutoID, so columns[0] of the description must be AutoID too. The
  // wording of the fault is compared in full.
  EXPECT_EQ(StoredValueFault(table->columns[0], *r, 0), "3000000000 is out of the 32-bit integer range");
  // periods was not in the hand-made database, so this insert works only if CreateSchema added the
  // tables that were absent.
  conn->ExecuteNative("INSERT INTO periods (iperiod, dbegin, dend) VALUES (1, '2026-01-01', '2026-01-31')",
                      {});
}

}  // namespace
}  // namespace tarnwick::suite
