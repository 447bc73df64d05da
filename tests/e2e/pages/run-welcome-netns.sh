#!/usr/bin/env bash
# Runs the tests that search the network (the welcome page's network search, device discovery and
# OpenHome playback) inside a network namespace of their own, which starts with loopback alone
# (the window is offline); the tests add and remove its default route (pages/welcomeNetwork.ts)
# and peer namespaces (MiniDLNA, gmediarender, the OpenHome test device). The search's multicast
# datagram so never leaves namespaces the test made. Needs root.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/../../scripts/env.sh"
source "$KORVEL_ROOT/scripts/namespace.sh"
own_namespace "korvel-welcome-$$"
cd "$here"
status=0
KORVEL_E2E_WELCOME_NETNS="$ns" ip netns exec "$ns" npx vitest run pages-settings.e2e.ts -t "welcome network search" "$@" || status=1
KORVEL_E2E_WELCOME_NETNS="$ns" ip netns exec "$ns" npx vitest run discovery/ "$@" || status=1
exit "$status"
