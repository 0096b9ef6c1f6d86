#!/usr/bin/env bash
# Drives the real window in a virtual X server, as a person would: starts
# cyclora, clicks "Check for sociables", copies the results list through the
# clipboard and checks it, then clicks a number in the list and closes the
# divisor box.
#   window_e2e.sh CYCLORA [--screenshot FILE]
# With --screenshot, the window is also saved as a PNG after the search.
# Exits 77 (skipped) when Xvfb, xdotool or xclip is missing.
set -euo pipefail

app=${1:?usage: window_e2e.sh CYCLORA [--screenshot FILE]}
shift
shot=""
while [ $# -gt 0 ]; do
  case $1 in
    --screenshot) shot=${2:?}; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

for tool in Xvfb xdotool xclip; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
if [ -n "$shot" ]; then
  command -v import >/dev/null || { echo "import (ImageMagick) is needed for --screenshot" >&2; exit 1; }
fi

work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# Xvfb picks a free display itself and reports its number.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
read -r -t 20 number <"$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$number"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb

# libxkbcommon-x11 (set up by Qt's X11 platform) passes strndup a counted,
# unterminated name; strict string checks in a sanitizer build take that
# for an overflow. Only that option is relaxed, for the program only.
if [ -n "${ASAN_OPTIONS:-}" ]; then
  ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0" "$app" >"$work/app.log" 2>&1 &
else
  "$app" >"$work/app.log" 2>&1 &
fi
app_pid=$!
pids+=("$app_pid")

wid=""
for _ in $(seq 100); do
  wid=$(xdotool search --onlyvisible --name '^Cyclora$' 2>/dev/null | head -n1) || true
  [ -n "$wid" ] && break
  kill -0 "$app_pid" 2>/dev/null || fail "cyclora exited: $(cat "$work/app.log")"
  sleep 0.1
done
[ -n "$wid" ] || fail "no window titled Cyclora"
# No window manager here: give the window the keyboard focus by hand.
xdotool windowfocus --sync "$wid"
sleep 0.5

# "Check for sociables": 24,456 137 x 25 in the window.
xdotool mousemove --window "$wid" 92 468 click 1

# The search is done when Stop is gone and the results list holds its
# lines; read them by keyboard: Tab from the start button into the list,
# select all, copy.
expected=$'28\n220, 284\n496\n1184, 1210\n2620, 2924\n5020, 5564\n6232, 6368\n8128'
got=""
for _ in $(seq 60); do
  sleep 0.5
  xdotool key --clearmodifiers Tab ctrl+a ctrl+c
  got=$(xclip -o -selection clipboard 2>/dev/null || true)
  [ "$got" = "$expected" ] && break
  # Back to the start button for the next try.
  xdotool key --clearmodifiers shift+Tab
done
[ "$got" = "$expected" ] || fail "results list holds:
$got"
echo "results list: 8 lines as expected"

if [ -n "$shot" ]; then
  # Caret back to the start, so the list shows unselected.
  xdotool key --clearmodifiers ctrl+Home
  sleep 0.3
  import -window "$wid" "$shot"
  echo "screenshot: $shot"
fi

# A click below the last line puts the caret after the final line break:
# the divisor box for 0 opens, a second window titled Cyclora.
xdotool mousemove --window "$wid" 540 340 click 1
box=""
for _ in $(seq 50); do
  box=$(xdotool search --onlyvisible --name '^Cyclora$' 2>/dev/null | grep -vx "$wid" | head -n1) || true
  [ -n "$box" ] && break
  sleep 0.1
done
[ -n "$box" ] || fail "no divisor box after a click in the results list"
xdotool windowfocus --sync "$box"
xdotool key --clearmodifiers Return
for _ in $(seq 50); do
  xdotool search --onlyvisible --name '^Cyclora$' 2>/dev/null | grep -qvx "$wid" || break
  sleep 0.1
done
! xdotool search --onlyvisible --name '^Cyclora$' 2>/dev/null | grep -qvx "$wid" || fail "divisor box did not close"
echo "divisor box: opened and closed"

kill -0 "$app_pid" 2>/dev/null || fail "cyclora died"
echo "PASS"
