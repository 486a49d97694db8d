# Sourced by the end-to-end test and scripts/screenshot.sh: a virtual screen
# (Xvfb) with a small window manager (openbox), and waiting for windows on
# it. Everything started here is ended by stop_virtual_screen, which the
# caller puts in its EXIT trap.

VS_XVFB_PID=
VS_WM_PID=
VS_DIR=

# Starts Xvfb on a free display (it picks the number itself) at 96 dpi, then
# openbox, and exports DISPLAY. Fails after 20 s if either does not come up.
start_virtual_screen() {
  VS_DIR=$(mktemp -d)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -dpi 96 -nolisten tcp 3>"$VS_DIR/display" \
    >"$VS_DIR/xvfb.log" 2>&1 &
  VS_XVFB_PID=$!
  local tries=0
  until [[ -s $VS_DIR/display ]]; do
    if ! kill -0 "$VS_XVFB_PID" 2>/dev/null || ((++tries > 200)); then
      echo "virtual screen: Xvfb did not start" >&2
      cat "$VS_DIR/xvfb.log" >&2
      return 1
    fi
    sleep 0.1
  done
  export DISPLAY=":$(head -n1 "$VS_DIR/display")"

  openbox --sm-disable >"$VS_DIR/openbox.log" 2>&1 &
  VS_WM_PID=$!
  tries=0
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    if ! kill -0 "$VS_WM_PID" 2>/dev/null || ((++tries > 200)); then
      echo "virtual screen: openbox did not start" >&2
      cat "$VS_DIR/openbox.log" >&2
      return 1
    fi
    sleep 0.1
  done
}

# Ends process PID (a child of this shell) if it still runs; no PID, no-op.
end_process() {
  if [[ -n ${1:-} ]] && kill -0 "$1" 2>/dev/null; then
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
  fi
}

# Ends openbox and Xvfb (only the processes started above) and removes the
# scratch folder.
stop_virtual_screen() {
  local pid
  for pid in $VS_WM_PID $VS_XVFB_PID; do
    end_process "$pid"
  done
  VS_WM_PID= VS_XVFB_PID=
  [[ -n $VS_DIR ]] && rm -rf "$VS_DIR"
  VS_DIR=
}

# Prints the id of a visible window whose title is exactly TITLE (case
# counts) and that is none of the ids given after it; waits up to 20 s.
wait_for_window() {
  local title=$1 id tries=0
  shift
  while ((tries++ < 200)); do
    for id in $(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null); do
      [[ " $* " == *" $id "* ]] && continue
      if [[ $(xdotool getwindowname "$id" 2>/dev/null) == "$title" ]]; then
        echo "$id"
        return 0
      fi
    done
    sleep 0.1
  done
  echo "no window \"$title\" within 20 s" >&2
  return 1
}

# Waits up to 20 s until window ID is no longer shown.
wait_for_window_gone() {
  local tries=0
  while xwininfo -id "$1" 2>/dev/null | grep -q 'IsViewable'; do
    if ((tries++ > 200)); then
      echo "window $1 still shown after 20 s" >&2
      return 1
    fi
    sleep 0.1
  done
}
