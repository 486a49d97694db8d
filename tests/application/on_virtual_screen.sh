#!/usr/bin/env bash
# Runs a window test on a virtual X screen (Xvfb at 96 dpi, with openbox)
# through Qt's X11 platform, as on a desktop: fonts are found and drawn as
# a real session finds and draws them. Xvfb and openbox are ended whatever
# happens.
#
# Usage: on_virtual_screen.sh PROGRAM [ARGUMENTS...]
set -euo pipefail
here=$(dirname "$(realpath "$0")")
# shellcheck source=../e2e/virtual_screen.sh
source "$here/../e2e/virtual_screen.sh"
trap stop_virtual_screen EXIT
trap 'exit 143' TERM INT HUP

start_virtual_screen
# In a sanitizer build: Debian 12's libxkbcommon-x11 strndup()s the X
# server's counted, unterminated atom names, which strict_string_checks
# reports as an overflow; it is not ours, and later options win.
if [[ -n ${ASAN_OPTIONS:-} ]]; then
  export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
fi
status=0
QT_QPA_PLATFORM=xcb "$@" || status=$?
exit "$status"
