#!/usr/bin/env bash
# Runs one test program on an X display of its own (Xvfb), so that its windows
# are really mapped and painted. Listing the tests needs no display.
set -eu
for a in "$@"; do
  if [ "$a" = --gtest_list_tests ]; then QT_QPA_PLATFORM=offscreen exec "$@"; fi
done
export QT_QPA_PLATFORM=xcb
# Chromium's sandbox refuses to run as root; a kiosk user keeps it.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu}"
# Parallel tests each look for a free display; starting the search at a random
# number keeps two of them from racing for the same one.
exec xvfb-run -a -n $((RANDOM % 2000 + 100)) -s "-screen 0 1024x768x24" "$@"
