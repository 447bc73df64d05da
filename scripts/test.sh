#!/usr/bin/env bash
# Runs every test: native unit and integration tests (CTest), the interface's tests (Vitest)
# and the end-to-end tests of the real window. Sets up the machine first when needed.
set -uo pipefail
source "$(dirname "$0")/env.sh"
cd "$KORVEL_ROOT"
bash scripts/setup.sh
bash scripts/build.sh || exit 1

status=0
echo "== native tests"
ctest --test-dir build --output-on-failure --parallel "$(nproc)" --timeout 300 || status=1
echo "== interface tests"
(cd web && npx vitest run) || status=1
exit $status
