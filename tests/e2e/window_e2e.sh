#!/usr/bin/env bash
# End-to-end test of the window program: the real program on a virtual
# screen with a window manager, driven with the mouse and the keyboard
# (xdotool) as a person would. Every wait has a time limit; Xvfb, openbox
# and the program are ended whatever happens.
#
# Usage: window_e2e.sh PROGRAM
set -euo pipefail

program=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
# shellcheck source=virtual_screen.sh
source "$here/virtual_screen.sh"

work=$(mktemp -d)
app_pid=
finish() {
  end_process "$app_pid"
  stop_virtual_screen
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 143' TERM INT HUP # a killed test cleans up too

step() { echo "-- $*"; }
fail() {
  echo "FAIL: $*" >&2
  echo "program output:" >&2
  cat "$work/program.log" >&2 || true
  exit 1
}

# Clicks at x,y of the client area of window $main.
click() { timeout 10 xdotool mousemove --sync --window "$main" "$1" "$2" click 1; }
# Replaces the text of the edit box at x,y by $3.
retype() {
  click "$1" "$2"
  xdotool key ctrl+a BackSpace
  xdotool type --delay 20 -- "$3"
}
# Closes the message box $1 with Enter (its one button, OK, has the focus).
press_ok() {
  timeout 10 xdotool windowactivate --sync "$1" 2>/dev/null || true
  xdotool key Return
  wait_for_window_gone "$1" || fail "message box still open"
}
only_letters_of() {
  # file $1 holds only bytes of the set $2
  ! LC_ALL=C grep -q "[^$2]" "$1"
}

start_virtual_screen
mkdir "$work/files"
# In a sanitizer build: Debian 12's libxkbcommon-x11 strndup()s the X
# server's counted, unterminated atom names, which strict_string_checks
# reports as an overflow; it is not ours, and later options win.
if [[ -n ${ASAN_OPTIONS:-} ]]; then
  export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
fi
(cd "$work/files" && exec env -u QT_QPA_PLATFORM LC_ALL=C.UTF-8 "$program" >"$work/program.log" 2>&1) &
app_pid=$!

step "the window opens at its place, fixed in size"
main=$(wait_for_window Zufallssequenzen) || fail "no main window"
geometry=$(xwininfo -id "$main")
x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$geometry")
y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$geometry")
[[ $(sed -n 's/^ *Width: *//p' <<<"$geometry") == 245 ]] || fail "client width: $geometry"
[[ $(sed -n 's/^ *Height: *//p' <<<"$geometry") == 272 ]] || fail "client height: $geometry"
extents=
for _ in $(seq 50); do
  extents=$(xprop -id "$main" _NET_FRAME_EXTENTS | sed -n 's/.*= //p')
  [[ -n $extents ]] && break
  sleep 0.1
done
IFS=', ' read -r left _ top _ <<<"$extents"
[[ $((x - left)),$((y - top)) == 378,236 ]] || fail "frame at $((x - left)),$((y - top)), not 378,236"
actions=$(xprop -id "$main" _NET_WM_ALLOWED_ACTIONS)
[[ $actions == *_NET_WM_ACTION_CLOSE* ]] || fail "cannot be closed: $actions"
[[ $actions != *_NET_WM_ACTION_RESIZE* && $actions != *_NET_WM_ACTION_MAXIMIZE* ]] ||
  fail "can be resized or maximized: $actions"

step "the focus starts on Browse...: Space opens the save dialog, Escape closes it"
timeout 10 xdotool windowactivate --sync "$main" 2>/dev/null || true
xdotool key space
dialog=$(wait_for_window "Save As" "$main") || fail "no save dialog"
xdotool key Escape
wait_for_window_gone "$dialog" || fail "save dialog still open"

step "the placeholder target gives the warning and writes nothing"
click 120 248
box=$(wait_for_window Fehler "$main") || fail "no warning"
press_ok "$box"
[[ -z $(ls -A "$work/files") ]] || fail "files written: $(ls -A "$work/files")"

step "a typed target gets its 2000 symbols"
retype 96 34 kette.ptn
click 120 248
box=$(wait_for_window Information "$main") || fail "no information box"
press_ok "$box"
[[ $(stat -c %s "$work/files/kette.ptn") == 2000 ]] || fail "kette.ptn is not 2000 bytes"
only_letters_of "$work/files/kette.ptn" acdefghiklmnpqrstvwy || fail "kette.ptn holds other bytes"

step "an invalid length gives the error report, captioned with the application title"
retype 96 106 zwei
click 120 248
box=$(wait_for_window zufallssequenzen "$main") || fail "no error report"
press_ok "$box"

step "remove marked, then add"
click 30 167      # the first row, "a"
click 184 198     # remove marked
retype 156 170 X
click 208 170     # --> add
retype 96 106 5000
retype 96 34 neu.ptn
click 120 248
box=$(wait_for_window Information "$main") || fail "no information box"
press_ok "$box"
[[ $(stat -c %s "$work/files/neu.ptn") == 5000 ]] || fail "neu.ptn is not 5000 bytes"
only_letters_of "$work/files/neu.ptn" cdefghiklmnpqrstvwyX || fail "neu.ptn holds a removed symbol"
grep -q X "$work/files/neu.ptn" || fail "the added symbol was never drawn"

step "Alt+F4 closes the window and ends the program with 0"
timeout 10 xdotool windowactivate --sync "$main" 2>/dev/null || true
xdotool key alt+F4
for _ in $(seq 100); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "still running 10 s after Alt+F4"
status=0
wait "$app_pid" || status=$?
app_pid=
[[ $status == 0 ]] || fail "exit code $status"
echo "PASS"
