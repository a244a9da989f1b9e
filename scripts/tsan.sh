#!/usr/bin/env bash
# Builds the concurrent parts' tests (the host's runs and jobs, the workbench's server and sessions,
# the automation server) with ThreadSanitizer into $TSAN_BUILD_DIR (default build-tsan/) and runs them
# against a throwaway PostgreSQL cluster (scripts/pg-cluster.sh), stopped and removed at the end, also on
# failure. Any data race or lock-order report fails the run.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${TSAN_BUILD_DIR:-$ROOT/build-tsan}"
JOBS="${JOBS:-$(nproc)}"
if ((JOBS > 8)); then JOBS=8; fi
TARGETS=(tests_host tests_workbench tests_server)

export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"

cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_THREAD_SANITIZE=ON \
  -DTARNWICK_BUILD_BENCH=OFF ${CMAKE_ARGS:-} >&2
cmake --build "$BUILD_DIR" -j "$JOBS" --target "${TARGETS[@]}" >&2

cluster="$BUILD_DIR/tsan-pg-cluster"
trap 'bash "$ROOT/scripts/pg-cluster.sh" stop "$cluster" >&2' EXIT
bash "$ROOT/scripts/pg-cluster.sh" start "$cluster" >&2
export TARNWICK_PG_DIR="$cluster" TARNWICK_LOG=off

failed=0
for target in "${TARGETS[@]}"; do
  exe=$(find "$BUILD_DIR" -type f -name "$target" -perm -u+x | head -n 1)
  echo "== $target under ThreadSanitizer" >&2
  if ! (cd "$(dirname "$exe")" && timeout 900 "$exe" --gtest_brief=1); then failed=1; fi
done
if ((failed)); then
  echo "tsan.sh: FAILED: a test failed or ThreadSanitizer reported (see above)" >&2
  exit 1
fi
echo "tsan.sh: the host, workbench and server tests are clean under ThreadSanitizer"
