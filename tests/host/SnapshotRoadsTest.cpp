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
    // The run starts with that row settled in full by another session, which releases it again between
    // the first write's road and the write: the road's list did not offer the row, the list the unit
    // would build does, and the write the road built touches other rows only.
    auto changed = DemoDatabase(backend, {2, 4});
    SetSettled(*changed->Open(), row, true);
    {
      auto probe = DemoDatabase(backend, {2, 4});
      SetSettled(*probe->Open(), row, true);
      const std::vector<std::string> onSettled = SettleAll(probe->Open(), receipts, false);
      ASSERT_TRUE(Applied(onSettled[first])) << onSettled[first];
      ASSERT_NE(onSettled[first], onDemo[first]) << "the row changes nothing";
    }
    const data::ConnectionRef other = changed->Open();
    auto conn =
        std::make_shared<ChangingConnection>(changed->Open(), [&] { SetSettled(*other, row, false); });
    EXPECT_EQ(SettleAll(conn, receipts, true), onDemo);
    EXPECT_EQ(Tables(*changed->Open()), Tables(*demo->Open()));
  }
}

}  // namespace
}  // namespace tarnwick::host
