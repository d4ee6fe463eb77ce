#!/usr/bin/env bash
# Builds the eSSP fuzz target with clang and runs it for a while.
#   fuzz/run_ssp_fuzz.sh [seconds]   (default 60; new inputs land in build-fuzz/ssp-corpus)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${TERVANE_FUZZ_BUILD_DIR:-$top/build-fuzz}
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DTERVANE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target ssp_fuzz -j"${TERVANE_JOBS:-$(nproc)}"
mkdir -p "$build/ssp-corpus"
cp -n "$top/fuzz/ssp-corpus/"* "$build/ssp-corpus/" 2>/dev/null || true
# A frame is at most 255 bytes before stuffing; 1 KB holds a few of them doubled.
"$build/fuzz/ssp_fuzz" -max_total_time="$seconds" -max_len=1024 -timeout=10 \
  "$build/ssp-corpus" "$top/fuzz/ssp-corpus"
