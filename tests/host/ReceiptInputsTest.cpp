// The check of a receipt's inputs: each rule of the schema finds its faulty value in the rows the road will
// read, named by table, row and column, and a value at the edge of a rule passes; the issue rows are found
// through their indexes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/ReceiptInputs.h"
#include "platform/data/SqliteConnection.h"
#include "suite/Schema.h"

namespace tarnwick::host {
namespace {

// Receipt 1 of vendor V1 on order line 5 with material 50; issue rows 1 (by vendor) and 2 (by vendor and
// line), every value sound. Later statements pass the CHECK constraints, as another program's would. With
// untypedIssueRows the issue rows' table was made by another program too, with columns of no declared
// type, which keep a number as a number where ours would make it a text.
std::shared_ptr<data::SqliteConnection> ReceiptWorld(bool untypedIssueRows = false) {
  auto conn = data::SqliteConnection::Open(":memory:");
  if (untypedIssueRows) {
    std::string columns = "AutoID INTEGER PRIMARY KEY";
    for (const suite::SchemaColumn& c : suite::FindSchemaTable("recordoutlist")->columns) {
      if (c.name != "AutoID") columns += ", " + c.name;
    }
    conn->ExecuteNative("CREATE TABLE recordoutlist (" + columns + ")", {});
  }
  suite::CreateSchema(*conn);
  for (const char* sql : {
           "INSERT INTO om_receipts (id, ccode, ddate, cvencode, iomodid, cinvcode, iquantity, iMaterialFee) "
           "VALUES (1, 'R-1', '2026-01-10', 'V1', 5, 'P-1', 4, 0)",
           "INSERT INTO om_order_lines (iomodid, ccode, cvencode, cinvcode, iquantity) "
           "VALUES (5, 'O-1', 'V1', 'P-1', 10)",
           "INSERT INTO om_order_materials (momaterialsid, iomodid, cinvcode, iquantity, bFVQty) "
           "VALUES (50, 5, 'M-1', 20, 0)",
           "INSERT INTO recordoutlist (AutoID, cvouchtype, ddate, cvencode, cinvcode, cfree1, iquantity, "
           "isquantity, iunitcost, iomodid, iomomid) VALUES "
           "(1, '11', '2026-01-05', 'V1', 'M-1', 'red', 10, NULL, 2.5, NULL, NULL), "
           "(2, '11', '2026-01-06', 'V1', 'M-1', NULL, 10, 3, 2.5, 5, 50)",
           "PRAGMA ignore_check_constraints = ON",
       }) {
    conn->ExecuteNative(sql, {});
  }
  return conn;
}

TEST(ReceiptInputs, EachRuleFindsItsFaultByTableRowAndColumnAndAnEdgeValuePasses) {
  struct Case {
    const char* name;
    const char* table;
    const char* sql;       // the change behind the schema's back
    const char* row;       // the faulty row's key; nullptr: the value keeps the rules
    const char* column;    // the column of the fault
    const char* reason;    // a part of the reason given
    bool untyped = false;  // the issue rows' table has columns of no declared type
  };
  const Case cases[] = {
      {"an id beyond 32 bits", "recordoutlist",
       "UPDATE recordoutlist SET AutoID = 4294967297 WHERE AutoID = 2", "4294967297", "AutoID",
       "4294967297 is out of the 32-bit integer range"},
      {"an integer above 2^31 - 1", "recordoutlist",
       "UPDATE recordoutlist SET iomomid = 2147483648 WHERE AutoID = 2", "2", "iomomid",
       "2147483648 is out of the 32-bit integer range"},
      {"an integer below -2^31", "recordoutlist",
       "UPDATE recordoutlist SET iomomid = -2147483649 WHERE AutoID = 1", "1", "iomomid",
       "-2147483649 is out of the 32-bit integer range"},
      {"text as an integer", "recordoutlist", "UPDATE recordoutlist SET iomomid = 'one' WHERE AutoID = 1",
       "1", "iomomid", "'one' is not a whole number"},
      {"a fraction as an integer", "om_order_materials",
       "UPDATE om_order_materials SET bFVQty = 1.5 WHERE momaterialsid = 50", "50", "bFVQty",
       "is not a whole number"},
      {"text as a number", "recordoutlist", "UPDATE recordoutlist SET iunitcost = 'abc' WHERE AutoID = 1",
       "1", "iunitcost", "'abc' is not a number"},
      {"a number written as a text", "recordoutlist",
       "UPDATE recordoutlist SET iquantity = '1.5' WHERE AutoID = 1", "1", "iquantity",
       "'1.5' is not a number", true},
      {"a blob as a number", "recordoutlist", "UPDATE recordoutlist SET isquantity = X'01' WHERE AutoID = 2",
       "2", "isquantity", "is not a number"},
      {"an infinity", "recordoutlist", "UPDATE recordoutlist SET iquantity = 9e999 WHERE AutoID = 2", "2",
       "iquantity", "Infinity is not a finite number"},
      {"a negative infinity on the receipt", "om_receipts", "UPDATE om_receipts SET iMaterialFee = -9e999",
       "1", "iMaterialFee", "is not a finite number"},
      {"text as the line's quantity", "om_order_lines", "UPDATE om_order_lines SET iquantity = 'ten'", "5",
       "iquantity", "'ten' is not a number"},
      {"a date not ISO", "recordoutlist", "UPDATE recordoutlist SET ddate = '2026/01/05' WHERE AutoID = 1",
       "1", "ddate", "'2026/01/05' is not a date YYYY-MM-DD"},
      {"a day the month lacks", "om_receipts", "UPDATE om_receipts SET ddate = '2026-02-30'", "1", "ddate",
       "'2026-02-30' is not a date"},
      {"a date with a time", "recordoutlist",
       "UPDATE recordoutlist SET ddate = '2026-01-05 10:00' WHERE AutoID = 2", "2", "ddate", "is not a date"},
      {"a year before 0000", "recordoutlist",
       "UPDATE recordoutlist SET ddate = '-0001-01-01' WHERE AutoID = 1", "1", "ddate",
       "'-0001-01-01' is not a date"},
      {"a number as a date", "recordoutlist", "UPDATE recordoutlist SET ddate = 20260105 WHERE AutoID = 2",
       "2", "ddate", "a number where a text is expected", true},
      {"a number as a text", "recordoutlist", "UPDATE recordoutlist SET cfree3 = 1.5 WHERE AutoID = 1", "1",
       "cfree3", "a number where a text is expected", true},
      {"a NUL in a text", "recordoutlist",
       "UPDATE recordoutlist SET cinvcode = CAST(X'4D2D3100' AS TEXT) || 'x' WHERE AutoID = 2", "2",
       "cinvcode", "the text holds a NUL character"},
      {"a NUL after a valid date", "recordoutlist",
       "UPDATE recordoutlist SET ddate = '2026-01-05' || CAST(X'00' AS TEXT) WHERE AutoID = 1", "1", "ddate",
       "the text holds a NUL character"},
      // 47.9999996 would be stored as 48 and settled beyond itself.
      {"an issued quantity with more than six decimals", "recordoutlist",
       "UPDATE recordoutlist SET iquantity = 47.9999996 WHERE AutoID = 2", "2", "iquantity",
       "47.9999996 has more than 6 decimals (it would be stored as 48.000000)"},
      {"a settled quantity with more than six decimals", "recordoutlist",
       "UPDATE recordoutlist SET isquantity = 3.0000001 WHERE AutoID = 2", "2", "isquantity",
       "3.0000001 has more than 6 decimals"},
      {"a quantity of seven decimals in a table of no types", "recordoutlist",
       "UPDATE recordoutlist SET iquantity = -0.0000005 WHERE AutoID = 1", "1", "iquantity",
       "-5E-07 has more than 6 decimals", true},
      // Values at the edges of the rules are sound and stay in the database.
      {"six decimals, binary residue, and more decimals where no issue row's quantity is", "recordoutlist",
       "UPDATE recordoutlist SET iquantity = 47.999999, isquantity = 0.1 + 0.2, iunitcost = 2.123456789",
       nullptr, nullptr, nullptr},
      {"the 32-bit bounds", "recordoutlist",
       "UPDATE recordoutlist SET iomomid = CASE AutoID WHEN 1 THEN 2147483647 ELSE -2147483648 END", nullptr,
       nullptr, nullptr},
      {"1e308 and a whole number as numbers", "recordoutlist",
       "UPDATE recordoutlist SET iquantity = 1e308, isquantity = -1e308, iunitcost = 7", nullptr, nullptr,
       nullptr},
      {"a leap day and an empty text", "recordoutlist",
       "UPDATE recordoutlist SET ddate = '2024-02-29', cfree2 = ''", nullptr, nullptr, nullptr},
      {"Null everywhere but the key", "recordoutlist",
       "UPDATE recordoutlist SET cvouchtype = NULL, ddate = NULL, cinvcode = NULL, iquantity = NULL, "
       "iunitcost = NULL, iomomid = NULL WHERE AutoID = 2",
       nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto conn = ReceiptWorld(c.untyped);
    conn->ExecuteNative(c.sql, {});
    const std::vector<InputFault> faults = CheckReceiptInputs(*conn, 1);
    if (c.row == nullptr) {
      EXPECT_TRUE(faults.empty()) << faults[0].table << " " << faults[0].column << ": " << faults[0].reason;
      continue;
    }
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].table, c.table);
    EXPECT_EQ(faults[0].row, c.row);
    EXPECT_EQ(faults[0].column, c.column);
    EXPECT_NE(faults[0].reason.find(c.reason), std::string::npos) << faults[0].reason;
  }
}

// A receipt without a vendor or a line: the lists ask for vendor '' and line 0, and the issue rows they
// may take then are judged, kept verdicts or not.
TEST(ReceiptInputs, AReceiptWithoutVendorOrLineHasTheRowsItsListsMayTakeJudged) {
  struct Case {
    const char* receipt;
    const char* row;
  };
  const Case cases[] = {
      {"UPDATE om_receipts SET cvencode = NULL", "UPDATE recordoutlist SET cvencode = '' WHERE AutoID = 1"},
      {"UPDATE om_receipts SET iomodid = NULL", "UPDATE recordoutlist SET iomodid = 0 WHERE AutoID = 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.receipt);
    auto conn = ReceiptWorld();
    conn->ExecuteNative("UPDATE recordoutlist SET cvencode = 'V9' WHERE AutoID = 1", {});
    conn->ExecuteNative(c.receipt, {});
    conn->ExecuteNative(c.row, {});
    conn->ExecuteNative("UPDATE recordoutlist SET iunitcost = 'abc' WHERE AutoID = 1", {});
    InputChecks checks;
    for (InputChecks* kept : {static_cast<InputChecks*>(nullptr), &checks, &checks}) {
      const std::vector<InputFault> faults = CheckReceiptInputs(*conn, 1, kept);
      ASSERT_EQ(faults.size(), 1u);
      EXPECT_EQ(faults[0].table + "/" + faults[0].row + "/" + faults[0].column, "recordoutlist/1/iunitcost");
    }
  }
}

// Kept verdicts answer what a read would: a bad value written after they were kept, by the same
// connection, outside a transaction or inside one not committed yet, is found as the uncached check finds it.
TEST(ReceiptInputs, KeptVerdictsSeeEveryLaterWriteOfTheConnection) {
  const char* writes[] = {
      "UPDATE recordoutlist SET iunitcost = 'abc' WHERE AutoID = 1",
      "UPDATE recordoutlist SET iomomid = 2147483648 WHERE AutoID = 2",
      "UPDATE recordoutlist SET cvencode = 'V2' WHERE AutoID = 1",
      "UPDATE om_order_lines SET iquantity = 'ten'",
      "UPDATE om_order_materials SET bFVQty = 1.5",
      "INSERT INTO recordoutlist (AutoID, cvencode, ddate) VALUES (3, 'V1', '2026/01/07')",
      "UPDATE om_receipts SET iMaterialFee = -9e999",
  };
  for (const char* sql : writes) {
    for (const bool inTransaction : {false, true}) {
      SCOPED_TRACE(std::string(sql) + (inTransaction ? " (in a transaction)" : ""));
      auto conn = ReceiptWorld();
      InputChecks checks;
      if (inTransaction) conn->BeginTransaction(data::TransactionMode::kWrite);
      ASSERT_TRUE(CheckReceiptInputs(*conn, 1, &checks).empty());
      ASSERT_TRUE(CheckReceiptInputs(*conn, 1, &checks).empty());
      // The order line, its materials, the vendor's issue rows and the line's.
      ASSERT_EQ(checks.Answered(), 4) << "the second check read again";
      conn->ExecuteNative(sql, {});
      const std::vector<InputFault> kept = CheckReceiptInputs(*conn, 1, &checks);
      const std::vector<InputFault> read = CheckReceiptInputs(*conn, 1);
      ASSERT_EQ(kept.size(), read.size());
      for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(kept[i].table + "/" + kept[i].row + "/" + kept[i].column + "/" + kept[i].reason,
                  read[i].table + "/" + read[i].row + "/" + read[i].column + "/" + read[i].reason);
      }
      if (inTransaction) conn->RollbackTrans();
    }
  }
}

// The issue rows of a receipt are read through the vendor's and the line's indexes, not by a scan of
// every issue row (the query of CheckReceiptInputs, over every schema column).
TEST(ReceiptInputs, TheIssueRowsAreSelectedThroughTheirIndexes) {
  auto conn = ReceiptWorld();
  std::string columns;
  for (const suite::SchemaColumn& c : suite::FindSchemaTable("recordoutlist")->columns)
    columns += (columns.empty() ? "" : ", ") + c.name;
  auto r = conn->QueryNative("EXPLAIN QUERY PLAN SELECT " + columns +
                                 " FROM recordoutlist WHERE cvencode = ? OR iomodid = ? ORDER BY 1",
                             {automation::Variant(std::string("V1")), automation::Variant(5)});
  std::string plan;
  while (r->Next()) plan += std::string(r->GetText(3)) + "\n";
  EXPECT_NE(plan.find("ix_recordoutlist_cvencode"), std::string::npos) << plan;
  EXPECT_NE(plan.find("ix_recordoutlist_iomodid"), std::string::npos) << plan;
  EXPECT_EQ(plan.find("SCAN recordoutlist"), std::string::npos) << plan;
}

}  // namespace
}  // namespace tarnwick::host
