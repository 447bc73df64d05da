#!/usr/bin/env bash
# The real window with a 20,000-track library (needs a built korvel; KORVEL_BINARY to pick one).
# The generated library and its ingested profile are kept in $KORVEL_BENCH_CACHE (not under /root
# or another system folder: Korvel refuses those as libraries). TRACKS=100000 for the large library.
# In a network namespace the window needs a private address besides loopback, else it counts
# itself offline and its home page shows no albums: a veth pair inside it, one end 192.168.x.y and
# the default route, is enough.
set -euo pipefail
source "$(dirname "$0")/../prepare.sh"
prepare_bench korvel bare_webview
cd "$KORVEL_ROOT/web"
exec npx vite-node --config vite.config.ts "$KORVEL_ROOT/bench/window/windowBench.ts"
