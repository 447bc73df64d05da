#!/usr/bin/env bash
# Backup and restore of a 20,000-track database in the real window beside the JSON and bulkPut
# floor (needs a built korvel; KORVEL_BINARY to pick one). ALBUMS and ROUNDS change the size.
set -euo pipefail
source "$(dirname "$0")/../prepare.sh"
prepare_bench korvel
cd "$KORVEL_ROOT/web"
export CHOKIDAR_USEPOLLING=1
exec npx vite-node --config vite.config.ts "$KORVEL_ROOT/bench/backup/backupBench.ts"
