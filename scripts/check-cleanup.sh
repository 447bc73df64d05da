#!/usr/bin/env bash
# Checks that nothing a suite of the test command starts outlives it, on every way a suite or the
# run can end: a suite that passes or crashes and leaves a process (in a session of its own) or a
# network namespace behind fails and is cleaned up; a silent suite, a suite at the run's ceiling,
# Ctrl-C and the test command killed outright end everything, also what ignores SIGTERM.
set -uo pipefail
source "$(dirname "$0")/suites.sh"
own_netns_folder "$0" "$@"
cd "$(dirname "$0")/.."

# Every process the cases start carries this in its environment; what still carries it after a
# case is left over.
export KORVEL_CLEANUP_CHECK="check-$$"
export KORVEL_REAP_GRACE=1 KORVEL_REAP_TERM=1 KORVEL_TEST_POLL=1
problems=0
out=$(mktemp /tmp/check-cleanup-XXXXXX)

leftovers() {
  grep -lsz "^KORVEL_CLEANUP_CHECK=$KORVEL_CLEANUP_CHECK\$" /proc/[0-9]*/environ |
    grep -v "^/proc/$$/" | cut -d/ -f3 | while read -r pid; do
    # a zombie waiting for its parent has ended already
    [ "$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)" = Z ] || [ ! -e "/proc/$pid" ] || echo "$pid"
  done
}
# Waits (bounded) until none of the case's processes runs any more; says what is left.
nothing_left() {
  local case=$1
  for _ in $(seq 120); do
    [ -z "$(leftovers)" ] && return 0
    sleep 1
  done
  echo "FAIL $case: left running: $(leftovers | tr '\n' ' ')"
  for pid in $(leftovers); do kill -KILL "$pid" 2>/dev/null; done
  problems=$((problems + 1))
}
expect() {
  local case=$1 text=$2
  grep -q -- "$text" "$out" || {
    echo "FAIL $case: no '$text' in:"
    sed 's/^/    /' "$out"
    problems=$((problems + 1))
  }
}
netns_left() {
  [ "${KORVEL_RUN_NETNS:-}" = own ] && [ -n "$(ip netns list 2>/dev/null)" ] && {
    echo "FAIL $1: namespaces left: $(ip netns list)"
    problems=$((problems + 1))
  }
}
# One test command of its own: the suites given as bash scripts, under the bounds in the environment.
run() {
  local script=
  for body in "$@"; do script+="suite case bash -c $(printf %q "$body"); "; done
  bash -c "source scripts/suites.sh; $script summary" >"$out" 2>&1
}
# A process that stays: in a session of its own and deaf to SIGTERM; it marks when it is up.
up="$out.up"
stays="setsid bash -c 'trap \"\" TERM; touch $up; while :; do sleep 1; done' </dev/null >/dev/null 2>&1 &"

run "$stays echo passed"
expect "a passing suite that leaves a process" "left behind: "
expect "a passing suite that leaves a process" "FAILED: case"
nothing_left "a passing suite that leaves a process"

run "$stays kill -SEGV \$\$"
expect "a crashing suite" "left behind: "
nothing_left "a crashing suite"

if [ "${KORVEL_RUN_NETNS:-}" = own ]; then
  run "ip netns add korvel-check-$$; echo passed"
  expect "a suite that leaves a namespace" "left network namespaces behind: korvel-check-$$"
  netns_left "a suite that leaves a namespace"
fi

# each prints until its process is up, so the bound is met only after that
until_up="while [ ! -e $up ]; do echo waiting; sleep 0.5; done"
rm -f "$up"
KORVEL_TEST_SILENCE=10 run "$stays $until_up; sleep 600"
expect "a silent suite" "ended as hung"
nothing_left "a silent suite"

rm -f "$up"
KORVEL_TEST_CEILING=10 run "$stays while :; do echo busy; sleep 1; done"
expect "the run's ceiling" "reached its ceiling"
nothing_left "the run's ceiling"

# Ctrl-C (to the test command's process group, as the terminal sends it), and the test command
# killed outright: each once the suite's process is up. Job control gives the runner a process
# group of its own that does not ignore SIGINT, as in a terminal.
set -m
for how in INT KILL; do
  rm -f "$up"
  bash -c "source scripts/suites.sh; suite case bash -c $(printf %q "$stays echo started; sleep 600"); summary" \
    >"$out" 2>&1 &
  runner=$!
  for _ in $(seq 120); do [ -e "$up" ] && break; sleep 1; done
  if [ "$how" = INT ]; then kill -INT -- "-$runner"; else kill -KILL "$runner"; fi
  wait "$runner" 2>/dev/null
  nothing_left "the test command ended by SIG$how"
done
set +m

rm -f "$out" "$up"
if [ "$problems" -gt 0 ]; then
  echo "$problems clean-up checks failed"
  exit 1
fi
echo "nothing of a suite outlived it, on every way it can end"
