#!/usr/bin/env bash
# Checks that every C and C++ source of the project is formatted as .clang-format says; names each file
# that is not and exits 1. `scripts/check-format.sh --fix` formats them in place instead.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
CLANG_FORMAT="${CLANG_FORMAT:-clang-format}"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c')
else
  mapfile -t files < <(find . -path ./build\* -prune -o -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print)
fi
if [[ "${1:-}" == --fix ]]; then
  "$CLANG_FORMAT" -i "${files[@]}"
  exit 0
fi
# One run over every file; each place that differs is reported as FILE:LINE:COL: error: ...
if ! report=$("$CLANG_FORMAT" --dry-run --Werror "${files[@]}" 2>&1); then
  printf 'not formatted as .clang-format says (scripts/check-format.sh --fix):\n' >&2
  printf '%s\n' "$report" | grep -oE '^[^:]+:[0-9]+:[0-9]+: error' | cut -d: -f1 | sort -u | sed 's/^/  /' >&2
  exit 1
fi
echo "check-format.sh: ${#files[@]} files formatted as .clang-format says"
