#!/usr/bin/env bash
# Sets everything up, builds the benchmarks and runs them: L, S, T, A, B and the list's memory of a
# settlement run on a generated vendor (see docs/performance.md). Arguments go to tarnwick_bench:
# --ratios for the short mode that CI runs, or Google Benchmark's own (--benchmark_filter=BM_Spread, ...).
set -euo pipefail
BUILD_TARGETS=tarnwick_bench source "$(dirname "${BASH_SOURCE[0]}")/bootstrap.sh"
exec "$BUILD_DIR/bench/tarnwick_bench" "$@"
