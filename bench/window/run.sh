#!/usr/bin/env bash
# The real window with a 20,000-track library (needs a built korvel; KORVEL_BINARY to pick one).
# The generated library and its ingested profile are kept in $KORVEL_BENCH_CACHE.
set -euo pipefail
source "$(dirname "$0")/../prepare.sh"
prepare_bench korvel bare_webview
cd "$KORVEL_ROOT/web"
exec npx vite-node --config vite.config.ts "$KORVEL_ROOT/bench/window/windowBench.ts"
