#!/usr/bin/env bash
# Times the track search index over 100,000 generated tracks, beside a bare full-text index
# with the same settings built in the same run.
set -euo pipefail
source "$(dirname "$0")/../prepare.sh"
prepare_bench
cd "$KORVEL_ROOT/web"
# vite-node still watches its configuration file; polling that one file needs no inotify
# instance, which a busy machine may not have to spare
export CHOKIDAR_USEPOLLING=1
exec node --expose-gc "$(npm root)/vite-node/vite-node.mjs" --config "$KORVEL_ROOT/bench/search/vite.config.mts" "$KORVEL_ROOT/bench/search/searchIndex.ts" "$@"
