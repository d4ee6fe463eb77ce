#!/usr/bin/env bash
# Installs what is missing, builds, and starts the kiosk program with the INI file beside it.
# ./run.sh --simulated starts the kiosk bench instead: the kiosk program on simulated cash
# devices against a test back-office server, with a control window and a control socket.
# Arguments after --simulated go to the bench (build/bin/kiosk_bench --help lists them).
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
simulated=0
if [ "${1:-}" = "--simulated" ]; then
  simulated=1
  shift
fi
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
bin=${TERVANE_BUILD_DIR:-$top/build}/bin
if [ "$simulated" -eq 1 ]; then
  [ -x "$bin/kiosk_bench" ] || { echo "$bin/kiosk_bench was not built (the bench is built with the tests)" >&2; exit 1; }
  program=("$bin/kiosk_bench" "$@")
else
  # The INI file may hold an auto-login password: it is the kiosk user's alone.
  [ -f "$bin/tervane.ini" ] || install -m 600 "$top/resources/tervane.ini" "$bin/tervane.ini"
  [ -f "$bin/menu.ini" ] || { [ -f "$top/resources/menu.ini" ] && cp "$top/resources/menu.ini" "$bin/menu.ini"; } || true
  program=(./tervane "$@")
fi
cd "$bin"
# The browser engine's sandbox cannot run as root; a kiosk user keeps it.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: running the kiosk under Xvfb (1024x768)."
  exec xvfb-run -a -s "-screen 0 1024x768x24" "${program[@]}"
fi
exec "${program[@]}"
