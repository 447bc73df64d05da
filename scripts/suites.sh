# Sourced by scripts/test.sh and scripts/check-cleanup.sh: runs test suites one after another
# under bounds that catch hangs, never slowness, and leaves nothing of them behind.
#   own_netns_folder "$0" "$@"   first thing in the script: runs it again in a /run/netns of its own
#   suite NAME COMMAND [ARG...]  runs one suite
#   together NAME -- COMMAND [ARG...] [-- NAME -- COMMAND ...]
#                                runs suites side by side (only checks that share nothing: no
#                                files written, ports, network namespaces or windows)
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
nap=""
trap '[ -n "$nap" ] && kill "$nap" 2>/dev/null
  for pid in $running; do kill -TERM "$pid" 2>/dev/null; done
  [ -n "$running" ] && wait $running
  exit 130' INT TERM

# Waits POLL seconds, or less when one of the given processes ends first.
watch_for() {
  sleep "$POLL" &
  nap=$!
  wait -n "$@" "$nap" 2>/dev/null
  kill "$nap" 2>/dev/null
  wait "$nap" 2>/dev/null
  nap=""
}

# Whether a suite's reaper still runs. Its status file says it ended even once its pid, freed,
# names another process (pids wrap around within a run on a busy machine).
suite_running() {
  [ ! -s "$2" ] && kill -0 "$1" 2>/dev/null
}

# Sets the caller's `status` to a suite's status as its reaper wrote it (see reap.py), or where it
# wrote none (ended by KILL) to what `wait` says. The reaper has ended by then, its file whole.
reaped_status() {
  local pid=$1 file=$2
  wait "$pid" 2>/dev/null
  status=$?
  if [ -s "$file" ]; then status=$(<"$file"); fi
}

# Why a running suite must end now, if it must: its log was silent too long, or the run reached
# its ceiling.
bound_broken() {
  local log=$1 now quiet
  now=$(date +%s)
  quiet=$((now - $(stat -c %Y "$log")))
  if [ "$quiet" -ge "$SILENCE" ]; then
    echo "printed nothing for ${quiet}s: ended as hung"
  elif [ $((now - started)) -ge "$CEILING" ]; then
    echo "still running when the run reached its ceiling of ${CEILING}s: ended"
  fi
}

# Ends a suite's reaper, which ends the suite's session, then whatever else of it still runs.
end_suite() {
  kill -TERM "$1" 2>/dev/null
  for _ in $(seq 120); do kill -0 "$1" 2>/dev/null || break; sleep 1; done
  kill -KILL "$1" 2>/dev/null
}

# Names and removes the network namespaces left in the run's own folder; fails when there were any.
netns_left() {
  [ "${KORVEL_RUN_NETNS:-}" = own ] || return 0
  local left
  left=$(ip netns list 2>/dev/null | awk '{print $1}' | tr '\n' ' ')
  [ -n "$left" ] || return 0
  for n in $left; do ip netns del "$n" 2>/dev/null; done
  echo "$left"
  return 1
}

# Whether the run has reached its ceiling before a suite starts (then the suite is not run).
at_ceiling() {
  local name=$1 log=$2
  [ $(($(date +%s) - started)) -ge "$CEILING" ] || return 1
  echo "== $name not run: the run reached its ceiling of ${CEILING}s" | tee "$log"
  failed+=("$name")
}

# Runs one suite, shows its output as it comes and keeps it for the failure summary at the end.
# A suite that leaves processes or network namespaces behind after it ended on its own fails.
suite() {
  local name=$1
  shift
  [ -n "$logs" ] || logs=$(mktemp -d /tmp/test-logs-XXXXXX)
  local log="$logs/$name.log" begun
  begun=$(date +%s)
  echo "== $name"
  : >"$log"
  at_ceiling "$name" "$log" && return
  KORVEL_SUITE_STATUS="$log.status" python3 "$suites_folder/reap.py" "$name" "$$" "$@" >"$log" 2>&1 </dev/null &
  local pid=$!
  running=$pid
  tail -n +1 -s 0.2 -f --pid="$pid" "$log" &
  local shown=$!
  local why=""
  while suite_running "$pid" "$log.status"; do
    watch_for "$pid"
    suite_running "$pid" "$log.status" || break
    why=$(bound_broken "$log")
    [ -z "$why" ] || {
      end_suite "$pid"
      break
    }
  done
  local status
  reaped_status "$pid" "$log.status"
  running=""
  wait "$shown"
  if [ -n "$why" ]; then
    echo "== $name $why" | tee -a "$log"
    status=1
  fi
  local left
  if ! left=$(netns_left) && [ -z "$why" ]; then
    echo "== $name left network namespaces behind: $left" | tee -a "$log"
    status=1
  fi
  [ "$status" -eq 0 ] || failed+=("$name")
  echo "== $name took $(($(date +%s) - begun))s"
}

# Runs suites side by side, each under the same bounds as one run alone; shows each one's output
# whole once it ended, in the order given. What they leave behind is looked for after the last.
together() {
  [ -n "$logs" ] || logs=$(mktemp -d /tmp/test-logs-XXXXXX)
  local names=() pids=() begun name
  begun=$(date +%s)
  while [ $# -gt 0 ]; do
    name=$1
    shift 2 # the name and the "--" after it
    local command=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
      command+=("$1")
      shift
    done
    [ $# -eq 0 ] || shift
    : >"$logs/$name.log"
    if at_ceiling "$name" "$logs/$name.log"; then
      continue
    fi
    KORVEL_SUITE_STATUS="$logs/$name.log.status" python3 "$suites_folder/reap.py" "$name" "$$" "${command[@]}" \
      >"$logs/$name.log" 2>&1 </dev/null &
    names+=("$name")
    pids+=($!)
  done
  echo "== side by side: ${names[*]}"
  running="${pids[*]}"
  local whys=() i live
  while true; do
    live=()
    for i in "${!pids[@]}"; do
      suite_running "${pids[$i]}" "$logs/${names[$i]}.log.status" && live+=("${pids[$i]}")
    done
    [ ${#live[@]} -gt 0 ] || break
    watch_for "${live[@]}"
    for i in "${!pids[@]}"; do
      suite_running "${pids[$i]}" "$logs/${names[$i]}.log.status" && [ -z "${whys[$i]:-}" ] || continue
      whys[$i]=$(bound_broken "$logs/${names[$i]}.log")
      [ -z "${whys[$i]}" ] || end_suite "${pids[$i]}"
    done
  done
  local status left
  left=$(netns_left) || left="${left:- }"
  for i in "${!pids[@]}"; do
    name=${names[$i]}
    reaped_status "${pids[$i]}" "$logs/$name.log.status"
    echo "== $name"
    cat "$logs/$name.log"
    if [ -n "${whys[$i]:-}" ]; then
      echo "== $name ${whys[$i]}" | tee -a "$logs/$name.log"
      status=1
    fi
    [ "$status" -eq 0 ] || failed+=("$name")
  done
  running=""
  # a namespace left after the group cannot be told to be one suite's: each of them fails
  if [ -n "$left" ]; then
    for name in "${names[@]}"; do
      echo "== $name left network namespaces behind: $left" >>"$logs/$name.log"
      [[ " ${failed[*]} " == *" $name "* ]] || failed+=("$name")
    done
    echo "== side by side: ${names[*]} left network namespaces behind: $left"
  fi
  echo "== side by side: ${names[*]} took $(($(date +%s) - begun))s"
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
