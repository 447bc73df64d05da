#!/usr/bin/env bash
# SMB benchmarks against a loopback Samba server that they start themselves:
# bash bench/smb/run.sh
set -euo pipefail
source "$(dirname "$0")/../prepare.sh"
prepare_bench
cd "$(dirname "$0")/../.."
cmake -S . -B build-bench -G Ninja -DKORVEL_BUILD_APP=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench --target share_scan_bench smb_proxy_bench >/dev/null
./build-bench/tests/smb_scan/share_scan_bench
./build-bench/tests/smb_scan/smb_proxy_bench
# the share's ingestion in the window beside the local one
bash bench/smb/run-ingest.sh
