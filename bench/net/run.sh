#!/usr/bin/env bash
# Shared HTTP server streaming benchmark: bash bench/net/run.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build-bench -G Ninja -DKORVEL_BUILD_APP=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench --target http_stream_bench >/dev/null
./build-bench/tests/net/http_stream_bench
