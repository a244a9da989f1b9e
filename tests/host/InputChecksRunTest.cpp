// A run's kept input verdicts: a bad value written between two receipts of one vendor, by another
// session or by the run's own connection outside the journal, refuses the second receipt; the run's own
// journal writes keep the verdicts, and the run then answers as one that reads every time, on both
// engines (PostgreSQL gives no stamp and keeps nothing).
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "RunFixture.h"
#include "host/Receipts.h"
#include "platform/data/SqliteConnection.h"

namespace tarnwick::host {
namespace {

using automation::Variant;
using test_support::Backend;
using test_support::TestDatabase;

// The connection as it is, counting the reads of a vendor's or line's issue rows over every column (the
// input check's read), and hiding its stamp when told to.
class CountingConnection final : public ForwardingConnection {
 public:
  CountingConnection(data::ConnectionRef inner, bool hideStamp)
      : ForwardingConnection(std::move(inner)), hide_(hideStamp) {}
  int issueRowReads = 0;

  std::unique_ptr<data::ResultReader> QueryNative(std::string_view sql,
                                                  const std::vector<Variant>& params) override {
    if (sql.find("cvouchtype") != std::string_view::npos &&
        sql.find("FROM recordoutlist WHERE ") != std::string_view::npos)
      ++issueRowReads;
    return inner_->QueryNative(sql, params);
  }
  std::optional<uint64_t> ContentStamp() override { return hide_ ? std::nullopt : inner_->ContentStamp(); }

 private:
  bool hide_;
};

// A small demo database on the back end.
std::unique_ptr<TestDatabase> DemoDatabase(Backend backend) {
  return host::DemoDatabase(backend, {1, 7});
}

TEST(InputChecksRun, ABadValueWrittenBetweenTwoReceiptsOfAVendorRefusesTheSecond) {
  for (const bool byOther : {true, false}) {
    SCOPED_TRACE(byOther ? "written by another session" : "written by the run's own connection");
    auto db = DemoDatabase(Backend::kSqlite);
    data::ConnectionRef conn = db->Open();
    const std::vector<ReceiptRow> receipts = SelectReceipts(*conn, {}, "", false);
    SettlementRun run(conn, Apply(), receipts.size());
    // The first receipt of a vendor that is applied, and a later receipt of the same vendor.
    std::map<std::string, int> seen;
    const ReceiptRow* second = nullptr;
    std::string vendor;
    for (const ReceiptRow& receipt : receipts) {
      const std::string v = receipt.cvencode.IsNull() ? "" : receipt.cvencode.AsString();
      if (!vendor.empty()) {
        if (v == vendor) {
          second = &receipt;
          break;
        }
        continue;
      }
      if (run.Settle(receipt).applied && !v.empty()) vendor = v;
    }
    ASSERT_NE(second, nullptr) << "no vendor with two receipts";
    int64_t autoId = 0;
    {
      auto r =
          conn->QueryNative("SELECT min(AutoID) FROM recordoutlist WHERE cvencode = ?", {Variant(vendor)});
      ASSERT_TRUE(r->Next());
      autoId = r->GetInt64(0);
    }
    data::ConnectionRef writer = byOther ? db->Open() : conn;
    writer->ExecuteNative("PRAGMA ignore_check_constraints = ON", {});
    writer->ExecuteNative("UPDATE recordoutlist SET iunitcost = 'abc' WHERE AutoID = ?",
                          {Variant(static_cast<int32_t>(autoId))});
    writer->ExecuteNative("PRAGMA ignore_check_constraints = OFF", {});
    const ReceiptResult result = run.Settle(*second);
    EXPECT_FALSE(result.applied);
    EXPECT_NE(Said(result).find("recordoutlist"), std::string::npos) << Said(result);
    EXPECT_NE(Said(result).find(std::to_string(autoId)), std::string::npos) << Said(result);
    EXPECT_NE(Said(result).find("'abc' is not a number"), std::string::npos) << Said(result);
  }
}

TEST(InputChecksRun, TheJournalsOwnWritesKeepTheVerdictsAndTheRunAnswersAsOneThatReadsEachTime) {
  struct Case {
    const char* name;
    Backend backend;
    bool hideStamp;
  };
  const Case cases[] = {
      {"SQLite", Backend::kSqlite, false},
      {"SQLite without a stamp", Backend::kSqlite, true},
      {"PostgreSQL", Backend::kPostgres, false},
  };
  std::string expected, expectedTables;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto db = DemoDatabase(c.backend);
    auto counting = std::make_shared<CountingConnection>(db->Open(), c.hideStamp);
    const std::vector<ReceiptRow> receipts = SelectReceipts(*counting, {}, "", false);
    std::set<std::string> shared;  // the distinct vendor and line pairs of the receipts
    std::set<std::string> parts;   // the distinct vendors and lines the checks read by
    int applied = 0;
    std::string said;
    {
      SettlementRun run(counting, Apply(), receipts.size());
      for (const ReceiptRow& receipt : receipts) {
        const ReceiptResult result = run.Settle(receipt);
        applied += result.applied ? 1 : 0;
        said += Said(result) + "\n";
        const std::string vendor = receipt.cvencode.IsNull() ? "-" : "V" + receipt.cvencode.AsString();
        const std::string line = receipt.iomodid.IsNull() ? "-" : std::to_string(receipt.iomodid.ToInt32());
        shared.insert(vendor + "/" + line);
        // A receipt without a vendor or a line reads the rows a list asks for then: vendor '', line 0.
        parts.insert(receipt.cvencode.IsNull() ? "V" : vendor);
        parts.insert(receipt.iomodid.IsNull() ? "L0" : "L" + line);
      }
    }
    ASSERT_GT(applied, 1);
    ASSERT_LT(shared.size(), receipts.size()) << "no two receipts share their issue rows";
    if (c.backend == Backend::kSqlite && !c.hideStamp) {
      // Nothing but the run writes, and no row holds a fault: each vendor's and each line's rows are
      // read once.
      EXPECT_EQ(counting->issueRowReads, static_cast<int>(parts.size()));
    } else {
      EXPECT_EQ(counting->issueRowReads, static_cast<int>(receipts.size()));
    }
    if (expected.empty()) {
      expected = said;
      expectedTables = Tables(*counting);
    } else {
      EXPECT_EQ(said, expected);
      EXPECT_EQ(Tables(*counting), expectedTables);
    }
  }
}

}  // namespace
}  // namespace tarnwick::host
