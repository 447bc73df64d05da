# Sourced by scripts/test.sh and scripts/check-cleanup.sh: runs test suites one after another
# under bounds that catch hangs, never slowness, and leaves nothing of them behind.
#   own_netns_folder "$0" "$@"   first thing in the script: runs it again in a /run/netns of its own
#   suite NAME COMMAND [ARG...]  runs one suite
#   summary                      names what failed; fails when anything did

# The run's network namespaces live in a /run/netns of its own (a mount namespace of the run, when
# run as root): the host's are out of sight, what a suite leaves there is named and removed after
# it, and whatever is left at the run's end goes with the mount namespace, however the run ends.
own_netns_folder() {
  # where no mount namespace can be made (a container without the right), the host's folder is used
  if [ "$(id -u)" = 0 ] && [ -z "${KORVEL_RUN_NETNS:-}" ] && unshare --mount true 2>/dev/null; then
    export KORVEL_RUN_NETNS=tried
    exec unshare --mount --propagation private -- bash -c \
      'mkdir -p /run/netns && mount -t tmpfs -o mode=0755 korvel-run-netns /run/netns && export KORVEL_RUN_NETNS=own
       exec bash "$@"' bash "$@"
  fi
}

# A suite that prints nothing for SILENCE seconds is hung, and the whole run stops at CEILING
# seconds after its start (inside CI's 90 minutes). Each test runner bounds its own tests more
# tightly than this.
SILENCE=${KORVEL_TEST_SILENCE:-900}
CEILING=${KORVEL_TEST_CEILING:-4800}
# how often a running suite's bounds are looked at
POLL=${KORVEL_TEST_POLL:-5}
started=${started:-$(date +%s)}
failed=()
logs=""
suites_folder="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# Each suite runs under reap.py: in a session of its own, out of reach of the terminal's signals,
# and nothing it starts outlives it. Signals to this script are passed on to it.
running=""
trap '[ -n "$running" ] && kill -TERM "$running" 2>/dev/null && wait "$running"; exit 130' INT TERM

# Runs one suite, shows its output as it comes and keeps it for the failure summary at the end.
# A suite that leaves processes or network namespaces behind after it ended on its own fails.
suite() {
  local name=$1
  shift
  [ -n "$logs" ] || logs=$(mktemp -d /tmp/test-logs-XXXXXX)
  local log="$logs/$name.log"
  echo "== $name"
  : >"$log"
  if [ $(($(date +%s) - started)) -ge "$CEILING" ]; then
    echo "== $name not run: the run reached its ceiling of ${CEILING}s" | tee "$log"
    failed+=("$name")
    return
  fi
  python3 "$suites_folder/reap.py" "$name" "$$" "$@" >"$log" 2>&1 </dev/null &
  local pid=$!
  running=$pid
  tail -n +1 -f --pid="$pid" "$log" &
  local shown=$!
  local why=""
  while kill -0 "$pid" 2>/dev/null; do
    sleep "$POLL"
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
    # the reaper ends the suite's session, then whatever else of it still runs
    kill -TERM "$pid" 2>/dev/null
    for _ in $(seq 120); do kill -0 "$pid" 2>/dev/null || break; sleep 1; done
    kill -KILL "$pid" 2>/dev/null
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
  if [ "${KORVEL_RUN_NETNS:-}" = own ]; then
    local left
    left=$(ip netns list 2>/dev/null | awk '{print $1}' | tr '\n' ' ')
    if [ -n "$left" ]; then
      [ -n "$why" ] || {
        echo "== $name left network namespaces behind: $left" | tee -a "$log"
        status=1
      }
      for n in $left; do ip netns del "$n" 2>/dev/null; done
    fi
  fi
  [ "$status" -eq 0 ] || failed+=("$name")
}

summary() {
  echo "== test run took $(($(date +%s) - started))s"
  if [ ${#failed[@]} -gt 0 ]; then
    # The names of what failed, last, where a short tail of the output still shows them.
    local name plain names
    for name in "${failed[@]}"; do
      echo "== failed in $name:"
      plain=$(sed 's/\x1b\[[0-9;]*m//g' "$logs/$name.log")
      names=$(grep -E '^ *(FAIL|×) |\((Failed|Timeout|SEGFAULT|Subprocess aborted|Exception)\)|ended as hung|ceiling|left behind|behind:' <<<"$plain" | sort -u)
      # a suite without test names (formatting, lint, types) shows its last lines
      [ -n "$names" ] || names=$(tail -6 <<<"$plain")
      head -8 <<<"$names" | cut -c1-200
    done
    echo "FAILED: ${failed[*]}"
    return 1
  fi
  echo "all test suites passed"
}
