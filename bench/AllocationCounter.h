// AllocationCounter: the number of allocations the process has made through the global operator new,
// which the benchmark program replaces, so that a benchmark can report how many one step makes (a tick
// should make none).
// Thread-safety: the count is atomic; the benchmarks read it on one thread.
#pragma once

#include <cstdint>

namespace tarnwick::bench {

uint64_t AllocationCount();

}  // namespace tarnwick::bench
