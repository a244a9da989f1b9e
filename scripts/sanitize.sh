#!/usr/bin/env bash
# Builds the whole project with AddressSanitizer (leak checking included) and UndefinedBehaviorSanitizer
# into $SANITIZE_BUILD_DIR (default build-asan/) and runs the whole test suite there. Any report of either
# sanitizer fails the test that caused it; the script exits non-zero when the build or a test fails.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${SANITIZE_BUILD_DIR:-$ROOT/build-asan}"
JOBS="${JOBS:-$(nproc)}"
if ((JOBS > 8)); then JOBS=8; fi

# halt_on_error makes the first report end the test process, so that ctest sees the failure.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:halt_on_error=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-}"

cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_SANITIZE=ON \
  -DTARNWICK_BUILD_BENCH=OFF ${CMAKE_ARGS:-} >&2
cmake --build "$BUILD_DIR" -j "$JOBS" >&2

cd "$BUILD_DIR"
if ctest --output-on-failure -j "$JOBS" "$@"; then
  echo "sanitize.sh: the whole test suite is clean under AddressSanitizer and UndefinedBehaviorSanitizer"
else
  echo "sanitize.sh: FAILED: a test failed or a sanitizer reported (see above)" >&2
  exit 1
fi
