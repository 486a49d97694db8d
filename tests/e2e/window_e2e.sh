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
  end_process "$other_pid"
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
# Frame position of window $1 as "x,y" (its client's place less the frame
# extents that the window manager sets on it).
frame_place() {
  local geometry extents= x y left top
  geometry=$(xwininfo -id "$1")
  x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$geometry")
  y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$geometry")
  for _ in $(seq 50); do
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= //p')
    [[ -n $extents ]] && break
    sleep 0.1
  done
  IFS=', ' read -r left _ top _ <<<"$extents"
  echo "$((x - left)),$((y - top))"
}
# Client size of window $1 as "WxH".
client_size() {
  local geometry
  geometry=$(xwininfo -id "$1")
  echo "$(sed -n 's/^ *Width: *//p' <<<"$geometry")x$(sed -n 's/^ *Height: *//p' <<<"$geometry")"
}
# Starts a second instance of the program with the environment assignments
# given and waits for its window: $other is its id, $other_pid the process.
other= other_pid=
start_other() {
  (cd "$work" && exec env -u QT_QPA_PLATFORM "$@" "$program" >>"$work/other.log" 2>&1) &
  other_pid=$!
  other=$(wait_for_window Zufallssequenzen "$main")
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
[[ $(client_size "$main") == 245x272 ]] || fail "client area $(client_size "$main"), not 245x272"
place=$(frame_place "$main")
[[ $place == 378,236 ]] || fail "frame at $place, not 378,236"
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

step "Return and keypad Enter on the focused Vorgang starten... start it; Return in an edit box does not"
rm "$work/files/kette.ptn"
click 96 106 # Edit2
xdotool key Return
sleep 1
[[ -z $(xdotool search --onlyvisible --name '^Information$' 2>/dev/null) && ! -e $work/files/kette.ptn ]] ||
  fail "Return in the length field started a generation"
click 96 34        # Edit1; Tab goes on to the start button
xdotool key Tab Return
box=$(wait_for_window Information "$main") || fail "no information box after Return"
press_ok "$box"
[[ $(stat -c %s "$work/files/kette.ptn") == 2000 ]] || fail "kette.ptn is not 2000 bytes after Return"
rm "$work/files/kette.ptn"
xdotool key KP_Enter # the focus is back on the start button
box=$(wait_for_window Information "$main") || fail "no information box after keypad Enter"
press_ok "$box"
[[ $(stat -c %s "$work/files/kette.ptn") == 2000 ]] || fail "kette.ptn is not 2000 bytes after keypad Enter"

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

step "under right-to-left locales the client area differs from a German one only in Edit1"
# Fresh windows, each active with the focus on Browse...; Edit1 blacked out.
picture() {
  import -window "$1" "$2"
  convert "$2" -fill black -draw "rectangle 8,24 184,44" "$2"
}
for locale in de_DE he_IL ar_EG; do
  start_other LC_ALL=$locale.UTF-8 LANG=$locale.UTF-8 LANGUAGE= || fail "no window under $locale"
  timeout 10 xdotool windowactivate --sync "$other" 2>/dev/null || true
  sleep 0.5 # the first paint
  picture "$other" "$work/$locale.png"
  end_process "$other_pid"
  other_pid=
  wait_for_window_gone "$other" || fail "$locale window still shown"
done
for locale in he_IL ar_EG; do
  differing=$(compare -metric AE "$work/de_DE.png" "$work/$locale.png" null: 2>&1) || true
  [[ $differing == 0 ]] || fail "$locale: $differing pixels differ from de_DE outside Edit1"
done

step "at a scale factor of 1.5 the frame keeps its place; the client area grows"
start_other LC_ALL=C.UTF-8 QT_SCALE_FACTOR=1.5 || fail "no scaled window"
[[ $(client_size "$other") == 368x408 ]] || fail "scaled client area $(client_size "$other"), not 368x408"
place=$(frame_place "$other")
[[ $place == 378,236 ]] || fail "scaled frame at $place, not 378,236"
end_process "$other_pid"
other_pid=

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
