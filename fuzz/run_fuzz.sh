#!/usr/bin/env bash
# Builds the packet-layer fuzz targets with clang and runs each for a while:
# webpacket_fuzz feeds raw bytes to the receive path, webpacket_plain_fuzz
# encrypts its input into one valid frame so the checks behind the cipher are reached.
#   fuzz/run_fuzz.sh [seconds per target]   (default 60; new inputs land in build-fuzz/corpus*)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${TERVANE_FUZZ_BUILD_DIR:-$top/build-fuzz}
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DTERVANE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target webpacket_fuzz webpacket_plain_fuzz -j"$(nproc)"
for pair in "webpacket_fuzz:corpus" "webpacket_plain_fuzz:corpus-plain"; do
  target=${pair%%:*}
  seeds=${pair##*:}
  mkdir -p "$build/$seeds"
  # The protocol's frames are text; 64 KB reaches every path.
  "$build/fuzz/$target" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
    "$build/$seeds" "$top/fuzz/$seeds"
done
