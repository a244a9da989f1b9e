#!/usr/bin/env bash
# Sets everything up, builds the benchmarks and runs them: L, S, T, A, B and the list's memory of a
# settlement run on a generated vendor (see docs/performance.md), and L and S on the same rows in a
# throwaway PostgreSQL cluster (scripts/pg-cluster.sh, stopped at the end) unless TARNWICK_BENCH_PG_URI
# already names a server database, or is set to "none" to leave the server out. Arguments go to
# tarnwick_bench: --ratios for the short mode that CI runs, or Google Benchmark's own
# (--benchmark_filter=BM_Spread, ...).
set -euo pipefail
BUILD_TARGETS=tarnwick_bench source "$(dirname "${BASH_SOURCE[0]}")/bootstrap.sh"
if [[ -z "${TARNWICK_BENCH_PG_URI:-}" ]]; then
  cluster="$BUILD_DIR/bench-pg-cluster"
  trap 'bash "$ROOT/scripts/pg-cluster.sh" stop "$cluster" >&2' EXIT
  bash "$ROOT/scripts/pg-cluster.sh" start "$cluster" >&2
  export TARNWICK_BENCH_PG_URI="$(cat "$cluster/uri")"
elif [[ "$TARNWICK_BENCH_PG_URI" == none ]]; then
  unset TARNWICK_BENCH_PG_URI
fi
"$BUILD_DIR/bench/tarnwick_bench" "$@"
