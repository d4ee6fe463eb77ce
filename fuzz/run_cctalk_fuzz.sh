#!/usr/bin/env bash
# Builds the ccTalk fuzz target with clang and runs it for a while: the
# unpacker cuts the input into frames and every MD100 reply parser reads them.
#   fuzz/run_cctalk_fuzz.sh [seconds]   (default 60; new inputs land in build-fuzz/cctalk-corpus)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${TERVANE_FUZZ_BUILD_DIR:-$top/build-fuzz}
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DTERVANE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target cctalk_fuzz -j"${TERVANE_JOBS:-4}"
mkdir -p "$build/cctalk-corpus"
# A frame is at most 255 bytes; a kilobyte holds a stream of several.
"$build/fuzz/cctalk_fuzz" -max_total_time="$seconds" -max_len=1024 -timeout=10 \
  "$build/cctalk-corpus" "$top/fuzz/cctalk-corpus"
