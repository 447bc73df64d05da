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
echo "== formatting"
bash scripts/format.sh --check || failed+=(formatting)
echo "== lint"
(cd web && npm run --silent lint) || failed+=(lint)
echo "== native tests"
timeout 1200 ctest --test-dir build --output-on-failure --parallel "$(nproc)" --timeout 600 || failed+=(native)
echo "== interface import rules"
(cd web && npx svelte-kit sync && npm run --silent check:imports) || failed+=(imports)
echo "== interface types"
(cd web && npx svelte-check --tsconfig ./tsconfig.json --threshold error --output machine | tail -3) || failed+=(types)
echo "== interface tests"
(cd web && timeout 900 npx vitest run) || failed+=(interface)
echo "== end-to-end tests"
ln -sfn ../../web/node_modules tests/e2e/node_modules
(cd tests/e2e && timeout 1800 npx vitest run) || failed+=(end-to-end)
# The SMB proxy needs a home-network address, and the welcome page's network search and the
# sync between two installations send multicast: each runs in a network namespace of its own.
timeout 900 bash tests/e2e/ingest/run-smb-e2e.sh || failed+=(smb-end-to-end)
timeout 600 bash tests/e2e/pages/run-welcome-netns.sh || failed+=(welcome-end-to-end)
# Two installations, each on a network namespace of its own: one exports, the other imports.
timeout 600 bash tests/e2e/sync/run-sync-netns.sh || failed+=(sync-end-to-end)

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all test suites passed"
