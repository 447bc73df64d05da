#!/usr/bin/env bash
# Runs the SMB end-to-end tests (every file named *-smb.e2e.ts) inside a network namespace of its own, whose one interface
# besides loopback carries the home-network address 192.168.77.1: the SMB proxy announces a
# local-network address, and nothing of the test reaches any other network. Both ends of the
# veth pair lie in the namespace. Needs root.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/../../scripts/env.sh"
source "$KORVEL_ROOT/scripts/namespace.sh"
own_namespace "korvel-ingest-smb-$$"
ip -n "$ns" link add home0 type veth peer name peer0
ip -n "$ns" link set peer0 up
ip -n "$ns" addr add 192.168.77.1/24 dev home0
ip -n "$ns" link set home0 up
# a default route, as on a home network, so the web engine counts the network as up; what it
# carries goes into the veth pair and no further
ip -n "$ns" route add default dev home0
cd "$here"
ip netns exec "$ns" npx vitest run smb.e2e.ts "$@"
