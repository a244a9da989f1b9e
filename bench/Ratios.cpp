#include "bench/Ratios.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "bench/Appliers.h"
#include "bench/ApplyReplay.h"
#include "bench/ListMemory.h"
#include "bench/PlainAllocation.h"
#include "bench/PlainScan.h"
#include "bench/ReportRatios.h"
#include "bench/ServerFloor.h"
#include "bench/Sessions.h"
#include "frame/NumberFormat.h"
#include "frame/modPublic.h"

namespace tarnwick::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kMaterials = 200;
constexpr int32_t kRows = 20000;

BenchShape ShapeOf(int32_t rows) {
  BenchShape shape;
  shape.materials = kMaterials;
  shape.rows = rows;
  return shape;
}

// The time of one call of f, from `inner` calls in a row.
template <typename F>
double Sample(int inner, F& f) {
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < inner; ++i) f();
  const std::chrono::duration<double> elapsed = Clock::now() - start;
  return elapsed.count() / inner;
}

// The best time of one call of f over `repeats` samples. The minimum, not the mean: what is compared is
// the cost of the work, and noise only ever adds to it.
template <typename F>
double Best(int repeats, int inner, F&& f) {
  double best = std::numeric_limits<double>::infinity();
  for (int r = 0; r < repeats; ++r) best = std::min(best, Sample(inner, f));
  return best;
}

// The best times of a and of b, their samples taken in turn so that both see the same moments of a
// shared machine, whose speed drifts from one second to the next.
template <typename A, typename B>
std::pair<double, double> BestInTurn(int repeats, int innerA, A&& a, int innerB, B&& b) {
  double bestA = std::numeric_limits<double>::infinity();
  double bestB = bestA;
  for (int r = 0; r < repeats; ++r) {
    bestA = std::min(bestA, Sample(innerA, a));
    bestB = std::min(bestB, Sample(innerB, b));
  }
  return {bestA, bestB};
}

void Require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + " reported failure");
}

// Whether the plain allocation gave every row, item and the fee what spreading gave them.
bool SameAllocation(SettlementSession& session, const PlainList& plain, const PlainResult& result,
                    std::string& difference) {
  data::Recordset& list = session.List();
  list.SetFilter("");
  const int32_t ims = list.FieldOrdinal("imsquantity");
  const int32_t price = list.FieldOrdinal("imsprice");
  const int32_t selected = list.FieldOrdinal("bselected");
  size_t row = 0;
  for (list.MoveFirst(); !list.IsEOF(); list.MoveNext(), ++row) {
    const bool used = frame::NullToLng(list.Value(selected)) == 1;
    if (frame::NullToDbl(list.Value(ims)) != result.quantity[row] ||
        frame::NullToDbl(list.Value(price)) != result.amount[row] || used != (result.used[row] != 0)) {
      difference = "row " + std::to_string(row + 1) + " of the list";
      return false;
    }
  }
  suite::VoucherVO& items = session.Materials();
  for (int32_t i = 1; i <= items.ItemCount(); ++i) {
    if (frame::NullToDbl(items.ItemValue(i, "isquantity")) != result.settled[static_cast<size_t>(i - 1)] ||
        frame::NullToDbl(items.ItemValue(i, "ismoney")) != result.money[static_cast<size_t>(i - 1)]) {
      difference = "item " + std::to_string(i);
      return false;
    }
  }
  if (static_cast<size_t>(items.ItemCount()) != plain.standard.size() ||
      session.MaterialFee() != result.fee) {
    difference = "the material fee";
    return false;
  }
  return true;
}

