#!/usr/bin/env bash
# Builds the reply-parser fuzz target with clang and runs it for a while.
#   fuzz/run_replies_fuzz.sh [seconds]   (default 60; new inputs land in build-fuzz/replies-corpus)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${TERVANE_FUZZ_BUILD_DIR:-$top/build-fuzz}
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DTERVANE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target replies_fuzz -j"$(nproc)"
mkdir -p "$build/replies-corpus"
cp -n "$top/fuzz/replies-corpus/"* "$build/replies-corpus/" 2>/dev/null || true
# The largest reply is a few kilobytes; 16 KB inputs reach every count check.
"$build/fuzz/replies_fuzz" -max_total_time="$seconds" -max_len=16384 -timeout=10 \
  "$build/replies-corpus" "$top/fuzz/replies-corpus"
