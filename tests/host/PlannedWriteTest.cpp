// A planned write on either engine: the same rows when its plan holds, and a refusal naming the row or
// the fee that changed after the plan, with nothing kept once the unit rolls back. On the server the
// write travels as one statement, on the file as one per row.
#include <gtest/gtest.h>

#include <string>

#include "host/JournalFixture.h"
#include "host/journal/SettlementJournal.h"

namespace tarnwick::host {
namespace {

using test_support::Backend;

class PlannedWrite : public JournalFixture {
 protected:
  PlannedWrite() {
    // Row 2's code holds a quote and a backslash. Row 3: a return.
    conn->ExecuteNative("UPDATE recordoutlist SET cinvcode = 'M-\"1\\' WHERE AutoID = 2", {});
    conn->ExecuteNative(
        "INSERT INTO recordoutlist (AutoID, cvouchtype, cinvcode, iquantity, isquantity, iunitcost) VALUES "
        "(3, '11', 'M-1', -4, NULL, 2.5)",
        {});
  }

  std::string State() {
    std::string s;
    for (const char* sql :
         {"SELECT AutoID, isquantity FROM recordoutlist ORDER BY AutoID",
          "SELECT id, iMaterialFee FROM om_receipts ORDER BY id",
          "SELECT receipt_id, AutoID, cinvcode, quantity, amount, isquantity_before FROM "
          "settlements ORDER BY id",
          "SELECT receipt_id, mode, material_fee, fee_before, row_count FROM settlement_headers "
          "ORDER BY id"}) {
      auto r = conn->QueryNative(sql, {});
      const int columns = static_cast<int>(r->Columns().size());
      while (r->Next()) {
        for (int c = 0; c < columns; ++c)
          s += (r->IsNull(c) ? std::string("-") : r->GetValue(c).ToString()) + "|";
        s += ";";
      }
      s += "\n";
    }
    return s;
  }

  // Plans in one unit, lets change() run outside it, then writes the plan in a second unit, which the
  // write commits itself with kCommit.
  std::optional<Refusal> PlanThenWrite(const ReceiptResult& result, const std::string& change,
                                       WriteEnd end = WriteEnd::kOpen) {
    const WriteRequest request{&result, {1, 1, 3, 2}, "alice", Lang::EnUS};
    SettlementPlan plan;
    conn->BeginTransaction(data::TransactionMode::kRead);
    std::optional<Refusal> refusal = PlanSettlement(*conn, request, plan);
    conn->CommitTrans();
    if (refusal) return refusal;
    if (!change.empty()) conn->ExecuteNative(change, {});
    conn->BeginTransaction(data::TransactionMode::kLockingWrite);
    refusal = WritePlan(*conn, request, plan, end);
    if (refusal) {
      if (conn->InTransaction()) conn->RollbackTrans();
    } else if (end == WriteEnd::kCommit) {
      EXPECT_FALSE(conn->InTransaction()) << "the write did not commit its unit";
    } else {
      conn->CommitTrans();
    }
    return refusal;
  }
};

TEST_P(PlannedWrite, WritesEveryRowAndTheFeeAndGivesBackNullOnRelease) {
  const ReceiptResult settle =
      Result(false, {{1, 1, "M-1", 4, 10}, {2, 1, "M-\"1\\", 2, 5}, {3, 1, "M-1", -1, -2.5}}, 12.5);
  ASSERT_FALSE(PlanThenWrite(settle, ""));
  EXPECT_EQ(State(),
            "1|4|;2|10|;3|-1|;\n7|12.5|;\n7|1|M-1|4|10|-|;7|2|M-\"1\\|2|5|8|;7|3|M-1|-1|-2.5|-|;\n"
            "7|settle|12.5|-|3|;\n");
  const ReceiptResult release =
      Result(true, {{1, 1, "M-1", -4, -10}, {2, 1, "M-\"1\\", -2, -5}, {3, 1, "M-1", 1, 2.5}}, -12.5);
  ASSERT_FALSE(PlanThenWrite(release, ""));
  const std::string released = State();
  // Row 1 and row 3 and the fee started Null and are Null again; row 2 is back at 8.
  EXPECT_EQ(released.substr(0, released.find('\n', released.find('\n') + 1)), "1|-|;2|8|;3|-|;\n7|-|;");
}

TEST_P(PlannedWrite, AChangeAfterThePlanIsRefusedByNameAndNothingStays) {
  struct Case {
    const char* name;
    const char* change;
    const char* refusal;
  };
  const Case cases[] = {
      {"a row settled meanwhile", "UPDATE recordoutlist SET isquantity = 1 WHERE AutoID = 2", "issue row 2"},
      {"a row issued less meanwhile", "UPDATE recordoutlist SET iquantity = 3 WHERE AutoID = 1",
       "issue row 1"},
      {"the fee set meanwhile", "UPDATE om_receipts SET iMaterialFee = 1 WHERE id = 7", "receipt 7"},
  };
  for (const Case& c : cases) {
    for (const WriteEnd end : {WriteEnd::kOpen, WriteEnd::kCommit}) {
      SCOPED_TRACE(std::string(c.name) + (end == WriteEnd::kCommit ? ", committed with the write" : ""));
      const ReceiptResult settle = Result(false, {{1, 1, "M-1", 4, 10}, {2, 1, "M-1", 2, 5}}, 15);
      conn->ExecuteNative("UPDATE recordoutlist SET isquantity = NULL, iquantity = 10 WHERE AutoID = 1", {});
      conn->ExecuteNative("UPDATE recordoutlist SET isquantity = 8 WHERE AutoID = 2", {});
      conn->ExecuteNative("UPDATE om_receipts SET iMaterialFee = NULL WHERE id = 7", {});
      const std::string before = State();
      // The change runs between the plan and the write; State() then shows it and nothing of the write.
      const std::optional<Refusal> refusal = PlanThenWrite(settle, c.change, end);
      ASSERT_TRUE(refusal);
      EXPECT_EQ(refusal->kind, RefusalKind::kChangedMeanwhile);
      EXPECT_NE(refusal->text.find(c.refusal), std::string::npos) << refusal->text;
      auto journal = conn->QueryNative("SELECT count(*) FROM settlements", {});
      journal->Next();
      EXPECT_EQ(journal->GetInt64(0), 0);
      auto headers = conn->QueryNative("SELECT count(*) FROM settlement_headers", {});
      headers->Next();
      EXPECT_EQ(headers->GetInt64(0), 0);
      // Row 1's compare held in every case: it is not settled either.
      auto first = conn->QueryNative("SELECT isquantity FROM recordoutlist WHERE AutoID = 1", {});
      ASSERT_TRUE(first->Next());
      EXPECT_TRUE(first->IsNull(0)) << "row 1 was written by a refused write";
    }
  }
}

TEST_P(PlannedWrite, AWriteThatCommitsItsUnitKeepsWhatItWrote) {
  const ReceiptResult settle = Result(false, {{1, 1, "M-1", 4, 10}, {2, 1, "M-\"1\\", 2, 5}}, 15);
  ASSERT_FALSE(PlanThenWrite(settle, "", WriteEnd::kCommit));
  EXPECT_EQ(State(), "1|4|;2|10|;3|-|;\n7|15|;\n7|1|M-1|4|10|-|;7|2|M-\"1\\|2|5|8|;\n7|settle|15|-|2|;\n");
}

INSTANTIATE_TEST_SUITE_P(Backends, PlannedWrite, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         test_support::BackendParamName());

}  // namespace
}  // namespace tarnwick::host
