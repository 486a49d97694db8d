#!/usr/bin/env bash
# Starts the window on a virtual screen (Xvfb, 96 dpi, with openbox as the
# window manager) and saves a picture of the whole screen, for reviewers.
# Needs no display. Builds the program first if it is not there.
#
# Usage: bash scripts/screenshot.sh [OUTPUT.png]   (default build/screenshot.png)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/screenshot.png}
program=${ZUFALL_WINDOW:-build/ci/src/application/zufallssequenzen}

if [[ ! -x $program ]]; then
  cmake --preset ci >/dev/null
  cmake --build --preset ci --target zufallssequenzen
fi

source tests/e2e/virtual_screen.sh
app_pid=
finish() {
  end_process "$app_pid"
  stop_virtual_screen
}
trap finish EXIT
trap 'exit 143' TERM INT HUP

start_virtual_screen
env -u QT_QPA_PLATFORM "$program" >/dev/null 2>&1 &
app_pid=$!
wait_for_window Zufallssequenzen >/dev/null
sleep 0.5 # let the first paint land
mkdir -p "$(dirname "$out")"
import -screen -window root "$out"
echo "screenshot: $out"
