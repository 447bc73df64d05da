#!/usr/bin/env bash
# Runs window test files (what the arguments pass to Vitest select) inside a network namespace of
# their own that stands in for a home network (scripts/namespace.sh, home_namespace): loopback, one
# interface with a home-network address and the default route, nothing reaching any other network.
# Every group of files run this way has its own loopback ports, its own peers' veth addresses and
# its own SSDP multicast, so several groups can run side by side (scripts/test.sh) without one
# group's servers, peers or windows meeting another's. The first argument names the namespace.
# Needs root.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../../scripts/env.sh"
source "$KORVEL_ROOT/scripts/namespace.sh"
home_namespace "korvel-$1-$$"
shift
cd "$here"
ip netns exec "$ns" npx vitest run "$@"
