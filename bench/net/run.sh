#!/usr/bin/env bash
# Benchmarks of Korvel's HTTP servers: bash bench/net/run.sh (as root: the held-connections one
# makes network namespaces of its own and starts Debian's nginx beside Korvel's servers).
#   http_stream_bench         streaming throughput of the shared HTTP server against plain Asio
#   held_connections_bench    latency of a legitimate request to the export server and the SMB
#                             proxy with 2,000 idle connections held by another device, against
#                             none held, beside nginx under the same connections
set -euo pipefail
source "$(dirname "$0")/../prepare.sh"
prepare_bench
cd "$(dirname "$0")/../.."
cmake -S . -B build-bench -G Ninja -DKORVEL_BUILD_APP=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench --target http_stream_bench held_connections_bench >/dev/null
./build-bench/tests/net/http_stream_bench
./build-bench/tests/transfer/held_connections_bench | grep -v '^MSearch: '
