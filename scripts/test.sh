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
# no network namespace. The clean-up check (that nothing of a suite outlives it on any way it can
# end) spends its minute mostly waiting; its processes carry its own names, and it looks for
# namespaces left behind in a folder of its own, not among those the suites beside it make.
(cd web && npx svelte-kit sync) >/dev/null 2>&1
checks=(clean-up -- env -u KORVEL_RUN_NETNS bash scripts/check-cleanup.sh
  -- formatting -- bash scripts/format.sh --check
  -- native-includes -- python3 scripts/check-includes.py
  -- lint -- bash -c 'cd web && npm run --silent lint'
  -- imports -- bash -c 'cd web && npx svelte-kit sync && npm run --silent check:imports'
  -- types -- bash -c 'cd web && npx svelte-check --tsconfig ./tsconfig.json --threshold error --output machine | tail -3; exit "${PIPESTATUS[0]}"')
# The native tests and the interface's tests each run in a network namespace of their own: the
# home-network addresses their peers' namespaces put on the host side of a veth pair would
# otherwise come and go under the window tests (which decide once whether they are online), and
# each other's. The window tests run one window at a time, mostly waiting on it, and name each
# test as it ends: a long file is not taken for silence.
native=(native -- bash -c 'source scripts/namespace.sh && own_namespace "korvel-native-$$" || exit 1
  ip netns exec "$ns" ctest --test-dir build --output-on-failure --parallel "$(nproc)" --timeout 600
  status=$?
  exit "$status"')
interface=(interface -- bash -c 'source scripts/namespace.sh && own_namespace "korvel-interface-$$" || exit 1
  cd web && ip netns exec "$ns" npx vitest run
  status=$?
  exit "$status"')
ln -sfn ../../web/node_modules tests/e2e/node_modules
# The window tests run in two halves side by side, each one window at a time, mostly waiting on
# it, and each in a network namespace of its own that stands in for a home network (so the SMB
# tests, which need a home-network address for the proxy, run among them): the peers one half's
# tests start put their addresses on its side of a veth pair, out of the other's sight. Each names
# every test as it ends: a long file is not taken for silence.
windows1=(end-to-end-1 -- bash -c 'source scripts/namespace.sh && home_namespace "korvel-windows-1-$$" || exit 1
  cd tests/e2e && ip netns exec "$ns" npx vitest run --shard=1/2 --reporter=verbose')
windows2=(end-to-end-2 -- bash -c 'source scripts/namespace.sh && home_namespace "korvel-windows-2-$$" || exit 1
  cd tests/e2e && ip netns exec "$ns" npx vitest run --shard=2/2 --reporter=verbose')
# The welcome page's network search and the sync between two installations send multicast, and
# change their namespace's routes: each runs in a network namespace of its own.
welcome=(welcome-end-to-end -- bash tests/e2e/pages/run-welcome-netns.sh --reporter=verbose)
sync=(sync-end-to-end -- bash tests/e2e/sync/run-sync-netns.sh --reporter=verbose)
# With cores to spare all of them run side by side, bound by the window tests; on fewer cores
# the checks go first, then each suite alone.
if [ "$(nproc)" -ge 4 ]; then
  together "${checks[@]}" -- "${native[@]}" -- "${interface[@]}" -- "${windows1[@]}" -- "${windows2[@]}" \
    -- "${welcome[@]}" -- "${sync[@]}"
else
  together "${checks[@]}"
  for group in native interface windows1 windows2 welcome sync; do
    declare -n one=$group
    suite "${one[0]}" "${one[@]:2}"
    unset -n one
  done
fi

summary
