#!/usr/bin/env bash
# The import of a 20,000-track library from one Korvel to another over a home network of their
# own (two network namespaces), beside curl fetching the same document in the same run. Needs
# root and a built korvel (KORVEL_BINARY to pick one); ALBUMS and ROUNDS change the size.
set -euo pipefail
source "$(dirname "$0")/../prepare.sh"
prepare_bench korvel
source "$KORVEL_ROOT/scripts/namespace.sh"
own_namespace "korvel-syncbench-$$"
cd "$KORVEL_ROOT"
export CHOKIDAR_USEPOLLING=1
KORVEL_SYNC_BENCH_NETNS="$ns" ip netns exec "$ns" web/node_modules/.bin/vite-node --config bench/sync/vite.config.mts bench/sync/syncBench.ts
