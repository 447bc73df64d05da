#!/usr/bin/env bash
# Device discovery from the real window against MiniDLNA, gmediarender and the OpenHome test
# device on a home network of the benchmark's own (a namespace with loopback alone, and a peer
# namespace the benchmark joins to it), beside GSSDP's own search: bash bench/discovery/run.sh
# Needs root and a built korvel (KORVEL_BINARY to pick one).
set -euo pipefail
source "$(dirname "$0")/../prepare.sh"
prepare_bench korvel
source "$KORVEL_ROOT/scripts/namespace.sh"
own_namespace "korvel-bench-discovery-$$"
cd "$KORVEL_ROOT/web"
KORVEL_E2E_WELCOME_NETNS="$ns" ip netns exec "$ns" npx vite-node --config vite.config.ts "$KORVEL_ROOT/bench/discovery/discoveryBench.ts"
