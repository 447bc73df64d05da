#!/usr/bin/env bash
# Covers in the real window: the time until a page of 60 stored covers is drawn beside the floor
# (the same files read and shown as plain images), and the web process's memory over rounds of
# scrolling 500 albums with stored covers beside the same with placeholders (needs a built
# korvel; KORVEL_BINARY to pick one). ROUNDS changes the number of rounds.
set -euo pipefail
source "$(dirname "$0")/../prepare.sh"
prepare_bench korvel
cd "$KORVEL_ROOT/web"
export CHOKIDAR_USEPOLLING=1
exec npx vite-node --config vite.config.ts "$KORVEL_ROOT/bench/covers/coversBench.ts"
