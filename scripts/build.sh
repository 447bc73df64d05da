#!/usr/bin/env bash
# Configures and builds Korvel (the web interface first, then the native program) in build/.
# With target names as arguments it builds only those (the run command builds `korvel`).
set -euo pipefail
source "$(dirname "$0")/env.sh"
cd "$KORVEL_ROOT"
# Configured once: the build itself runs CMake again whenever a CMakeLists.txt changed.
if [ ! -f build/build.ninja ]; then
  # ccache, where installed, lets several checkouts of the tree share compiled objects; a CI run
  # builds once from nothing and takes nothing from a cache.
  launcher=()
  if [ -z "${CI:-}" ] && command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
fi
# After a build of these targets, a stamp: while no file of the tree is newer than it, the next
# build of the same targets has nothing to do and is not asked (a start then costs no build check).
stamp="build/.built-${*:-all}"
stamp=${stamp// /-}
if [ -f "$stamp" ] && [ -z "$(find . \( -path ./.git -o -path './build*' -o -path ./.tools -o -name node_modules \
  -o -name .svelte-kit -o -path ./tests/e2e/artifacts \) -prune -o -newer "$stamp" -print -quit)" ] &&
  [ ! web/node_modules/.package-lock.json -nt "$stamp" ]; then
  exit 0
fi
export CCACHE_BASEDIR="$KORVEL_ROOT" CCACHE_NOHASHDIR=1
targets=()
for target in "$@"; do targets+=(--target "$target"); done
touch "$stamp.next"
cmake --build build --parallel "$(nproc)" "${targets[@]}"
# what changed while the build ran is newer than the stamp, and is built next time
mv "$stamp.next" "$stamp"
