#!/usr/bin/env bash
# Configures and builds Korvel (the web interface first, then the native program) in build/.
# With target names as arguments it builds only those (the run command builds `korvel`).
set -euo pipefail
source "$(dirname "$0")/env.sh"
cd "$KORVEL_ROOT"
# Configured once: the build itself runs CMake again whenever a CMakeLists.txt changed.
if [ ! -f build/build.ninja ]; then
  # ccache, where installed, lets several checkouts of the tree share compiled objects.
  launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
fi
export CCACHE_BASEDIR="$KORVEL_ROOT" CCACHE_NOHASHDIR=1
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build build --parallel "$(nproc)" "${targets[@]}"