// Whether the set-based allocation gave every row of the spread list the quantity and amount spreading
// gave it (to a millionth: the statement rounds with SQLite's round) and no other row anything.
bool SameAsSetAllocation(SettlementSession& session, const SetAllocationResult& set,
                         std::string& difference) {
  data::Recordset& list = session.List();
  list.SetFilter("");
  const int32_t id = list.FieldOrdinal("AutoID");
  const int32_t ims = list.FieldOrdinal("imsquantity");
  const int32_t price = list.FieldOrdinal("imsprice");
  std::map<int32_t, std::pair<double, double>> spread;
  for (list.MoveFirst(); !list.IsEOF(); list.MoveNext()) {
    const double q = frame::NullToDbl(list.Value(ims));
    if (q != 0) spread[frame::NullToLng(list.Value(id))] = {q, frame::NullToDbl(list.Value(price))};
  }
  if (spread.size() != set.autoId.size()) {
    difference = std::to_string(spread.size()) + " rows spread, " + std::to_string(set.autoId.size()) +
                 " allocated by the statement";
    return false;
  }
  for (size_t i = 0; i < set.autoId.size(); ++i) {
    const auto found = spread.find(set.autoId[i]);
    if (found == spread.end() || std::fabs(found->second.first - set.quantity[i]) > 1e-6 ||
        std::fabs(found->second.second - set.amount[i]) > 1e-6) {
      difference = "AutoID " + std::to_string(set.autoId[i]);
      return false;
    }
  }
  return true;
}

struct Ratio {
  std::string name;
  double value;
  double target;
};

std::string Millis(double seconds) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f ms", seconds * 1e3);
  return buf;
}

// The commits of the apply benchmark: TARNWICK_SYNCHRONOUS=full, as the host reads it, else normal.
data::CommitDurability BenchDurability() {
  const char* value = std::getenv("TARNWICK_SYNCHRONOUS");
  return value != nullptr && std::strcmp(value, "full") == 0 ? data::CommitDurability::kFull
                                                             : data::CommitDurability::kNormal;
}

std::string Seconds(double seconds) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f s", seconds);
  return buf;
}

// The cores this process may run on: those of its CPU affinity (a `taskset` or a container's CPU set
// narrows them), else all the machine has.
int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  return static_cast<int>(std::thread::hardware_concurrency());
}

std::string Times(double ratio) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", ratio);
  return buf;
}

std::string Micros(double seconds) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f us", seconds * 1e6);
  return buf;
}

}  // namespace

