#!/usr/bin/env bash
# Runs the sync window tests inside a network namespace of their own: two installations on two
# computers (the importing Korvel's home network here; the test joins a second namespace to it by
# a veth pair for the exporting Korvel) and two installations of two users on this one computer,
# found from a second namespace. SSDP searches and imports never leave namespaces the tests made.
# Needs root.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/../../scripts/env.sh"
source "$KORVEL_ROOT/scripts/namespace.sh"
own_namespace "korvel-sync-$$"
cd "$here"
KORVEL_E2E_SYNC_NETNS="$ns" ip netns exec "$ns" npx vitest run sync/ "$@"
