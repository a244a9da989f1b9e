// Dealing a run's receipts to jobs: receipts that a list may give the same issue rows never go to two
// jobs, and each job keeps the run's order. The jobs' writes that meet at the write gate share one
// commit, and one of them whose basis another session changed meanwhile is settled again, so that the
// run answers as one job.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "RunFixture.h"
#include "host/ParallelRun.h"

namespace tarnwick::host {
namespace {

using automation::Variant;

ReceiptRow Receipt(int64_t id, const char* vendor, std::optional<int32_t> line) {
  ReceiptRow r;
  r.id = id;
  r.cvencode = vendor != nullptr ? Variant(std::string(vendor)) : Variant::Null();
  r.iomodid = line ? Variant(*line) : Variant::Null();
  return r;
}

// The group of each receipt, by index.
std::map<size_t, size_t> GroupOf(const std::vector<std::vector<size_t>>& groups) {
  std::map<size_t, size_t> of;
  for (size_t g = 0; g < groups.size(); ++g)
    for (size_t i : groups[g]) of[i] = g;
  return of;
}

TEST(DealReceipts, KeepsVendorsAndCarriedLinesWholeAndTheRunsOrder) {
  const std::vector<ReceiptRow> receipts = {
      Receipt(10, "A", 1),       // 0
      Receipt(11, "B", 2),       // 1
      Receipt(12, "A", 3),       // 2
      Receipt(13, "C", 3),       // 3: joined to A by line 3, which issue rows carry
      Receipt(14, "D", 9),       // 4
      Receipt(15, "E", 9),       // 5: line 9 carries no issue row: not joined to D
      Receipt(16, nullptr, {}),  // 6: no vendor and no line
      Receipt(17, "", {}),       // 7: an empty vendor lists what no vendor lists: joined to 6
      Receipt(18, "B", 4),       // 8
      Receipt(19, "F", {}),      // 9: no line, as line 0 asks; issue rows carry line 0: joined to 6
  };
  const std::set<std::string> lines = {"0", "1", "2", "3", "4"};
  const std::vector<std::pair<size_t, size_t>> together = {{0, 2}, {2, 3}, {1, 8}, {6, 7}, {6, 9}};
  for (int jobs : {1, 2, 3, 4, 64}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    const auto groups = DealReceipts(receipts, jobs, lines);
    // Blocks: {0,2,3}, {1,8}, {4}, {5}, {6,7,9}.
    EXPECT_EQ(groups.size(), std::min<size_t>(jobs, 5));
    std::set<size_t> seen;
    for (const auto& group : groups) {
      EXPECT_FALSE(group.empty());
      EXPECT_TRUE(std::is_sorted(group.begin(), group.end())) << "a job out of the run's order";
      seen.insert(group.begin(), group.end());
    }
    EXPECT_EQ(seen.size(), receipts.size()) << "a receipt dealt twice or not at all";
    const auto of = GroupOf(groups);
    for (const auto& [a, b] : together) EXPECT_EQ(of.at(a), of.at(b)) << "receipts " << a << " and " << b;
    if (jobs >= 5) {
      EXPECT_NE(of.at(4), of.at(5)) << "a line no issue row carries joined two vendors";
    }
  }
  // Without line 0 among the issue rows, receipts without a line are joined by nothing but their vendor.
  const auto of = GroupOf(DealReceipts(receipts, 64, {"1", "2", "3", "4"}));
  EXPECT_EQ(of.at(6), of.at(7));
  EXPECT_NE(of.at(6), of.at(9));
}

TEST(DealReceipts, BalancesByReceiptCount) {
  std::vector<ReceiptRow> receipts;
  // Vendors of 5, 3, 3, 2 and 1 receipts, interleaved as dates interleave them.
  const std::vector<const char*> vendors = {"V1", "V2", "V1", "V3", "V4", "V1", "V2",
                                            "V3", "V1", "V4", "V5", "V2", "V1", "V3"};
  for (size_t i = 0; i < vendors.size(); ++i)
    receipts.push_back(Receipt(static_cast<int64_t>(i + 1), vendors[i], {}));
  const auto groups = DealReceipts(receipts, 2, {});
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].size(), 7u);  // 5 + 2
  EXPECT_EQ(groups[1].size(), 7u);  // 3 + 3 + 1
}

// The connection as it is, counting its write units that commit.
class CountingConnection final : public ForwardingConnection {
 public:
  CountingConnection(data::ConnectionRef inner, std::atomic<int>& commits)
      : ForwardingConnection(std::move(inner)), commits_(commits) {}

