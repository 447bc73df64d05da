#!/usr/bin/env bash
# The interface suite's wall time on this checkout beside the same suite at another revision
# (BASE, main by default), both started together with the same worker count (WORKERS, 2 by
# default), so both see the same machine load; arguments go to Vitest (a few files instead of
# all of them, for instance). Prints each run's time, Vitest's own summary
# (collect, tests, environment ... summed over the workers), the ratio, the load while they ran,
# and the slowest files of this checkout with each one's time at the other revision.
set -euo pipefail
source "$(dirname "$0")/../prepare.sh"
prepare_bench
BASE=${BASE:-main}
WORKERS=${WORKERS:-2}
files=("$@")
cd "$KORVEL_ROOT"

peer=$(mktemp -d /tmp/korvel-suite-base-XXXXXX)
logs=$(mktemp -d /tmp/korvel-suite-logs-XXXXXX)
load_pid=""
cleanup() {
  [ -n "$load_pid" ] && kill "$load_pid" 2>/dev/null
  rm -rf "$peer"
}
trap cleanup EXIT
git archive "$(git rev-parse "$BASE")" | tar -x -C "$peer"
# the same installed packages; only the revision's own files differ (its test cache left out)
cp -a web/node_modules "$peer/web/"
rm -rf "$peer/web/node_modules/.vite"
# nor does this checkout's run take the durations of earlier runs, which order the files
rm -f web/node_modules/.vite/vitest/*/results.json
# Both take the generated audio fixtures from one cache (named by what made them, so either
# revision finds the same files): a tree of its own would make them again while measured.
export KORVEL_FIXTURE_CACHE="${KORVEL_FIXTURE_CACHE:-$KORVEL_ROOT/.cache/fixtures}"
(cd "$peer/web" && npx svelte-kit sync >/dev/null)

# each file's own times, from both runs (the reporter is this checkout's)
reporter="$KORVEL_ROOT/bench/interface_suite/fileTimes.ts"

# KORVEL_ROOT points each run at its own tree (the tests find their fixtures through it)
run() {
  local root=$1 name=$2 start
  start=$(date +%s)
  (cd "$root/web" && KORVEL_ROOT="$root" FILE_TIMES="$logs/$name.json" npx vitest run --maxWorkers="$WORKERS" \
    --reporter=default --reporter="$reporter" "${files[@]}" >"$logs/$name.log" 2>&1) &&
    echo "passed $(($(date +%s) - start))" >"$logs/$name.end" ||
    echo "failed $(($(date +%s) - start))" >"$logs/$name.end"
}
(while true; do cut -d' ' -f1 /proc/loadavg; sleep 30; done) >"$logs/load" &
load_pid=$!
echo "interface suite, $WORKERS workers each: this checkout ($(git rev-parse --short HEAD)) beside $BASE ($(git rev-parse --short "$BASE")); $(uptime)"
run "$KORVEL_ROOT" this &
this_pid=$!
run "$peer" base &
base_pid=$!
wait "$this_pid" "$base_pid"
for name in this base; do
  read -r how secs <"$logs/$name.end"
  echo "$name: $how, ${secs}s wall"
  sed 's/\x1b\[[0-9;]*m//g' "$logs/$name.log" | grep -E '^ +(Test Files|Tests|Duration) ' | sed 's/^/  /'
done
read -r _ this_secs <"$logs/this.end"
read -r _ base_secs <"$logs/base.end"
echo "ratio this/base: $(awk -v a="$this_secs" -v b="$base_secs" 'BEGIN {printf "%.2f", a / b}')"
echo "load while they ran (1-minute average, every 30 s): $(sort -n "$logs/load" | sed -n '1p;$p' | tr '\n' ' ' | sed 's/ $//; s/ / to /')"
# the slowest files of this checkout, each beside its time at the other revision
python3 - "$logs/this.json" "$logs/base.json" <<'PY'
import json, sys
def read(path):
    try:
        return {row["file"]: row for row in json.load(open(path))}
    except (OSError, ValueError):
        return {}
this, base = read(sys.argv[1]), read(sys.argv[2])
parts = ["environment", "prepare", "setup", "collect", "tests"]
whole = lambda row: sum(row[p] for p in parts) / 1000
for name, rows in (("this", this), ("base", base)):
    if rows:
        sums = ", ".join(f"{p} {sum(r[p] for r in rows.values()) / 1000:.1f}" for p in parts)
        print(f"{name}: summed over its {len(rows)} files (s): {sums}")
print("slowest 20 files of this checkout, s (environment + prepare + set-up + collect + tests; base beside):")
for file, row in sorted(this.items(), key=lambda item: -whole(item[1]))[:20]:
    other = f"{whole(base[file]):7.1f}" if file in base else "      -"
    detail = " ".join(f"{row[p] / 1000:.1f}" for p in parts)
    print(f"  {whole(row):7.1f} {other}  {file}  ({detail})")
PY
echo "logs: $logs"
