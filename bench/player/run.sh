#!/usr/bin/env bash
# Builds and runs the player benchmarks: bench/player/run.sh [build folder] [player_bench options,
# e.g. --server-only --loads 2,4,8,16 --repeats 3]
set -euo pipefail
source "$(dirname "$0")/../prepare.sh"
prepare_bench
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build-bench-player}"
cmake -S "$root" -B "$build" -G Ninja -DKORVEL_BUILD_APP=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target player_bench
"$build/tests/player/player_bench" "${@:2}" 2>/dev/null | grep -v "^PLAYER | "
