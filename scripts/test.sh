#!/usr/bin/env bash
# Runs every test: native unit and integration tests (CTest), the interface's tests (Vitest)
# and the end-to-end tests of the real window (Vitest driving WebKitWebDriver under Xvfb).
# Sets up the machine first when needed.
set -uo pipefail
source "$(dirname "$0")/env.sh"
cd "$KORVEL_ROOT"
bash scripts/setup.sh || exit 1
# again: on a fresh machine set-up has only now installed Node.js 22 into .tools
source "$(dirname "$0")/env.sh"
bash scripts/build.sh || exit 1

failed=()
logs=$(mktemp -d /tmp/test-logs-XXXXXX)
# Runs one suite, keeps its output for the failure summary at the end.
suite() {
  local name=$1
  shift
  echo "== $name"
  "$@" 2>&1 | tee "$logs/$name.log"
  [ "${PIPESTATUS[0]}" -eq 0 ] || failed+=("$name")
}

suite formatting bash scripts/format.sh --check
suite lint bash -c 'cd web && npm run --silent lint'
suite native timeout 1200 ctest --test-dir build --output-on-failure --parallel "$(nproc)" --timeout 600
suite imports bash -c 'cd web && npx svelte-kit sync && npm run --silent check:imports'
suite types bash -c 'cd web && npx svelte-check --tsconfig ./tsconfig.json --threshold error --output machine | tail -3; exit "${PIPESTATUS[0]}"'
suite interface bash -c 'cd web && timeout 900 npx vitest run'
ln -sfn ../../web/node_modules tests/e2e/node_modules
suite end-to-end bash -c 'cd tests/e2e && timeout 1800 npx vitest run'
# The SMB proxy needs a home-network address, and the welcome page's network search and the
# sync between two installations send multicast: each runs in a network namespace of its own.
suite smb-end-to-end timeout 1500 bash tests/e2e/ingest/run-smb-e2e.sh
suite welcome-end-to-end timeout 1500 bash tests/e2e/pages/run-welcome-netns.sh
suite sync-end-to-end timeout 900 bash tests/e2e/sync/run-sync-netns.sh

if [ ${#failed[@]} -gt 0 ]; then
  # The names of what failed, last, where a short tail of the output still shows them.
  for name in "${failed[@]}"; do
    echo "== failed in $name:"
    plain=$(sed 's/\x1b\[[0-9;]*m//g' "$logs/$name.log")
    names=$(grep -E '^ *(FAIL|×) |\((Failed|Timeout|SEGFAULT|Subprocess aborted|Exception)\)' <<<"$plain" | sort -u)
    # a suite without test names (formatting, lint, types) shows its last lines
    [ -n "$names" ] || names=$(tail -6 <<<"$plain")
    head -8 <<<"$names" | cut -c1-200
  done
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all test suites passed"
