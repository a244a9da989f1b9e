// tarnwick_bench: the Google Benchmark suite of a settlement run, or with --ratios (or the environment
// variable TARNWICK_BENCH_RATIOS set to 1) its short mode, which prints the ratios against their targets.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

#include "bench/Ratios.h"

int main(int argc, char** argv) {
  const char* env = std::getenv("TARNWICK_BENCH_RATIOS");
  bool ratios = env != nullptr && std::strcmp(env, "1") == 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--ratios") == 0) ratios = true;
  }
  if (ratios) return tarnwick::bench::RunRatios(std::cout);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
