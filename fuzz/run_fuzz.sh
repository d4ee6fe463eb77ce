#!/usr/bin/env bash
# Builds the fuzz targets with clang (ASan and UBSan) and runs each for a while.
#   fuzz/run_fuzz.sh [seconds per target] [target...]   (default 60 s, every target)
# Targets: webpacket (raw bytes on the server link's receive path), webpacket_plain
# (its input encrypted into one valid frame, so the checks behind the cipher are
# reached), replies (the server's replies), keylayout, menuini, ccnet, puloon, ini,
# updater_ini, filelist, cctalk, ssp.
# New inputs land in build-fuzz/<corpus>. To keep what reaches new code, merge
# them into an empty folder and copy the files that are new into fuzz/<corpus>:
#   build-fuzz/fuzz/<name>_fuzz -merge=1 -use_counters=0 <empty folder> fuzz/<corpus> build-fuzz/<corpus>
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
build=${TERVANE_FUZZ_BUILD_DIR:-$top/build-fuzz}
# name:corpus:longest input. The server's frames are text (64 KB reaches every
# path); device replies are a few hundred bytes, a ccTalk or eSSP frame at most
# 255 (a kilobyte holds several, stuffed), settings and list files a few kilobytes.
all=(webpacket:corpus:65536 webpacket_plain:corpus-plain:65536 replies:replies-corpus:16384
     keylayout:keylayout-corpus:16384 menuini:menu-corpus:16384
     ccnet:ccnet-corpus:512 puloon:puloon-corpus:512 ini:ini-corpus:8192
     updater_ini:updater-ini-corpus:4096 filelist:filelist-corpus:8192
     cctalk:cctalk-corpus:1024 ssp:ssp-corpus:1024)
wanted=("$@")
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DTERVANE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
for entry in "${all[@]}"; do
  IFS=: read -r name corpus maxlen <<<"$entry"
  if [ ${#wanted[@]} -gt 0 ] && [[ ! " ${wanted[*]} " == *" $name "* ]]; then
    continue
  fi
  cmake --build "$build" --target "${name}_fuzz" -j"${TERVANE_JOBS:-$(nproc)}"
  mkdir -p "$build/$corpus"
  "$build/fuzz/${name}_fuzz" -max_total_time="$seconds" -max_len="$maxlen" -timeout=10 -print_final_stats=1 \
    "$build/$corpus" "$top/fuzz/$corpus"
done
