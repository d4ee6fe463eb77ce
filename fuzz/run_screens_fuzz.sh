#!/usr/bin/env bash
# Builds the screens' reader fuzz targets with clang and runs each for a while:
# keylayout_fuzz reads keyboard layouts, menuini_fuzz reads menu.ini files.
#   fuzz/run_screens_fuzz.sh [seconds per target]   (default 60; new inputs land in build-fuzz/<corpus>)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${TERVANE_FUZZ_BUILD_DIR:-$top/build-fuzz}
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DTERVANE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target keylayout_fuzz menuini_fuzz -j"${TERVANE_JOBS:-4}"
# A layout is 4300 bytes, a menu a few kilobytes; 16 KB reaches every check.
for pair in "keylayout_fuzz:keylayout-corpus" "menuini_fuzz:menu-corpus"; do
  target=${pair%%:*}
  seeds=${pair##*:}
  mkdir -p "$build/$seeds"
  "$build/fuzz/$target" -max_total_time="$seconds" -max_len=16384 -timeout=10 \
    "$build/$seeds" "$top/fuzz/$seeds"
done
