#!/usr/bin/env bash
# Runs every test: native unit and integration tests (CTest), the interface's tests (Vitest)
# and the end-to-end tests of the real window (Vitest driving WebKitWebDriver under Xvfb).
# Sets up the machine first when needed.
set -uo pipefail
source "$(dirname "$0")/suites.sh"
own_netns_folder "$0" "$@"
started=$(date +%s)
source "$(dirname "$0")/env.sh"
cd "$KORVEL_ROOT"
bash scripts/setup.sh || exit 1
# again: on a fresh machine set-up has only now installed Node.js 22 into .tools
source "$(dirname "$0")/env.sh"
bash scripts/build.sh || exit 1

# Bounds that catch hangs, never slowness; nothing of a suite outlives it (scripts/suites.sh).
# The checks of the sources read them and write nothing (the interface's generated types are
# brought up to date first, so their own sync finds nothing to write), start no server and make
# no network namespace: they run side by side. So does the clean-up check (that nothing of a
# suite outlives it on any way it can end): it spends its minute mostly waiting, and the
# processes and the namespace it makes carry its own names and are gone when it ends.
(cd web && npx svelte-kit sync) >/dev/null 2>&1
together clean-up -- bash scripts/check-cleanup.sh \
  -- formatting -- bash scripts/format.sh --check \
  -- native-includes -- python3 scripts/check-includes.py \
  -- lint -- bash -c 'cd web && npm run --silent lint' \
  -- imports -- bash -c 'cd web && npx svelte-kit sync && npm run --silent check:imports' \
  -- types -- bash -c 'cd web && npx svelte-check --tsconfig ./tsconfig.json --threshold error --output machine | tail -3; exit "${PIPESTATUS[0]}"'
suite native ctest --test-dir build --output-on-failure --parallel "$(nproc)" --timeout 600
ln -sfn ../../web/node_modules tests/e2e/node_modules
# The interface's tests run in Node alone (no window or native server), and the window tests run
# one window at a time, mostly waiting on it: with cores to spare the two run side by side. The
# interface's tests run in a network namespace of their own: the home-network addresses their
# media servers' namespaces bring would otherwise come and go under the window tests. The window
# tests name each test as it ends: a long file is not taken for silence.
interface=(interface -- bash -c 'source scripts/namespace.sh && own_namespace "korvel-interface-$$" || exit 1
  cd web && ip netns exec "$ns" npx vitest run
  status=$?
  exit "$status"')
windows=(end-to-end -- bash -c 'cd tests/e2e && npx vitest run --reporter=verbose')
if [ "$(nproc)" -ge 4 ]; then
  together "${interface[@]}" -- "${windows[@]}"
else
  suite "${interface[0]}" "${interface[@]:2}"
  suite "${windows[0]}" "${windows[@]:2}"
fi
# The SMB proxy needs a home-network address, and the welcome page's network search and the
# sync between two installations send multicast: each runs in a network namespace of its own.
suite smb-end-to-end bash tests/e2e/ingest/run-smb-e2e.sh --reporter=verbose
suite welcome-end-to-end bash tests/e2e/pages/run-welcome-netns.sh --reporter=verbose
suite sync-end-to-end bash tests/e2e/sync/run-sync-netns.sh --reporter=verbose

summary
