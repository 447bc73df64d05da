#!/usr/bin/env bash
# The share's ingestion beside the same files' local ingestion, in the real window, inside a
# network namespace of its own whose one interface besides loopback carries a home-network
# address (the SMB proxy announces one; nothing reaches any other network). Needs root and a
# built korvel.
set -euo pipefail
source "$(dirname "$0")/../prepare.sh"
prepare_bench korvel
source "$KORVEL_ROOT/scripts/namespace.sh"
cd "$KORVEL_ROOT"
home_namespace "korvel-bench-smb-ingest-$$"
ip netns exec "$ns" web/node_modules/.bin/vite-node bench/smb/ingestShare.ts
