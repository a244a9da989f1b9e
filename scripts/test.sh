#!/usr/bin/env bash
# Sets everything up, then builds (warnings are errors) and runs the whole test suite (CTest over
# GoogleTest, the benchmark ratios and the formatting check included), the same suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer, the concurrent parts' tests under ThreadSanitizer,
# and each fuzz target for a bounded time. Exits non-zero when any stage fails; the last line says which.
#   TARNWICK_QUICK=1    only the first stage
#   FUZZ_SECONDS=N      seconds per fuzz target (default 20)
set -euo pipefail
BOOTSTRAP_CMAKE_ARGS="-DTARNWICK_WERROR=ON"
source "$(dirname "${BASH_SOURCE[0]}")/bootstrap.sh"

echo "== tests" >&2
(cd "$BUILD_DIR" && ctest --output-on-failure -j "$JOBS" "$@")
if [[ "${TARNWICK_QUICK:-0}" == 1 ]]; then exit 0; fi

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer" >&2
bash "$ROOT/scripts/sanitize.sh"

echo "== the host, workbench and server tests under ThreadSanitizer" >&2
bash "$ROOT/scripts/tsan.sh"

echo "== fuzzing" >&2
FUZZ_SECONDS="${FUZZ_SECONDS:-20}" bash "$ROOT/scripts/fuzz.sh"

echo "test.sh: all stages passed: tests, AddressSanitizer and UndefinedBehaviorSanitizer, ThreadSanitizer, fuzzing"
