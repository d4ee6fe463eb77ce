#!/usr/bin/env bash
# Installs what is missing, builds, and starts the kiosk program with the INI file beside it.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
bin=${TERVANE_BUILD_DIR:-$top/build}/bin
# The INI file may hold an auto-login password: it is the kiosk user's alone.
[ -f "$bin/tervane.ini" ] || install -m 600 "$top/resources/tervane.ini" "$bin/tervane.ini"
[ -f "$bin/menu.ini" ] || { [ -f "$top/resources/menu.ini" ] && cp "$top/resources/menu.ini" "$bin/menu.ini"; } || true
cd "$bin"
# The browser engine's sandbox cannot run as root; a kiosk user keeps it.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: running the kiosk under Xvfb (1024x768)."
  exec xvfb-run -a -s "-screen 0 1024x768x24" ./tervane "$@"
fi
exec ./tervane "$@"
