// tarnwick_bench: the Google Benchmark suite of a settlement run, or with --ratios (or the environment
// variable TARNWICK_BENCH_RATIOS set to 1) its short mode, which prints the ratios against their targets;
// --ratios --full adds the growth from 40,000 to 160,000 rows; --month-end [SCALE] applies the demo at
// SCALE (default 4600) with 8 jobs on the file and on the server (MonthEnd.h). --make-database PATH ROWS
// writes the generated vendor with ROWS open issue rows to PATH, for measuring the host on it.
// TARNWICK_BENCH_PG_URI names the PostgreSQL database of the server's measures; unset or "none" leaves
// them out (as scripts/bench.sh takes it), anything but a postgresql:// URI is refused (exit 2) before a
// file of that name could be made.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

#include "bench/BenchData.h"
#include "bench/MonthEnd.h"
#include "bench/Ratios.h"
#include "platform/data/DatabaseName.h"

int main(int argc, char** argv) {
  if (const char* uri = std::getenv("TARNWICK_BENCH_PG_URI"); uri != nullptr) {
    if (std::strcmp(uri, "none") == 0 || *uri == '\0') {
      unsetenv("TARNWICK_BENCH_PG_URI");
    } else if (!tarnwick::data::IsServerUri(uri)) {
      std::cerr << "tarnwick_bench: TARNWICK_BENCH_PG_URI: '" << uri
                << "' is no postgresql:// URI (none, or no value, leaves the server out)\n";
      return 2;
    }
  }
  const char* env = std::getenv("TARNWICK_BENCH_RATIOS");
  bool ratios = env != nullptr && std::strcmp(env, "1") == 0;
  bool full = false;
  if (argc == 4 && std::strcmp(argv[1], "--make-database") == 0) {
    tarnwick::bench::BenchShape shape;
    shape.rows = static_cast<int32_t>(std::strtol(argv[3], nullptr, 10));
    if (shape.rows <= 0) {
      std::cerr << "--make-database PATH ROWS: ROWS must be a positive number\n";
      return 2;
    }
    tarnwick::bench::GenerateBenchDatabase(shape, argv[2]);
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--month-end") == 0) {
    const long scale = argc >= 3 ? std::strtol(argv[2], nullptr, 10) : 4600;
    if (scale < 1 || scale > 10000) {
      std::cerr << "--month-end [SCALE]: SCALE must be 1 to 10000\n";
      return 2;
    }
    return tarnwick::bench::RunMonthEnd(std::cout, static_cast<int32_t>(scale), 8);
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--ratios") == 0) ratios = true;
    if (std::strcmp(argv[i], "--full") == 0) full = true;
  }
  if (ratios) return tarnwick::bench::RunRatios(std::cout, full);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
