#!/usr/bin/env bash
# Folder-scan benchmark: bash bench/fs_scan/run.sh
set -euo pipefail
source "$(dirname "$0")/../prepare.sh"
prepare_bench
cd "$(dirname "$0")/../.."
cmake -S . -B build-bench -G Ninja -DKORVEL_BUILD_APP=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench --target fs_scan_bench >/dev/null
./build-bench/tests/fs_scan/fs_scan_bench
