#!/usr/bin/env bash
# The share's ingestion beside the same files' local ingestion, in the real window, inside a
# network namespace of its own whose one interface besides loopback carries a home-network
# address (the SMB proxy announces one; nothing reaches any other network). Needs root and a
# built korvel.
set -euo pipefail
source "$(dirname "$0")/../../scripts/env.sh"
source "$KORVEL_ROOT/scripts/namespace.sh"
cd "$KORVEL_ROOT"
own_namespace "korvel-bench-smb-ingest-$$"
ip -n "$ns" link add home0 type veth peer name peer0
ip -n "$ns" link set peer0 up
ip -n "$ns" addr add 192.168.77.1/24 dev home0
ip -n "$ns" link set home0 up
ip -n "$ns" route add default dev home0
ip netns exec "$ns" web/node_modules/.bin/vite-node bench/smb/ingestShare.ts
