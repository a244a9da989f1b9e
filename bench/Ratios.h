// The short mode of the benchmarks (tarnwick_bench --ratios): measures each figure once, with enough
// repetitions to be stable, prints the ratios against their targets and answers the exit code: 0 unless a
// ratio exceeds three times its target (the sign of a lost complexity class rather than of a noisy
// machine), 1 then, 2 when the run itself failed (a step reported failure, or the plain allocation
// disagreed with spreading, which would make S/B meaningless).
#pragma once

#include <ostream>

namespace tarnwick::bench {

int RunRatios(std::ostream& out);

}  // namespace tarnwick::bench
