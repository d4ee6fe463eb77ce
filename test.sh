#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through ctest.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
build=${TERVANE_BUILD_DIR:-$top/build}
cd "$build"
ctest --output-on-failure --parallel "${TERVANE_JOBS:-$(nproc)}" --timeout 300 "$@"
