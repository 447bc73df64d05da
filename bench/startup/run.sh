#!/usr/bin/env bash
# Start-up and bridge benchmark on the real window (needs a built korvel).
set -euo pipefail
source "$(dirname "$0")/../prepare.sh"
prepare_bench korvel
cd "$KORVEL_ROOT"
exec web/node_modules/.bin/vite-node bench/startup/firstPaint.ts
