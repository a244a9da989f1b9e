// Fault injection over every public operation of clsSettleStrategy. For each scenario a clean run counts
// the calls N that the operation makes to outside objects; then, for every k from 1 to N, a fresh world
// runs the operation with call k failing, and the test checks:
//   - the promise of the failure handling: a catching operation returns false and records the fault in
//     errs (or, where the fault meets a nested operation that catches it, goes on), a fault in an error
//     path or in an operation that catches nothing reaches the caller;
//   - the list: after CheckOMOut its committed values are those of the last successful call (the state
//     before the call when the failure came before the commit), and no change is left pending;
//   - every item's totals equal the sums over the rows allocated to it; no temporary table is left;
//   - the same objects then work: the operation again, then the whole road of the receipt (list,
//     spreading, admissibility), giving what a world without faults gives;
//   - nothing leaks: once the world is released, no decorated object is alive.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <set>

#include "frame/mdlLoggerCaller.h"
#include "frame/modPublic.h"
#include "frame/mod_multilang.h"
#include "tests/reliability/FaultInjection.h"
#include "tests/reliability/World.h"

namespace tarnwick::reliability {
namespace {

namespace errc = automation::errc;
using frame::NullToDbl;

enum class Kind { kInit, kStandard, kList, kSpread, kCheck, kAllow, kBatch };

struct Scenario {
  const char* name;
  Kind kind;
  Settings settings;
  std::function<void(World&)> setup;   // after Seed and Init; not counted
  std::function<void(World&)> change;  // the host's edit right before the call; not counted
  const char* key = "";                // CheckOMOut's sKey
  // The call after which a clean run of the operation takes its error path (a failed check, an overflow).
  const char* legitErrorAfter = nullptr;
};

void BuildAndSpread(World& w) {
  ASSERT_TRUE(w.List());
  ASSERT_TRUE(w.Spread());
}

// Row r unticked by the host (a clean CheckOMOut), then ticked again by the scenario's change.
std::function<void(World&)> Untick(int32_t row) {
  return [row](World& w) {
    BuildAndSpread(w);
    w.Seek(row);
    w.SetRowValue("bselected", int32_t{0});
    ASSERT_TRUE(w.Check("bselected"));
  };
}

std::function<void(World&)> Set(const char* column, Variant value) {
  return [column, value](World& w) { w.SetRowValue(column, value); };
}

std::function<void(World&)> SpreadThenSeek(int32_t row) {
  return [row](World& w) {
    BuildAndSpread(w);
    w.Seek(row);
  };
}

// A01 left holding only its return (-1): a negative settled quantity and amount, and a shortfall.
void OnlyTheReturn(World& w) {
  BuildAndSpread(w);
  for (int32_t row : {1, 3}) {
    w.Seek(row);
    w.SetRowValue("bselected", int32_t{0});
    ASSERT_TRUE(w.Check("bselected"));
  }
}

// The value object of one more item than its 16-bit positions can count.
void Oversized(World& w) {
  for (int i = 0; i < 32768; ++i) w.rawVO()->AddItem()->SetValue("iquantity", 1.0);
}

Settings S(int materials, int attach, int mstype = 1, int receipt = 1) {
  Settings s;
  s.materials = materials;
  s.attach = attach;
  s.mstype = mstype;
  s.receipt = receipt;
  return s;
}

const Scenario kScenarios[] = {
    {"InitStrategy", Kind::kInit, S(1, 1), nullptr, nullptr},
    {"StandardByOrder", Kind::kStandard, S(1, 1), nullptr, nullptr},
    {"StandardByBom", Kind::kStandard, S(2, 2), nullptr, nullptr},
    {"StandardManual", Kind::kStandard, S(3, 2), nullptr, nullptr},
    {"ListByOrderSettle", Kind::kList, S(1, 1), nullptr, nullptr},
    {"ListByOrderReverse", Kind::kList, S(1, 1, 2, 2), nullptr, nullptr},
    {"ListByInventorySettle", Kind::kList, S(2, 2), nullptr, nullptr},
    {"ListByInventoryReverse", Kind::kList, S(2, 2, 2, 2), nullptr, nullptr},
    {"ListRebuild", Kind::kList, S(2, 2), [](World& w) { ASSERT_TRUE(w.List()); }, nullptr},
    {"SpreadAgainByOrder", Kind::kSpread, S(1, 1), BuildAndSpread, nullptr},
    {"SpreadAgainByBom", Kind::kSpread, S(2, 2), BuildAndSpread, nullptr},
    {"SpreadByOrderSettle", Kind::kSpread, S(1, 1), [](World& w) { ASSERT_TRUE(w.List()); }, nullptr},
    {"SpreadByInventorySettle", Kind::kSpread, S(2, 2), [](World& w) { ASSERT_TRUE(w.List()); }, nullptr},
    {"SpreadByOrderReverse", Kind::kSpread, S(1, 1, 2, 2), [](World& w) { ASSERT_TRUE(w.List()); }, nullptr},
    {"CheckTick", Kind::kCheck, S(1, 1), Untick(1), Set("bselected", int32_t{1}), "bselected"},
    {"CheckTickByInventory", Kind::kCheck, S(2, 2), Untick(4), Set("bselected", int32_t{1}), "bselected"},
    {"CheckTickReverse", Kind::kCheck, S(1, 1, 2, 2), Untick(7), Set("bselected", int32_t{1}), "bselected"},
    {"CheckTickNewMaterial", Kind::kCheck, S(1, 1), SpreadThenSeek(6), Set("bselected", int32_t{1}),
     "bselected"},
    {"CheckUntick", Kind::kCheck, S(1, 1), SpreadThenSeek(3), Set("bselected", int32_t{0}), "bselected"},
    {"CheckEdit", Kind::kCheck, S(1, 1), SpreadThenSeek(1), Set("imsquantity", 5.0), "imsquantity"},
    {"CheckEditRefused", Kind::kCheck, S(1, 1), SpreadThenSeek(1), Set("imsquantity", 7.0), "imsquantity",
     "ErrorList.Ensure(false)"},
    {"CheckOtherKey", Kind::kCheck, S(1, 1), SpreadThenSeek(1), nullptr, "cfree1"},
    {"AllowSettle", Kind::kAllow, S(1, 1), BuildAndSpread, nullptr},
    {"AllowReverse", Kind::kAllow, S(1, 1, 2, 2), BuildAndSpread, nullptr},
    {"AllowSignErrors", Kind::kAllow, S(1, 1), OnlyTheReturn, nullptr},
    {"AllowOversized", Kind::kAllow, S(3, 2), Oversized, nullptr, "", "VoucherVO.ItemCount"},
    {"BatchMaterialSettle", Kind::kBatch, S(1, 1), nullptr, nullptr},
};

void PrintTo(const Scenario& s, std::ostream* os) {
  *os << s.name;
}

Outcome RunOperation(const Scenario& s, World& w) {
  return World::Capture([&] {
    switch (s.kind) {
      case Kind::kInit:
        return w.Init();
      case Kind::kStandard:
        return w.Standard();
      case Kind::kList:
        return w.List();
      case Kind::kSpread:
        return w.Spread();
      case Kind::kCheck:
        return w.Check(s.key);
      case Kind::kAllow:
        return w.Allow();
      case Kind::kBatch: {
        int32_t count = 7;
        const int32_t result =
            w.strategy_->BatchMaterialSettle(w.conn_, "1=1", count, w.settings().mstype, w.errs_);
        return result == 0 && count == 7;
      }
    }
    return false;
  });
}

using Entries = std::vector<suite::ErrorList::Entry>;

Entries NewEntries(const World& w, size_t before) {
  const Entries& all = w.Errors().Entries();
  return Entries(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
}

bool IsInjected(const suite::ErrorList::Entry& e) {
  return e.kind == suite::ErrorList::Kind::Runtime && e.number == errc::kInjectedFault && e.first == 0 &&
         e.second == 3;
}

// The entries recorded are the first of those a clean run records.
void ExpectPrefix(const Entries& added, const Entries& clean) {
  ASSERT_LE(added.size(), clean.size());
  for (size_t i = 0; i < added.size(); ++i) EXPECT_EQ(added[i].text, clean[i].text);
}

// What the road of the receipt gives after the operation: the operation's own redo where it has one,
// then the list, the spreading and the admissibility.
struct Road {
  Outcome redo;
  std::vector<ItemState> redoItems;
  Outcome list, spread, allow;
  ListState afterSpread;
  std::vector<ItemState> items;
  Variant fee;
  std::vector<std::string> entries;

  bool operator==(const Road& o) const {
    return redo.threw == o.redo.threw && redo.value == o.redo.value && redoItems == o.redoItems &&
           list.value == o.list.value && !list.threw && !o.list.threw && spread.value == o.spread.value &&
           allow.value == o.allow.value && afterSpread == o.afterSpread && items == o.items && fee == o.fee &&
           entries == o.entries;
  }
};

Road Drive(const Scenario& s, World& w) {
  Road road;
  if (s.kind == Kind::kInit) road.redo = World::Capture([&] { return w.Init(); });
  if (s.kind == Kind::kStandard) {
    road.redo = World::Capture([&] { return w.Standard(); });
    road.redoItems = w.Items();
  }
  const size_t before = w.Errors().Entries().size();
  road.list = World::Capture([&] { return w.List(); });
  road.spread = World::Capture([&] { return w.Spread(); });
  road.afterSpread = w.Snapshot();
  road.items = w.Items();
  road.fee = w.Fee();
  road.allow = World::Capture([&] { return w.Allow(); });
  for (const auto& e : NewEntries(w, before)) road.entries.push_back(e.text);
  return road;
}

// Index (1-based) of the first call named `name` (in `region` when given), or 0.
int64_t IndexOf(const std::vector<TracedCall>& trace, const char* name, const char* region = nullptr) {
  for (size_t i = 0; i < trace.size(); ++i) {
    if (trace[i].name == name && (!region || trace[i].region == region)) return static_cast<int64_t>(i) + 1;
  }
  return 0;
}

struct Clean {
  int64_t calls = 0;
  std::vector<TracedCall> trace;
  Outcome outcome;
  Entries entries;
  ListState after;
  std::vector<ItemState> items;
  Road road;
};

class FaultInjection : public ::testing::TestWithParam<Scenario> {
 protected:
  static void Fresh() {
    frame::ResetTextServices();
    frame::ResetLogger();
  }

  // A world with the scenario's setup done; the plan is off.
  static std::unique_ptr<World> Prepare(const Scenario& s) {
    Fresh();
    auto w = std::make_unique<World>(s.settings);
    w->Seed();
    if (s.kind != Kind::kInit) {
      EXPECT_TRUE(w->Init());
    }
    if (s.setup) s.setup(*w);
    return w;
  }

  void ExpectReleased(std::weak_ptr<settle::clsSettleStrategy> strategy) {
    Fresh();
    EXPECT_TRUE(strategy.expired()) << "the settlement object outlives its holders";
    EXPECT_EQ(LiveDecorators(), 0) << "objects are kept alive after the world is released";
  }

  // The places in the clean run's trace that decide what a fault there must give.
  struct Landmarks {
    int64_t legitError = 0;   // the call after which the operation fails of itself (0: none)
    int64_t baseStart = 0;    // the base attach mode's first call
    int64_t loggerEnter = 0;  // AllowSettle's entry trace
    int64_t commit = 0;       // CheckOMOut's own commit of the list (not one inside the attach mode)
  };

  // One run with call k failing, as it was before the operation and as the operation left it.
  struct FaultRun {
    const TracedCall& hit;
    int64_t k;
    Outcome outcome;
    Entries added;
    ListState before;
    std::vector<ItemState> itemsBefore;
    Variant feeBefore;
  };

  // The operation without faults: its calls, its outcome and what it leaves, then the road after it.
  void RunClean(const Scenario& s, Clean& clean) {
    FaultPlan& plan = FaultPlan::Instance();
    {
      auto w = Prepare(s);
      if (s.change) s.change(*w);
      const size_t before = w->Errors().Entries().size();
      plan.Start(0);
      clean.outcome = RunOperation(s, *w);
      plan.Stop();
      clean.calls = plan.calls();
      clean.trace = plan.trace();
      clean.entries = NewEntries(*w, before);
      clean.after = w->Snapshot();
      clean.items = w->Items();
      ASSERT_FALSE(clean.outcome.threw) << clean.outcome.description;
      ASSERT_EQ(w->TempTables(), 0);
      clean.road = Drive(s, *w);
      ASSERT_TRUE(clean.road.list.value && clean.road.spread.value && clean.road.allow.value);
      const std::weak_ptr<settle::clsSettleStrategy> strategy = w->weakStrategy();
      w.reset();
      ExpectReleased(strategy);
    }
    if (s.kind == Kind::kBatch) {
      EXPECT_TRUE(clean.outcome.value);
      EXPECT_EQ(clean.calls, 0) << "BatchMaterialSettle touches nothing";
    } else {
      ASSERT_GT(clean.calls, 0);
    }
  }

  void FindLandmarks(const Scenario& s, const Clean& clean, Landmarks& marks) {
    marks.legitError = s.legitErrorAfter ? IndexOf(clean.trace, s.legitErrorAfter) : 0;
    if (s.legitErrorAfter) {
      ASSERT_GT(marks.legitError, 0) << "the clean run never reaches " << s.legitErrorAfter;
    }
    marks.baseStart = IndexOf(clean.trace, "create ErrorList", "IAttachMode.GetOMOutList");
    marks.loggerEnter = IndexOf(clean.trace, "Logger.Enter");
    marks.commit = IndexOf(clean.trace, "Recordset.UpdateBatch", "");
  }

  // The operation with call k failing: the run is the clean run up to the fault, the operation catches
  // the fault or passes it on as its contract says, leaves nothing half done, and the same objects then
  // work as without the fault.
  void RunWithFault(const Scenario& s, const Clean& clean, const Landmarks& marks, int64_t k) {
    FaultPlan& plan = FaultPlan::Instance();
    auto w = Prepare(s);
    FaultRun run{clean.trace[static_cast<size_t>(k - 1)], k, {}, {}, w->Snapshot(), w->Items(), w->Fee()};
    const size_t entriesBefore = w->Errors().Entries().size();
    if (s.change) s.change(*w);

    plan.Start(k);
    run.outcome = RunOperation(s, *w);
    plan.Stop();
    ASSERT_TRUE(plan.fired());
    for (int64_t i = 0; i < k; ++i) {
      ASSERT_EQ(plan.trace()[static_cast<size_t>(i)].name, clean.trace[static_cast<size_t>(i)].name)
          << "the calls differ from the clean run at call " << i + 1;
    }
    run.added = NewEntries(*w, entriesBefore);

    ExpectCaughtOrPassedOn(s, clean, marks, run, *w);
    if (HasFatalFailure()) return;
    EXPECT_EQ(w->TempTables(), 0) << "a temporary table is left on the connection";
    if (s.kind == Kind::kSpread || s.kind == Kind::kCheck) {
      EXPECT_EQ(w->TotalsMismatch(), "");
    }
    if (s.kind == Kind::kCheck) ExpectCheckLeftItsState(clean, marks, run, *w);
    if (HasFatalFailure()) return;

    const Road road = Drive(s, *w);
    EXPECT_TRUE(road == clean.road) << "the same objects do not work as without the fault";

    const std::weak_ptr<settle::clsSettleStrategy> strategy = w->weakStrategy();
    w.reset();
    ExpectReleased(strategy);
  }

  // Whether the operation caught the fault (and what it recorded) or passed it on, by its kind.
  static void ExpectCaughtOrPassedOn(const Scenario& s, const Clean& clean, const Landmarks& marks,
                                     const FaultRun& run, World& w) {
    const Outcome& outcome = run.outcome;
    const Entries& added = run.added;
    const auto expectPassedOn = [&] {
      EXPECT_TRUE(outcome.threw) << "the fault was not passed on";
      EXPECT_EQ(outcome.number, errc::kInjectedFault) << outcome.description;
    };
    switch (s.kind) {
      case Kind::kInit:
        expectPassedOn();
        break;
      case Kind::kStandard:
        // The by-order strategy catches its own errors; the manager and the other strategies catch nothing.
        if (s.settings.materials == 1 && run.hit.region == "ISettleMaterials.GetStandardMaterials") {
          EXPECT_FALSE(outcome.threw) << outcome.description;
          EXPECT_FALSE(outcome.value);
        } else {
          expectPassedOn();
        }
        EXPECT_TRUE(added.empty());
        break;
      case Kind::kList:
        // The base attach mode catches everything from its first step and records it in a list of its
        // own; the concrete attach mode in front of it and the strategy lookup catch nothing.
        if (run.hit.region == "IAttachMode.GetOMOutList" && marks.baseStart > 0 && run.k >= marks.baseStart) {
          EXPECT_FALSE(outcome.threw) << outcome.description;
          EXPECT_FALSE(outcome.value);
        } else {
          expectPassedOn();
        }
        EXPECT_TRUE(added.empty()) << "the host's error list received an entry";
        break;
      case Kind::kSpread:
        EXPECT_FALSE(outcome.threw) << outcome.description;
        if (!added.empty()) {
          // CheckOMOut caught the fault, recorded it and the spreading went on.
          EXPECT_EQ(added.size(), 1u);
          EXPECT_TRUE(IsInjected(added.front())) << added.front().text;
          EXPECT_TRUE(outcome.value);
        } else if (s.settings.materials == 1 && run.hit.region == "ISettleMaterials.GetStandardMaterials") {
          // The strategy caught it and answered false, which is not examined: the spreading went on with
          // the value object as the failed load left it, and may fail on it.
        } else {
          EXPECT_FALSE(outcome.value);
        }
        EXPECT_EQ(w.rawList()->Filter(), "") << "the filter is not cleared";
        // Nothing half done is left for the host's next commit of the list.
        EXPECT_FALSE(w.Snapshot().HasPendingChanges());
        break;
      case Kind::kCheck:
        if (marks.legitError > 0 && run.k > marks.legitError) {
          // The fault meets the error path of a failed check: passed on, after what the path recorded.
          expectPassedOn();
          ExpectPrefix(added, clean.entries);
        } else {
          EXPECT_FALSE(outcome.threw) << outcome.description;
          EXPECT_FALSE(outcome.value);
          ASSERT_EQ(added.size(), 1u);
          EXPECT_TRUE(IsInjected(added.front())) << added.front().text;
        }
        break;
      case Kind::kAllow:
        if (run.k <= marks.loggerEnter || (marks.legitError > 0 && run.k > marks.legitError)) {
          expectPassedOn();
          ExpectPrefix(added, clean.entries);
        } else {
          EXPECT_FALSE(outcome.threw) << outcome.description;
          EXPECT_FALSE(outcome.value);
          ASSERT_FALSE(added.empty());
          EXPECT_TRUE(IsInjected(added.back())) << added.back().text;
          // The entries before the fault are those of the clean run.
          ASSERT_LE(added.size() - 1, clean.entries.size());
          for (size_t i = 0; i + 1 < added.size(); ++i) {
            EXPECT_EQ(added[i].text, clean.entries[i].text);
          }
        }
        EXPECT_EQ(w.Items(), run.itemsBefore) << "AllowSettle changed the value object";
        break;
      case Kind::kBatch:
        break;
    }
  }

  // A failed CheckOMOut leaves the list and the items at their state after the last successful call, or,
  // when the list was committed before the fault, at the clean run's.
  static void ExpectCheckLeftItsState(const Clean& clean, const Landmarks& marks, const FaultRun& run,
                                      World& w) {
    const ListState after = w.Snapshot();
    if (run.outcome.threw) {
      // The fault met the error path after a failed check: nothing was committed.
      for (const auto& [id, row] : after.rows) {
        EXPECT_EQ(row.committed, run.before.rows.at(id).committed) << id;
      }
    } else if (marks.commit == 0 || run.k <= marks.commit) {
      EXPECT_EQ(after, run.before) << "the list is not back at its state after the last successful call";
      const std::vector<ItemState> items = w.Items();
      ASSERT_GE(items.size(), run.itemsBefore.size());
      for (size_t i = 0; i < items.size(); ++i) {
        if (i < run.itemsBefore.size()) {
          EXPECT_EQ(items[i], run.itemsBefore[i]) << "item " << i + 1;
        } else {
          // An item the attach mode added for the row stays, with nothing settled on it.
          EXPECT_EQ(NullToDbl(items[i].isquantity), 0.0);
          EXPECT_EQ(NullToDbl(items[i].ismoney), 0.0);
        }
      }
      EXPECT_EQ(w.Fee(), run.feeBefore);
    } else {
      // The list was committed before the fault (the fee recomputation failed).
      EXPECT_EQ(after, clean.after);
      EXPECT_FALSE(after.HasPendingChanges());
      EXPECT_EQ(w.Items(), clean.items);
    }
  }

  // The number of fault points and the kinds of outside objects they hit (the part of a call's name
  // before its point).
  void ReportFaultPoints(const Scenario& s, const Clean& clean) {
    std::set<std::string> kinds;
    for (const TracedCall& call : clean.trace) kinds.insert(call.name.substr(0, call.name.find('.')));
    std::cout << "[ fault points ] " << s.name << ": " << clean.calls << " (";
    for (const std::string& kind : kinds) std::cout << (kind == *kinds.begin() ? "" : ", ") << kind;
    std::cout << ")\n";
    RecordProperty("fault_points", static_cast<int>(clean.calls));
  }

  FaultScope scope_;
};

TEST_P(FaultInjection, EveryCallFailsInTurn) {
  const Scenario& s = GetParam();
  Clean clean;
  RunClean(s, clean);
  if (HasFatalFailure()) return;
  Landmarks marks;
  FindLandmarks(s, clean, marks);
  if (HasFatalFailure()) return;

  // TARNWICK_FAULT_K=k runs that fault point alone.
  const char* only = std::getenv("TARNWICK_FAULT_K");
  for (int64_t k = only ? std::atoll(only) : 1; k <= (only ? std::atoll(only) : clean.calls); ++k) {
    const TracedCall& hit = clean.trace[static_cast<size_t>(k - 1)];
    SCOPED_TRACE(::testing::Message() << s.name << ": call " << k << " of " << clean.calls << " fails ("
                                      << hit.name << (hit.region.empty() ? "" : " in " + hit.region) << ")");
    RunWithFault(s, clean, marks, k);
    if (HasFatalFailure()) return;
  }
  ReportFaultPoints(s, clean);
}

INSTANTIATE_TEST_SUITE_P(Operations, FaultInjection, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& p) { return p.param.name; });

}  // namespace
}  // namespace tarnwick::reliability
