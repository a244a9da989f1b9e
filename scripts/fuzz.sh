#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into $FUZZ_BUILD_DIR (default build-fuzz/) and runs each for
# $FUZZ_SECONDS seconds (default 30), starting from its seed corpus in fuzz/corpus/<target>/. New inputs
# go into build-fuzz/corpus/<target>/, crashing inputs into build-fuzz/artifacts/. Prints the executions
# of each target; exits non-zero when a target crashes, leaks or breaks one of its properties.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
SECONDS_PER_TARGET="${FUZZ_SECONDS:-30}"
JOBS="${JOBS:-$(nproc)}"
if ((JOBS > 8)); then JOBS=8; fi
TARGETS=(fuzz_tsql_rewrite fuzz_filter fuzz_number fuzz_select_items fuzz_report)

CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_BUILD_FUZZ=ON \
  -DTARNWICK_BUILD_TESTS=OFF -DTARNWICK_BUILD_BENCH=OFF >&2
cmake --build "$BUILD_DIR" -j "$JOBS" --target "${TARGETS[@]}" >&2

mkdir -p "$BUILD_DIR/artifacts"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
failed=()
total=0
for target in "${TARGETS[@]}"; do
  corpus="$BUILD_DIR/corpus/$target"
  mkdir -p "$corpus"
  log="$BUILD_DIR/$target.log"
  status=0
  "$BUILD_DIR/fuzz/$target" -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
    -print_final_stats=1 -artifact_prefix="$BUILD_DIR/artifacts/$target-" "$corpus" "$ROOT/fuzz/corpus/$target" \
    >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  runs=${runs:-0}
  total=$((total + runs))
  if ((status != 0)); then
    failed+=("$target")
    echo "$target: FAILED after $runs executions (exit $status); see $log" >&2
    grep -E "property broken|ERROR: |SUMMARY|runtime error|Test unit written" "$log" | head -20 >&2 || true
  else
    echo "$target: $runs executions in ${SECONDS_PER_TARGET}s, no failure"
  fi
done

if ((${#failed[@]})); then
  echo "fuzz.sh: FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz.sh: ${#TARGETS[@]} targets, $total executions, no crash"
