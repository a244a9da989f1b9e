// The benchmarks of a settlement run on the generated vendor (M = 200 materials, N open issue rows, by
// BOM and by inventory, settlement mode): L fetch the list, S spread it, T one tick and one untick, A
// AllowSettle, B the plain greedy allocation, and the list's memory against its rows in SQLite.
#include <benchmark/benchmark.h>

#include <chrono>
#include <exception>

#include "bench/AllocationCounter.h"
#include "bench/ListMemory.h"
#include "bench/PlainAllocation.h"
#include "bench/Sessions.h"
#include "frame/NumberFormat.h"

namespace tarnwick::bench {
namespace {

constexpr int32_t kMaterials = 200;

BenchShape SpecOf(const benchmark::State& state) {
  BenchShape shape;
  shape.materials = kMaterials;
  shape.rows = static_cast<int32_t>(state.range(0));
  return shape;
}

void SetRows(benchmark::State& state) {
  state.counters["rows"] = static_cast<double>(state.range(0));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// L(N): GetOMOutListForSettle: the list statement on SQLite and reading its rows into the recordset.
void BM_ListFetch(benchmark::State& state) {
  try {
    SettlementSession& session = SessionFor(SpecOf(state));
    for (auto _ : state) {
      if (!session.FetchList()) state.SkipWithError("GetOMOutListForSettle failed");
    }
    SetRows(state);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

// S(N): SpreadUsedMaterialsForOMIn over a list read before; each spread resets the list itself.
void BM_Spread(benchmark::State& state) {
  try {
    SettlementSession& session = SessionFor(SpecOf(state));
    FetchAndSpread(session);  // also fills the attach mode's inventory cache, as a first receipt would
    const uint64_t allocations = AllocationCount();
    for (auto _ : state) {
      if (!session.Spread()) state.SkipWithError("SpreadUsedMaterialsForOMIn failed");
    }
    SetRows(state);
    state.counters["allocs_per_row"] = static_cast<double>(AllocationCount() - allocations) /
                                       static_cast<double>(state.iterations() * state.range(0));
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

// S(N) after the host has once shown the ticked rows alone (a filter on bselected, which gives the list an
// index on that column that every tick of the spreading then keeps up to date).
void BM_SpreadAfterTickedView(benchmark::State& state) {
  try {
    SettlementSession& session = SessionFor(SpecOf(state), 2);
    FetchAndSpread(session);
    session.List().SetFilter("bselected=1");
    session.List().SetFilter("");
    for (auto _ : state) {
      if (!session.Spread()) state.SkipWithError("SpreadUsedMaterialsForOMIn failed");
    }
    SetRows(state);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

// T(N): one tick and one untick of a row of an unfiltered list of N rows. The row changes every 256
// pairs, going round 16 rows spread over the list, so that T does not hang on one row's material (a
// material with a configured free item searches with a longer expression); moving to the row is not timed.
void BM_TickUntick(benchmark::State& state) {
  try {
    SettlementSession& session = SessionFor(SpecOf(state));
    if (!session.FetchList() || !session.LoadStandard()) state.SkipWithError("list or standard failed");
    const int64_t rows = session.List().RecordCount();
    constexpr int64_t kPlaces = 16;
    session.StandOn(0);
    if (!session.Tick() || !session.Untick()) state.SkipWithError("CheckOMOut failed");
    const uint64_t allocations = AllocationCount();
    int64_t pairs = 0;
    for (auto _ : state) {
      if (pairs % 256 == 0) {
        const int64_t place = (pairs / 256) % kPlaces;
        session.StandOn(static_cast<int32_t>(rows * (2 * place + 1) / (2 * kPlaces)));
      }
      ++pairs;
      const auto start = std::chrono::steady_clock::now();
      if (!session.Tick() || !session.Untick()) state.SkipWithError("CheckOMOut failed");
      state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["rows"] = static_cast<double>(state.range(0));
    state.counters["allocs_per_pair"] =
        static_cast<double>(AllocationCount() - allocations) / static_cast<double>(state.iterations());
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

// A(N): AllowSettle after spreading (every item falls short of its standard and records an entry).
void BM_AllowSettle(benchmark::State& state) {
  try {
    SettlementSession& session = SessionFor(SpecOf(state));
    FetchAndSpread(session);
    for (auto _ : state) {
      if (!session.Allow()) state.SkipWithError("AllowSettle failed");
    }
    state.counters["rows"] = static_cast<double>(state.range(0));
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

// B(N): the same allocation on plain arrays.
void BM_PlainAllocation(benchmark::State& state) {
  try {
    SettlementSession& session = SessionFor(SpecOf(state));
    FetchAndSpread(session);
    const PlainList list = PlainListOf(session.List(), session.Materials(), 2);
    const frame::NumberFormat quantity = frame::NumberFormat::WithDecimals(2);
    const frame::NumberFormat amount = frame::NumberFormat::WithDecimals(2);
    PlainResult result;
    for (auto _ : state) {
      AllocatePlain(list, quantity, amount, result);
      benchmark::DoNotOptimize(result.fee);
    }
    SetRows(state);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

// The list's memory (ApproximateBytes, after a spread, with its index) against its rows in SQLite.
void BM_ListMemory(benchmark::State& state) {
  try {
    SettlementSession& session = SessionFor(SpecOf(state));
    FetchAndSpread(session);
    size_t listBytes = 0;
    size_t sqliteBytes = 0;
    for (auto _ : state) {
      listBytes = session.ListBytes();
      sqliteBytes = SqliteBytesOfRows(session.Database(), ListAutoIds(session.List()),
                                      BenchDirectory::Instance().Path() / "rows.db");
    }
    state.counters["list_bytes"] = static_cast<double>(listBytes);
    state.counters["sqlite_bytes"] = static_cast<double>(sqliteBytes);
    state.counters["list_per_row"] = static_cast<double>(listBytes) / static_cast<double>(state.range(0));
    state.counters["ratio"] = static_cast<double>(listBytes) / static_cast<double>(sqliteBytes);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int64_t n : {10000, 20000, 40000, 80000, 160000}) b->Arg(n);
}

BENCHMARK(BM_ListFetch)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Spread)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpreadAfterTickedView)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TickUntick)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AllowSettle)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainAllocation)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListMemory)->Apply(Sizes)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarnwick::bench
