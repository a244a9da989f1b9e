// Roads in read snapshots, writes in units of their own (several appliers at once): another session
// that changes what a road was built on between the road and its write has the receipt settled again
// on what it finds, on both engines, so that the run answers as one that saw the change first.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "RunFixture.h"
#include "host/Receipts.h"

namespace tarnwick::host {
namespace {

using automation::Variant;
using test_support::Backend;

// The connection as it is; before its first locking write unit begins, calls before() once.
class ChangingConnection final : public ForwardingConnection {
 public:
  ChangingConnection(data::ConnectionRef inner, std::function<void()> before)
      : ForwardingConnection(std::move(inner)), before_(std::move(before)) {}
  void BeginTransaction(data::TransactionMode mode) override {
    if (mode == data::TransactionMode::kLockingWrite && before_) std::exchange(before_, {})();
    inner_->BeginTransaction(mode);
  }

 private:
  std::function<void()> before_;
};

// Twice the issued quantity of the issue row.
void RaiseIssued(data::Connection& conn, int64_t autoId) {
  conn.ExecuteNative("UPDATE recordoutlist SET iquantity = 2 * iquantity WHERE AutoID = ?",
                     {Variant(static_cast<int32_t>(autoId))});
}

TEST(SnapshotRoads, AWriteWhoseBasisChangedAfterItsRoadIsSettledAgain) {
  for (const Backend backend : {Backend::kSqlite, Backend::kPostgres}) {
    SCOPED_TRACE(test_support::BackendName(backend));
    // One run on the demo: the first receipt applied, and the first issue row it settles.
    auto demo = DemoDatabase(backend, {2, 4});
    const std::vector<ReceiptRow> receipts = SelectReceipts(*demo->Open(), {}, "", false);
    const std::vector<std::string> onDemo = SettleAll(demo->Open(), receipts, false);
    size_t first = 0;
    while (first < onDemo.size() && !Applied(onDemo[first])) ++first;
    ASSERT_LT(first, onDemo.size());
    int64_t row = 0;
    {
      auto r = demo->Open()->QueryNative("SELECT min(AutoID) FROM settlements WHERE receipt_id = ?",
                                         {Variant(static_cast<int32_t>(receipts[first].id))});
      ASSERT_TRUE(r->Next());
      row = r->GetInt64(0);
    }
    // What another session does before the run, and between the first write's road and the write.
    struct Case {
      const char* name;
      std::function<void(data::Connection&, int64_t)> before, between;
    };
    const Case cases[] = {
        // The row settled in full, then released: the road's list did not offer the row, the list the
        // unit would build does, and the write the road built touches other rows only.
        {"a row released", [](auto& c, int64_t id) { SetSettled(c, id, true); },
         [](auto& c, int64_t id) { SetSettled(c, id, false); }},
        // The same row settled in full, then more issued of it: its settled quantity stays, the list the
        // unit would build offers it again, and the write the road built passes every bound the unit
        // checks.
        {"a row's issued quantity raised", [](auto& c, int64_t id) { SetSettled(c, id, true); },
         [](auto& c, int64_t id) { RaiseIssued(c, id); }},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // The answers and tables of a run that saw the change first; the change must matter.
      auto seen = DemoDatabase(backend, {2, 4});
      c.before(*seen->Open(), row);
      c.between(*seen->Open(), row);
      const std::vector<std::string> expected = SettleAll(seen->Open(), receipts, false);
      {
        auto probe = DemoDatabase(backend, {2, 4});
        c.before(*probe->Open(), row);
        const std::vector<std::string> unchanged = SettleAll(probe->Open(), receipts, false);
        ASSERT_TRUE(Applied(unchanged[first])) << unchanged[first];
        ASSERT_TRUE(Applied(expected[first])) << expected[first];
        ASSERT_NE(unchanged[first], expected[first]) << "the change changes nothing";
      }
      auto changed = DemoDatabase(backend, {2, 4});
      c.before(*changed->Open(), row);
      const data::ConnectionRef other = changed->Open();
      auto conn = std::make_shared<ChangingConnection>(changed->Open(), [&] { c.between(*other, row); });
      EXPECT_EQ(SettleAll(conn, receipts, true), expected);
      EXPECT_EQ(Tables(*changed->Open()), Tables(*seen->Open()));
    }
  }
}

}  // namespace
}  // namespace tarnwick::host
