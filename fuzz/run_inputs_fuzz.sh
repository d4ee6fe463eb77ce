#!/usr/bin/env bash
# Builds the fuzz targets of the device replies and the settings and list
# files with clang and runs each for a while under ASan and UBSan:
# ccnet_fuzz (CCNET replies), puloon_fuzz (Puloon replies), ini_fuzz (INI files
# and the kiosk's settings), updater_ini_fuzz (updater.ini), filelist_fuzz
# (server file lists).
#   fuzz/run_inputs_fuzz.sh [seconds per target] [target...]
# New inputs land in build-fuzz/<corpus>. To keep what reaches new code, merge
# them into an empty folder and copy the files that are new into fuzz/<corpus>:
#   build-fuzz/fuzz/<name>_fuzz -merge=1 -use_counters=0 <empty folder> fuzz/<corpus> build-fuzz/<corpus>
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
build=${TERVANE_FUZZ_BUILD_DIR:-$top/build-fuzz}
all=(ccnet:ccnet-corpus:512 puloon:puloon-corpus:512 ini:ini-corpus:8192 updater_ini:updater-ini-corpus:4096
     filelist:filelist-corpus:8192)
wanted=("$@")
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DTERVANE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
for entry in "${all[@]}"; do
  IFS=: read -r name corpus maxlen <<<"$entry"
  if [ ${#wanted[@]} -gt 0 ] && [[ ! " ${wanted[*]} " == *" $name "* ]]; then
    continue
  fi
  cmake --build "$build" --target "${name}_fuzz" -j"${TERVANE_JOBS:-$(nproc)}"
  mkdir -p "$build/$corpus"
  # Replies are a few hundred bytes at most, settings files a few kilobytes.
  "$build/fuzz/${name}_fuzz" -max_total_time="$seconds" -max_len="$maxlen" -timeout=10 -print_final_stats=1 \
    "$build/$corpus" "$top/fuzz/$corpus"
done
