#!/usr/bin/env bash
# Runs the two-installation sync test inside a network namespace of its own (the importing
# Korvel's home network); the test joins a second namespace to it by a veth pair for the
# exporting Korvel, so SSDP searches and the import never leave namespaces the test made.
# Needs root.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/../../scripts/env.sh"
source "$KORVEL_ROOT/scripts/namespace.sh"
own_namespace "korvel-sync-$$"
cd "$here"
KORVEL_E2E_SYNC_NETNS="$ns" ip netns exec "$ns" npx vitest run sync/sync.e2e.ts "$@"
