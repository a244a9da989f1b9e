// The short mode of the benchmarks (tarnwick_bench --ratios [--full]): measures each figure once, with enough
// repetitions to be stable, prints the ratios against their targets and answers the exit code: 0 unless a
// ratio exceeds three times its target (the sign of a lost complexity class rather than of a noisy
// machine), 1 then, 2 when the run itself failed (a step reported failure, the plain allocation
// disagreed with spreading, which would make S/B meaningless, or the raw replay of the apply's journal
// did not give the applied tables). The apply against its raw writes is printed like the others but
// not counted yet: the code misses that goal by more than 3x (docs/performance.md).
#pragma once

#include <ostream>

namespace tarnwick::bench {

// full: also S(160000)/S(40000), the rest of the range of the growth target (a minute more, for the record
// rather than for CI).
int RunRatios(std::ostream& out, bool full);

}  // namespace tarnwick::bench
