#!/usr/bin/env bash
# A first start: installs what building and running the two programs needs
# (scripts/setup.sh run), builds ptngen and the window alone (preset run,
# build/run) and starts the window. Without a display it says how to get
# one and shows ptngen, which needs none, at work; that is a successful
# first start too, so it exits 0. It exits non-zero only when setting up or
# building fails, or with the window's own exit status.
#
# Usage: scripts/run.sh [window options]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh run
cmake --preset run >/dev/null
cmake --build --preset run
ptngen=build/run/src/cli/ptngen
window=build/run/src/application/zufallssequenzen
if [[ -z ${DISPLAY:-} ]]; then
  cat >&2 <<TEXT
run.sh: built $window and $ptngen,
but there is no display to show the window on (DISPLAY is not set). To see it:
  - run this again in a desktop session, or over ssh -X from one;
  - or, after bash scripts/setup.sh (the test set), on a virtual screen:
      xvfb-run -a bash scripts/run.sh            (invisible; for automation)
      bash scripts/screenshot.sh out.png         (saves a picture of it)
ptngen needs no display; two FASTA records of 60 residues from seed 42:
  $ptngen --fasta --count 2 --length 60 --seed 42
TEXT
  "$ptngen" --fasta --count 2 --length 60 --seed 42
  exit 0
fi
exec "$window" "$@"
