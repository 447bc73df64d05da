#!/usr/bin/env bash
# Configures and builds Korvel (the web interface first, then the native program) in build/.
set -euo pipefail
source "$(dirname "$0")/env.sh"
cd "$KORVEL_ROOT"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel "$(nproc)"
