#!/usr/bin/env bash
# Runs a test program on an X display of its own with a real window manager:
# Xvfb with one screen of the given size, openbox on it, the program with
# Qt's xcb platform. Exit 77 (skipped, with the reason) when Xvfb, openbox or
# xprop or xwininfo (x11-utils) is not installed.
#
# usage: under_openbox.sh WIDTHxHEIGHT PROGRAM [ARGUMENTS...]
set -euo pipefail

screen="$1"
shift
for tool in Xvfb openbox xprop xwininfo; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "under_openbox: SKIPPED: $tool is not installed (scripts/setup installs it)"
    exit 77
  fi
done

work="$(mktemp -d)"
xvfb_pid=""
wm_pid=""
finish() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT

# Xvfb picks a free display number itself and writes it to the pipe. It
# keeps running as it is when its last client goes (-noreset): a reset
# between the checks below and openbox's start would turn openbox away.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
read -r -t 30 number <"$work/display" || { echo "under_openbox: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$number"
# Answering clients before openbox comes.
for _ in $(seq 100); do
  xprop -root >/dev/null 2>&1 && break
  kill -0 "$xvfb_pid" 2>/dev/null || { echo "under_openbox: Xvfb ended" >&2; cat "$work/xvfb.log" >&2; exit 1; }
  sleep 0.1
done

# openbox with its packaged configuration; ready once it has claimed the
# screen (the root window names the window manager's check window).
HOME="$work" openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 100); do
  if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then break; fi
  kill -0 "$wm_pid" 2>/dev/null || {
    echo "under_openbox: openbox ended on $DISPLAY" >&2
    cat "$work/openbox.log" "$work/xvfb.log" >&2
    exit 1
  }
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" \
  || { echo "under_openbox: openbox did not take the screen" >&2; exit 1; }
echo "under_openbox: Xvfb $DISPLAY at $screen with openbox"

# The program sees the display, not the offscreen platform the other tests use.
QT_QPA_PLATFORM=xcb QT_ENABLE_HIGHDPI_SCALING=0 "$@"
