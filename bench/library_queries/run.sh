#!/usr/bin/env bash
# Times the library's browse queries over a generated 20,000-track library.
set -euo pipefail
source "$(dirname "$0")/../../scripts/env.sh"
cd "$KORVEL_ROOT/web"
npx svelte-kit sync >/dev/null
exec npx vite-node --config vite.config.ts "$KORVEL_ROOT/bench/library_queries/libraryQueries.ts"
