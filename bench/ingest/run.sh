#!/usr/bin/env bash
# Library ingestion benchmark on the real window (needs a built korvel; KORVEL_BINARY to pick one).
set -euo pipefail
source "$(dirname "$0")/../prepare.sh"
prepare_bench korvel
cd "$KORVEL_ROOT"
exec web/node_modules/.bin/vite-node bench/ingest/ingestLibrary.ts
