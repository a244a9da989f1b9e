#!/usr/bin/env bash
# The main job: sets everything up, then settles the receipts of the embedded demo database.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bootstrap.sh"
exec "$BUILD_DIR/cli/tarnwick" demo "$@"
