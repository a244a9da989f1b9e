// Regressions of faults that the fault injection found, each failing the one call that showed it.
#include <gtest/gtest.h>

#include "attach/clsInvAttachMode.h"
#include "tests/reliability/FaultInjection.h"
#include "tests/reliability/World.h"

namespace tarnwick::reliability {
namespace {

// Index (1-based) of the n-th call named `name` after the first call named `after`, or 0.
int64_t NthAfter(const std::vector<TracedCall>& trace, const char* after, const char* name, int n) {
  bool started = false;
  for (size_t i = 0; i < trace.size(); ++i) {
    if (!started) {
      started = trace[i].name == after;
    } else if (trace[i].name == name && --n == 0) {
      return static_cast<int64_t>(i) + 1;
    }
  }
  return 0;
}

// Regression: a failure while a row of Inventory was copied into the by-inventory cache left the half
// copied row there, so every later lookup of the code read the free items that the copy had not reached
// as not configured, and the code's issue rows matched items of any value of those free items.
TEST(InventoryCache, AFailedCopyLeavesNoHalfRow) {
  const struct {
    const char* name;
    const char* call;
    int nth;  // after the check that the code exists
  } cases[] = {
      {"reading bConfigFree2 of the looked-up row", "Recordset.Value", 3},
      {"writing bConfigFree2 into the cache", "Recordset.SetValue", 3},
  };
  FaultScope scope;
  FaultPlan& plan = FaultPlan::Instance();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World w(Settings{2, 2});
    w.Seed();
    ASSERT_TRUE(w.Init());
    ASSERT_TRUE(w.List());
    frame::SystemInfoRef info = automation::QueryInterface<frame::SystemInfo>(w.info_);
    frame::MaterialItemRef red = w.vo_->AddItem();
    red->SetValue("cinvcode", "B02");
    red->SetValue("cfree2", "red");

    const auto filterFor = [&](int64_t failAt) {
      auto mode = std::make_shared<attach::clsInvAttachMode>();
      mode->InitAttachMode(w.login_, w.conn_, info);
      plan.Start(failAt);
      const Outcome outcome =
          World::Capture([&] { return mode->GetOMOutListByMaterialItem(red, w.omOutRS_); });
      plan.Stop();
      return std::make_pair(outcome, mode);
    };
    filterFor(0);
    const int64_t k = NthAfter(plan.trace(), "ErrorList.Ensure", c.call, c.nth);
    ASSERT_GT(k, 0);

    auto [failed, mode] = filterFor(k);
    EXPECT_TRUE(failed.threw);
    EXPECT_EQ(failed.number, automation::errc::kInjectedFault) << failed.description;
    // The same object, asked again: B02 has free item 2 configured, so only the red rows 4 and 8.
    mode->GetOMOutListByMaterialItem(red, w.omOutRS_);
    std::vector<int32_t> rows;
    for (data::Recordset& rs = *w.rawList(); !rs.IsEOF(); rs.MoveNext())
      rows.push_back(rs.Value("AutoID").ToInt32());
    EXPECT_EQ(rows, (std::vector<int32_t>{4, 8}));
  }
}

}  // namespace
}  // namespace tarnwick::reliability
