// Dealing a run's receipts to jobs: receipts that a list may give the same issue rows never go to two
// jobs, and each job keeps the run's order.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace tarnwick::host