  void BeginTransaction(data::TransactionMode mode) override {
    inner_->BeginTransaction(mode);
    writing_ = mode != data::TransactionMode::kRead;
  }
  void CommitTrans() override {
    inner_->CommitTrans();
    if (writing_) ++commits_;
    writing_ = false;
  }
  void RollbackTrans() override {
    inner_->RollbackTrans();
    writing_ = false;
  }

 private:
  std::atomic<int>& commits_;
  bool writing_ = false;
};

std::unique_ptr<test_support::TestDatabase> DemoDatabase() {
  return host::DemoDatabase(test_support::Backend::kSqlite, {3, 5});
}

// The jobs' first writes all wait at the gate, which the test holds, and pass as one group: written
// together with one commit, or, when another session changed what one of them was built on while they
// waited, each in a unit of its own and that one settled again on what it finds. Either way the run
// answers as one job that saw the change before it began.
TEST(ParallelRun, WritesThatMeetAtTheGateShareACommitAndOneWhoseBasisChangedIsSettledAgain) {
  constexpr int kJobs = 4;
  // On the demo: the receipt of the change is the first of its job and applied, so that no receipt
  // judged before the change reads what it changes; the row is the first it settles.
  auto demo = DemoDatabase();
  const std::vector<ReceiptRow> receipts = SelectReceipts(*demo->Open(), {}, "", false);
  const std::vector<std::string> onDemo = SettleAll(demo->Open(), receipts);
  const std::vector<std::vector<size_t>> groups =
      DealReceipts(receipts, kJobs, LinesOfIssueRows(*demo->Open()));
  ASSERT_EQ(groups.size(), static_cast<size_t>(kJobs));
  std::optional<size_t> receipt;
  for (const std::vector<size_t>& group : groups)
    if (!receipt && Applied(onDemo[group.front()])) receipt = group.front();
  ASSERT_TRUE(receipt) << "no job begins with a receipt that is applied";
  int64_t row = 0;
  {
    auto r = demo->Open()->QueryNative("SELECT min(AutoID) FROM settlements WHERE receipt_id = ?",
                                       {Variant(static_cast<int32_t>(receipts[*receipt].id))});
    ASSERT_TRUE(r->Next());
    row = r->GetInt64(0);
  }
  // The start of each run: that row settled in full before, by another session. The change: that
  // session releases it again while the writes wait, so that the receipt's list now offers it, while
  // the write its road built touches other rows only.
  auto settledBefore = DemoDatabase();
  SetSettled(*settledBefore->Open(), row, true);
  const std::vector<std::string> onSettled = SettleAll(settledBefore->Open(), receipts);
  ASSERT_TRUE(Applied(onSettled[*receipt])) << onSettled[*receipt];
  ASSERT_NE(onSettled[*receipt], onDemo[*receipt]) << "the row changes nothing";
  for (size_t g = 0; g < groups.size(); ++g) {
    ASSERT_TRUE(
        std::any_of(groups[g].begin(), groups[g].end(), [&](size_t i) { return Applied(onSettled[i]); }))
        << "job " << g << " writes nothing";
  }

  for (const bool change : {false, true}) {
    SCOPED_TRACE(change ? "a basis changed while the writes waited" : "nothing changed");
    auto parallel = DemoDatabase();
    SetSettled(*parallel->Open(), row, true);
    std::atomic<int> commits{0};
    RunRequest request = Apply();
    request.writeGate = std::make_shared<WriteGate>();
    ParallelRun run([&] { return std::make_shared<CountingConnection>(parallel->Open(), commits); }, request,
                    receipts, kJobs);
    ASSERT_EQ(run.Jobs(), kJobs);
    std::vector<std::string> got(receipts.size());
    size_t waiting = 0;
    {
      auto turn = std::make_unique<WriteGate::Turn>(*request.writeGate);
      std::thread runner(
          [&] { run.Run([&](size_t i, ReceiptResult& r) { got[i] = Said(r); }, [](size_t) {}); });
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (request.writeGate->Waiting() < static_cast<size_t>(kJobs) &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      waiting = request.writeGate->Waiting();
      if (change) SetSettled(*parallel->Open(), row, false);
      turn.reset();
      runner.join();
    }
    ASSERT_EQ(waiting, static_cast<size_t>(kJobs));
    // Released again, the row is as on the demo: the run answers as one job there.
    EXPECT_EQ(got, change ? onDemo : onSettled);
    EXPECT_EQ(Tables(*parallel->Open()), Tables(*(change ? demo : settledBefore)->Open()));
    if (!change) {
      // The first writes of every job shared one commit.
      const auto applied = std::count_if(onSettled.begin(), onSettled.end(), Applied);
      EXPECT_LE(commits.load(), applied - (kJobs - 1));
    }
  }
}

}  // namespace
}  // namespace tarnwick::host
