#!/usr/bin/env bash
# Runs the SMB end-to-end tests (every file named *-smb.e2e.ts) inside a network namespace of its own, whose one interface
# besides loopback carries the home-network address 192.168.77.1: the SMB proxy announces a
# local-network address, and nothing of the test reaches any other network. Both ends of the
# veth pair lie in the namespace. Needs root.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/../../scripts/env.sh"
source "$KORVEL_ROOT/scripts/namespace.sh"
home_namespace "korvel-ingest-smb-$$"
cd "$here"
ip netns exec "$ns" npx vitest run smb.e2e.ts "$@"
