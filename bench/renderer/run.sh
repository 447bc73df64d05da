#!/usr/bin/env bash
# Playing on a UPnP renderer, in the real window (needs root for its network namespace, and a
# built korvel; KORVEL_BINARY to pick one): bash bench/renderer/run.sh
set -euo pipefail
source "$(dirname "$0")/../prepare.sh"
prepare_bench korvel
cd "$KORVEL_ROOT/web"
exec npx vite-node --config vite.config.ts "$KORVEL_ROOT/bench/renderer/rendererBench.ts"