int RunRatios(std::ostream& out, bool full) {
  std::vector<Ratio> ratios;
  try {
    const Clock::time_point begin = Clock::now();
    out << "tarnwick_bench --ratios: M = " << kMaterials
        << " materials, by BOM and by inventory, settlement\n";

    // L on a session of its own, since each fetch replaces the list that S spreads.
    SettlementSession& main = SessionFor(ShapeOf(kRows));
    SettlementSession& fetching = SessionFor(ShapeOf(kRows), 1);
    FetchAndSpread(main);  // the first spread also fills the inventory cache and the list's index
    const auto Fetch = [&] { Require(fetching.FetchList(), "GetOMOutListForSettle"); };
    const auto Spread = [&] { Require(main.Spread(), "SpreadUsedMaterialsForOMIn"); };
    const auto [L, SbesideL] = BestInTurn(7, 1, Fetch, 1, Spread);
    const double A = Best(7, 20, [&] { Require(main.Allow(), "AllowSettle"); });

    // L against the same rows read by a plain ordered SELECT; the whole road against one statement.
    PlainScan plainScan(fetching.Database());
    ScannedRows scanned;
    const auto Scan = [&] { plainScan.ScanList(scanned); };
    const auto [LbesideP, P] = BestInTurn(5, 1, Fetch, 1, Scan);
    FetchAndSpread(fetching);
    const auto Road = [&] {
      Require(fetching.FetchList(), "GetOMOutListForSettle");
      Require(fetching.Spread(), "SpreadUsedMaterialsForOMIn");
    };
    SetAllocationResult setResult;
    plainScan.SetAllocation(setResult);
    if (std::string difference; !SameAsSetAllocation(fetching, setResult, difference)) {
      out << "the set-based allocation differs from spreading at " << difference << "\n";
      return 2;
    }
    const auto [Road20, W] = BestInTurn(4, 1, Road, 1, [&] { plainScan.SetAllocation(setResult); });

    const PlainList plain = PlainListOf(main.List(), main.Materials(), 2);
    const frame::NumberFormat quantity = frame::NumberFormat::WithDecimals(2);
    const frame::NumberFormat amount = frame::NumberFormat::WithDecimals(2);
    PlainResult result;
    Spread();
    AllocatePlain(plain, quantity, amount, result);
    std::string difference;
    if (!SameAllocation(main, plain, result, difference)) {
      out << "the plain allocation differs from spreading at " << difference << "\n";
      return 2;
    }
    const auto [SbesideB, B] =
        BestInTurn(9, 1, Spread, 5, [&] { AllocatePlain(plain, quantity, amount, result); });
    const double S = std::min(SbesideL, SbesideB);

    const size_t listBytes = main.ListBytes();
    const size_t sqliteBytes = SqliteBytesOfRows(main.Database(), ListAutoIds(main.List()),
                                                 BenchDirectory::Instance().Path() / "rows.db");

    SettlementSession& small = SessionFor(ShapeOf(10000));
    SettlementSession& large = SessionFor(ShapeOf(40000));
    FetchAndSpread(small);
    FetchAndSpread(large);
    const auto [S10, S40] = BestInTurn(
        7, 4, [&] { Require(small.Spread(), "SpreadUsedMaterialsForOMIn"); }, 1,
        [&] { Require(large.Spread(), "SpreadUsedMaterialsForOMIn"); });

    // The rest of the range, 40,000 to 160,000 rows, with the plain allocation's growth beside it: how
    // much of the growth is the machine's (its caches) rather than the code's.
    double S40beside160 = 0, S160 = 0, B40 = 0, B160 = 0;
    if (full) {
      SettlementSession& largest = SessionFor(ShapeOf(160000));
      FetchAndSpread(largest);
      std::tie(S40beside160, S160) = BestInTurn(
          5, 1, [&] { Require(large.Spread(), "SpreadUsedMaterialsForOMIn"); }, 1,
          [&] { Require(largest.Spread(), "SpreadUsedMaterialsForOMIn"); });
      const PlainList plain40 = PlainListOf(large.List(), large.Materials(), 2);
      const PlainList plain160 = PlainListOf(largest.List(), largest.Materials(), 2);
      PlainResult result40, result160;
      std::tie(B40, B160) = BestInTurn(
          7, 2, [&] { AllocatePlain(plain40, quantity, amount, result40); }, 1,
          [&] { AllocatePlain(plain160, quantity, amount, result160); });
    }

    // T on rows at the same places of both lists (their materials differ), averaged over the places.
    SettlementSession& shortList = SessionFor(ShapeOf(1000));
    SettlementSession& longList = SessionFor(ShapeOf(100000));
    for (SettlementSession* session : {&shortList, &longList}) {
      Require(session->FetchList() && session->LoadStandard(), "the list or the standard materials");
    }
    constexpr int kPlaces = 16;
    double T1 = 0;
    double T100 = 0;
    for (int place = 0; place < kPlaces; ++place) {
      for (SettlementSession* session : {&shortList, &longList}) {
        session->StandOn(
            static_cast<int32_t>(int64_t{session->List().RecordCount()} * (2 * place + 1) / (2 * kPlaces)));
      }
      const auto [t1, t100] = BestInTurn(
          5, 50, [&] { Require(shortList.Tick() && shortList.Untick(), "CheckOMOut"); }, 50,
          [&] { Require(longList.Tick() && longList.Untick(), "CheckOMOut"); });
      T1 += t1 / kPlaces;
      T100 += t100 / kPlaces;
    }

    out << "  L(20000) " << Millis(L) << "   S(20000) " << Millis(S) << "   B(20000) " << Micros(B)
        << "   A(20000) " << Micros(A) << "\n";
    out << "  L(20000) " << Millis(LbesideP) << " beside a plain ordered scan " << Millis(P) << " of "
        << scanned.Rows() << " rows; L+S " << Millis(Road20) << " beside a set-based allocation " << Millis(W)
        << "\n";
    out << "  S(10000) " << Millis(S10) << "   S(40000) " << Millis(S40);
    if (full)
      out << "   S(160000) " << Millis(S160) << "   B(40000) " << Micros(B40) << "   B(160000) "
          << Micros(B160);
    out << "\n";
    out << "  T(1000) " << Micros(T1) << "   T(100000) " << Micros(T100)
        << "   (one tick and one untick, mean over " << kPlaces << " rows)\n";
    out << "  list of 20000 rows: " << listBytes << " bytes; its rows in SQLite: " << sqliteBytes
        << " bytes\n";

    // Each ratio from the figures measured in turn with each other.
    ratios = {{"S/L (N = 20000)", SbesideL / L, 1.0},
              {"S(40000)/S(10000)", S40 / S10, 4.5},
              {"T(100000)/T(1000)", T100 / T1, 1.5},
              {"S/B (N = 20000)", SbesideB / B, 10.0},
              {"L / plain ordered scan", LbesideP / P, 1.3},
              {"(L+S) / set-based SQL", Road20 / W, 0.6},
              {"list memory / SQLite rows", static_cast<double>(listBytes) / static_cast<double>(sqliteBytes),
               2.0}};
    if (full) {
      ratios.insert(ratios.begin() + 2, {"S(160000)/S(40000)", S160 / S40beside160, 4.5});
      out << "  for comparison, B(160000)/B(40000) = " << B160 / B40 << "\n";
    }
    // The host's whole apply of a demo database against the raw writes of its journal.
    const int32_t demoScale = full ? 200 : 20;
    const ApplyFigures apply = MeasureApplyAgainstRawWrites(BenchDirectory::Instance().Path(), demoScale,
                                                            BenchDurability(), full ? 1 : 5);
    out << "  apply of the demo at scale " << demoScale << " (" << apply.receipts << " receipts, "
        << apply.applied << " applied, " << apply.rows << " journal rows, synchronous "
        << (apply.synchronous == 2   ? "FULL"
            : apply.synchronous == 1 ? "NORMAL"
                                     : "other")
        << "): wall " << Seconds(apply.applyWall) << ", user " << Seconds(apply.applyUser) << ", system "
        << Seconds(apply.applySystem) << "\n";
    out << "  the same journal written raw: wall " << Seconds(apply.rawWall) << ", user "
        << Seconds(apply.rawUser) << ", system " << Seconds(apply.rawSystem) << "\n";
    // What SQLite alone takes for the apply's statements: no apply that asks the same takes less, so
    // against the raw writes it is the least either apply ratio can be.
    out << "  the apply's own statements run raw (" << apply.statements << " of " << apply.statementTexts
        << " texts): wall " << Seconds(apply.statementsWall) << ", user " << Seconds(apply.statementsUser)
        << ", system " << Seconds(apply.statementsSystem) << "; against the raw writes: wall "
        << Times(apply.statementsWall / apply.rawWall) << ", user "
        << Times(apply.statementsUser / std::max(apply.rawUser, 1e-6)) << "\n";
    ratios.push_back({"apply / raw writes (wall)", apply.applyWall / apply.rawWall, 1.5});
    ratios.push_back({"apply / raw writes (user)", apply.applyUser / std::max(apply.rawUser, 1e-6), 3.0});

    // K appliers against one, in wall time (a third of one job's for K = 4 is 3x), where this process
    // may run on a core for each job: with fewer the figure would say how many cores it has.
    const int cores = UsableCores();
    constexpr int32_t kAppliersScale = 20;
    double fileOneJob = 0;
    const auto showAppliers = [&](const char* engine, int32_t scale, const AppliersFigures& a) {
      out << "  apply of the demo at scale " << scale << " on " << engine << " (" << a.receipts
          << " receipts, " << a.applied << " applied): one job " << Seconds(a.one);
      for (const auto& [k, wall] : a.byJobs) out << ", " << k << " jobs " << Seconds(wall);
      out << "\n";
    };
    if (cores >= 4) {
      std::vector<int> jobs{4};
      if (cores >= 8) jobs.push_back(8);
      AppliersFigures a = MeasureAppliersOnFile(BenchDirectory::Instance().Path(), kAppliersScale, jobs, 3);
      showAppliers("SQLite", kAppliersScale, a);
      fileOneJob = a.one;
      ratios.push_back({"4 appliers / one, SQLite", a.byJobs[4] / a.one, 1.0 / 3});
    } else {
      out << "  K appliers: not measured on " << cores << " cores\n";
    }

    // The same list and spreading on the PostgreSQL server, measured in turn with the file.
    if (!BenchServerUri().empty()) {
      SettlementSession& server = ServerSessionFor(ShapeOf(kRows));
      SettlementSession& serverFetching = ServerSessionFor(ShapeOf(kRows), 1);
      FetchAndSpread(server);
      const auto [Lfile, Lserver] = BestInTurn(7, 1, Fetch, 1, [&] {
        Require(serverFetching.FetchList(), "GetOMOutListForSettle on the server");
      });
      const auto [Sfile, Sserver] = BestInTurn(
          7, 1, Spread, 1, [&] { Require(server.Spread(), "SpreadUsedMaterialsForOMIn on the server"); });
      out << "  on PostgreSQL: L(20000) " << Millis(Lserver) << " (SQLite " << Millis(Lfile)
          << ")   S(20000) " << Millis(Sserver) << " (SQLite " << Millis(Sfile) << ")\n";
      ratios.push_back({"L PostgreSQL / L SQLite", Lserver / Lfile, 2.0});
      ratios.push_back({"S PostgreSQL / S SQLite", Sserver / Sfile, 1.5});
      // One job on the server against one on the file, its round trips, and the floor of its writes.
      const ServerApplyFigures sa = MeasureServerApplyAndFloor(kAppliersScale);
      const double trips = static_cast<double>(sa.roundTrips) / static_cast<double>(sa.applied);
      out << "  one job on PostgreSQL at scale " << kAppliersScale << " (" << sa.receipts << " receipts, "
          << sa.applied << " applied): " << Seconds(sa.apply) << ", " << sa.roundTrips << " round trips ("
          << trips << " per applied receipt); the same journal at one round trip a receipt "
          << Seconds(sa.floor) << "\n";
      if (fileOneJob > 0) ratios.push_back({"apply PostgreSQL / SQLite", sa.apply / fileOneJob, 1.5});
      ratios.push_back({"round trips / applied receipt", trips, 6});
      ratios.push_back({"apply / floor, PostgreSQL", sa.apply / sa.floor, 2});
      if (cores >= 8) {
        // A run's fixed costs (its connections, the dealing) weigh at scale 20; --full measures at 200.
        const int32_t scale = full ? 200 : kAppliersScale;
        AppliersFigures a = MeasureAppliersOnServer(scale, {8}, 2);
        showAppliers("PostgreSQL", scale, a);
        ratios.push_back({"8 appliers / one, PostgreSQL", a.byJobs[8] / a.one, 1.0 / 5});
        // The most 8 jobs can give on this machine: 8 one-job applies that share nothing, at once.
        const double separate = MeasureSeparateAppliersOnServer(scale, 8, 2);
        out << "  8 one-job applies at once on PostgreSQL, each of a demo of its own: " << Seconds(separate)
            << " each; so 8 jobs go at most " << Times(8 * a.one / separate)
            << " times one job here, and went " << Times(a.one / a.byJobs[8]) << "\n";
      }
    }
    // The month-end reports against the plain SQL of their answers (ReportRatios.h).
    for (const ReportRatio& r :
         MeasureReportRatios(out, BenchDirectory::Instance().Path(), ReportScale(full)))
      ratios.push_back({r.name, r.value, r.target});
    const std::chrono::duration<double> took = Clock::now() - begin;
    char line[160];
    std::snprintf(line, sizeof line, "  measured in %.1f s\n", took.count());
    out << line;
  } catch (const std::exception& e) {
    out << "the benchmark run failed: " << e.what() << "\n";
    return 2;
  }

  int failed = 0;
  char line[160];
  std::snprintf(line, sizeof line, "%-28s %8s %8s %10s\n", "ratio", "value", "target", "fails over");
  out << line;
  for (const Ratio& r : ratios) {
    const char* verdict = r.value <= r.target       ? "meets its target"
                          : r.value <= 3 * r.target ? "over its target, within 3x"
                                                    : "FAILS: over 3x its target";
    if (r.value > 3 * r.target) ++failed;
    std::snprintf(line, sizeof line, "%-28s %8.3f %8.2f %10.2f  %s\n", r.name.c_str(), r.value, r.target,
                  3 * r.target, verdict);
    out << line;
  }
  return failed == 0 ? 0 : 1;
}

}  // namespace tarnwick::bench
