#!/usr/bin/env bash
# Times the library's browse queries over a generated 20,000-track library.
set -euo pipefail
source "$(dirname "$0")/../prepare.sh"
prepare_bench
cd "$KORVEL_ROOT/web"
exec npx vite-node --config vite.config.ts "$KORVEL_ROOT/bench/library_queries/libraryQueries.ts"
