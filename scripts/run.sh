#!/usr/bin/env bash
# Sets up, builds and starts the window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset ci >/dev/null
cmake --build --preset ci
if [[ -z ${DISPLAY:-} ]]; then
  cat >&2 <<'TEXT'
run.sh: built, but there is no display to show the window on (DISPLAY is not set).
  xvfb-run -a bash scripts/run.sh      runs it on a virtual screen (invisible; for automation)
  bash scripts/screenshot.sh out.png   saves a picture of it
  build/ci/src/cli/ptngen --help       the same work without a window
TEXT
  exit 1
fi
exec build/ci/src/application/zufallssequenzen "$@"
