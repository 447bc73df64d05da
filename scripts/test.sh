#!/usr/bin/env bash
# Runs every test: native unit and integration tests (CTest), the interface's tests (Vitest)
# and the end-to-end tests of the real window (Vitest driving WebKitWebDriver under Xvfb).
# Sets up the machine first when needed.
set -uo pipefail
started=$(date +%s)
source "$(dirname "$0")/env.sh"
cd "$KORVEL_ROOT"
bash scripts/setup.sh || exit 1
# again: on a fresh machine set-up has only now installed Node.js 22 into .tools
source "$(dirname "$0")/env.sh"
bash scripts/build.sh || exit 1

# Bounds that catch hangs, never slowness: a suite that prints nothing for SILENCE seconds is
# hung, and the whole run stops at CEILING seconds after its start (inside CI's 90 minutes).
# Each test runner bounds its own tests more tightly than this.
SILENCE=${KORVEL_TEST_SILENCE:-900}
CEILING=${KORVEL_TEST_CEILING:-4800}

failed=()
logs=$(mktemp -d /tmp/test-logs-XXXXXX)
# A suite runs in a session of its own, out of reach of the terminal's signals: pass them on.
running=""
trap '[ -n "$running" ] && kill -TERM -- "-$running" 2>/dev/null; exit 130' INT TERM
# Runs one suite in a process group of its own, shows its output as it comes and keeps it for
# the failure summary at the end.
suite() {
  local name=$1
  shift
  local log="$logs/$name.log"
  echo "== $name"
  : >"$log"
  if [ $(($(date +%s) - started)) -ge "$CEILING" ]; then
    echo "== $name not run: the run reached its ceiling of ${CEILING}s" | tee "$log"
    failed+=("$name")
    return
  fi
  setsid "$@" >"$log" 2>&1 </dev/null &
  local pid=$!
  running=$pid
  tail -n +1 -f --pid="$pid" "$log" &
  local shown=$!
  local why=""
  while kill -0 "$pid" 2>/dev/null; do
    sleep 5
    local now quiet
    now=$(date +%s)
    quiet=$((now - $(stat -c %Y "$log")))
    if [ "$quiet" -ge "$SILENCE" ]; then
      why="printed nothing for ${quiet}s: ended as hung"
    elif [ $((now - started)) -ge "$CEILING" ]; then
      why="still running when the run reached its ceiling of ${CEILING}s: ended"
    else
      continue
    fi
    kill -TERM -- "-$pid" 2>/dev/null
    for _ in 1 2 3 4 5 6; do kill -0 "$pid" 2>/dev/null || break; sleep 5; done
    kill -KILL -- "-$pid" 2>/dev/null
    break
  done
  wait "$pid"
  local status=$?
  running=""
  wait "$shown"
  if [ -n "$why" ]; then
    echo "== $name $why" | tee -a "$log"
    status=1
  fi
  [ "$status" -eq 0 ] || failed+=("$name")
}

suite formatting bash scripts/format.sh --check
suite native-includes python3 scripts/check-includes.py
suite lint bash -c 'cd web && npm run --silent lint'
suite native ctest --test-dir build --output-on-failure --parallel "$(nproc)" --timeout 600
suite imports bash -c 'cd web && npx svelte-kit sync && npm run --silent check:imports'
suite types bash -c 'cd web && npx svelte-check --tsconfig ./tsconfig.json --threshold error --output machine | tail -3; exit "${PIPESTATUS[0]}"'
suite interface bash -c 'cd web && npx vitest run'
ln -sfn ../../web/node_modules tests/e2e/node_modules
# The window tests name each test as it ends: a long file is not taken for silence.
suite end-to-end bash -c 'cd tests/e2e && npx vitest run --reporter=verbose'
# The SMB proxy needs a home-network address, and the welcome page's network search and the
# sync between two installations send multicast: each runs in a network namespace of its own.
suite smb-end-to-end bash tests/e2e/ingest/run-smb-e2e.sh --reporter=verbose
suite welcome-end-to-end bash tests/e2e/pages/run-welcome-netns.sh --reporter=verbose
suite sync-end-to-end bash tests/e2e/sync/run-sync-netns.sh --reporter=verbose

echo "== test run took $(($(date +%s) - started))s"
if [ ${#failed[@]} -gt 0 ]; then
  # The names of what failed, last, where a short tail of the output still shows them.
  for name in "${failed[@]}"; do
    echo "== failed in $name:"
    plain=$(sed 's/\x1b\[[0-9;]*m//g' "$logs/$name.log")
    names=$(grep -E '^ *(FAIL|×) |\((Failed|Timeout|SEGFAULT|Subprocess aborted|Exception)\)|ended as hung|ceiling' <<<"$plain" | sort -u)
    # a suite without test names (formatting, lint, types) shows its last lines
    [ -n "$names" ] || names=$(tail -6 <<<"$plain")
    head -8 <<<"$names" | cut -c1-200
  done
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all test suites passed"
