#!/usr/bin/env bash
# Formats the tree: Prettier for the interface, its tests and the benchmarks' TypeScript,
# clang-format for the native tree. With --check it changes nothing and fails when a file
# is not formatted.
set -uo pipefail
source "$(dirname "$0")/env.sh"
cd "$KORVEL_ROOT"

check=0
[ "${1:-}" = "--check" ] && check=1

native=$(git ls-files '*.cxx' '*.hxx')
status=0
if [ $check = 1 ]; then
  (cd web && npx prettier --config .prettierrc --check --log-level warn . ../tests ../bench) || status=1
  clang-format --dry-run --Werror $native || status=1
  [ $status = 0 ] && echo "formatting: every file is formatted"
else
  (cd web && npx prettier --config .prettierrc --write --log-level warn . ../tests ../bench) || status=1
  clang-format -i $native || status=1
fi
exit $status
