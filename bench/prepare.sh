# Sourced by every benchmark's run.sh, so a checkout that was only cloned can run it: sets the
# machine up, writes the interface's generated type set-up (web/tsconfig.json extends it) and
# builds the given targets of build/ (`korvel` for the benchmarks that drive the real window).
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/env.sh"
prepare_bench() {
  bash "$KORVEL_ROOT/scripts/setup.sh" >/dev/null
  source "$KORVEL_ROOT/scripts/env.sh"
  (cd "$KORVEL_ROOT/web" && npx svelte-kit sync >/dev/null)
  if [ $# -gt 0 ]; then bash "$KORVEL_ROOT/scripts/build.sh" "$@" >/dev/null; fi
}
