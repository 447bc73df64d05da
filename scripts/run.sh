#!/usr/bin/env bash
# Sets the machine up when needed, builds Korvel when needed, and opens its window.
set -euo pipefail
source "$(dirname "$0")/env.sh"
cd "$KORVEL_ROOT"
bash scripts/setup.sh
bash scripts/build.sh korvel
exec ./build/src/app/korvel "$@"
