#!/usr/bin/env bash
# Sets everything up, then builds and runs the whole test suite (CTest over GoogleTest).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bootstrap.sh"
cd "$BUILD_DIR"
ctest --output-on-failure -j "$JOBS" "$@"
