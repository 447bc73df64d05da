#!/usr/bin/env bash
# Offline download of a 200 MB album from a MiniDLNA of its own, in the real window, beside curl
# fetching the same files from the same server in the same run (needs root for the server's
# network namespace, and a built korvel; KORVEL_BINARY to pick one). ROUNDS changes the count.
# bash bench/offline/run.sh
set -euo pipefail
source "$(dirname "$0")/../prepare.sh"
prepare_bench korvel
ln -sfn ../../web/node_modules "$KORVEL_ROOT/bench/offline/node_modules"
cd "$KORVEL_ROOT/bench/offline"
exec npx vitest run --config vitest.config.ts --silent=false
