#!/usr/bin/env bash
# Builds the packet-layer fuzz target with clang and runs it for a while.
#   fuzz/run_fuzz.sh [seconds]   (default 60; new inputs land in build-fuzz/corpus)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${TERVANE_FUZZ_BUILD_DIR:-$top/build-fuzz}
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DTERVANE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target webpacket_fuzz -j"$(nproc)"
mkdir -p "$build/corpus"
cp -n "$top/fuzz/corpus/"* "$build/corpus/" 2>/dev/null || true
# The frames of the protocol are text; a 64 KB input reaches every path.
"$build/fuzz/webpacket_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
  "$build/corpus" "$top/fuzz/corpus"
