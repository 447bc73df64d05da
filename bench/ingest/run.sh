#!/usr/bin/env bash
# Library ingestion benchmark on the real window (needs a built korvel; KORVEL_BINARY to pick one).
# `run.sh engine`: the engines compared (engineSpeed.ts); `run.sh outside`: the reads beyond each
# format's windows counted, in Node only (outsideReads.ts).
set -euo pipefail
source "$(dirname "$0")/../prepare.sh"
case "${1:-}" in
  outside)
    prepare_bench
    script=outsideReads.ts
    ;;
  engine)
    prepare_bench korvel
    script=engineSpeed.ts
    ;;
  *)
    prepare_bench korvel
    script=ingestLibrary.ts
    ;;
esac
cd "$KORVEL_ROOT"
exec web/node_modules/.bin/vite-node "bench/ingest/$script" "${@:2}"
