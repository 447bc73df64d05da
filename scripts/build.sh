#!/usr/bin/env bash
# Configures and builds Korvel (the web interface first, then the native program) in build/.
set -euo pipefail
source "$(dirname "$0")/env.sh"
cd "$KORVEL_ROOT"
# ccache, where installed, lets several checkouts of the tree share compiled objects.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$KORVEL_ROOT" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
cmake --build build --parallel "$(nproc)"
