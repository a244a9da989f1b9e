// MonthEnd: a month of a mid-size company applied with several jobs, on the file and on the server.
//
// The demo at the scale (4600 by default: about 101,000 receipts and 1.86 million issue rows) is made
// once per engine: an SQLite file in the bench directory, a schema of its own on the server of
// TARNWICK_BENCH_PG_URI when one is named. Then every receipt is applied with `jobs` jobs
// (host::ParallelRun, as `tarnwick settle DB --apply --jobs K` runs it), timed; the two runs must leave
// the same journal, else std::runtime_error. Prints the figures; the run takes minutes.
// Thread-safety: one thread (the jobs' threads are the run's own).
#pragma once

#include <cstdint>
#include <ostream>

namespace tarnwick::bench {

int RunMonthEnd(std::ostream& out, int32_t scale, int jobs);

}  // namespace tarnwick::bench
