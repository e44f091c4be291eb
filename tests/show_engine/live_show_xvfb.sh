#!/usr/bin/env bash
# The live show under a private Xvfb, with SDL's dummy audio driver, started
# the ways a user starts it:
#  1. plain `korvo` opens the setup dialog; Escape cancels it: exit status 0,
#     no show window;
#  2. plain `korvo`, Enter in the dialog: the show runs full screen at the
#     preselected desktop mode (loading screen, then a scene), Escape ends it
#     with exit status 0;
#  3. `korvo --windowed --size 320x180`: no dialog, a window with the show's
#     title, loading screen, a scene, Escape ends it with exit status 0.
set -euo pipefail
korvo=$1
if [[ -z ${XDG_RUNTIME_DIR:-} ]]; then
  export XDG_RUNTIME_DIR=$(mktemp -d)
fi
work=$(mktemp -d)
cleanup() {
  [[ -n ${show:-} ]] && kill "$show" 2>/dev/null || true
  [[ -n ${xvfb:-} ]] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "$0")/../xvfb.sh"
start_xvfb 640x360x24
cd "$work"  # a capture by mistake would land here, not in the build tree

readonly dialogTitle="vantrel korvo engine"
readonly showTitle="vantrel - now on directx 11!"

fail() {
  echo "$1"
  cat "$work/log" 2>/dev/null || true
  exit 1
}
# start ARGS...: runs korvo in the background with its output in $work/log.
start() {
  SDL_AUDIODRIVER=dummy "$korvo" "$@" >"$work/log" 2>&1 &
  show=$!
}
# window NAME: the id of a window whose title starts with NAME (the live
# show adds its time and row), or nothing. Read from the
# window tree: xdotool's name search misses SDL's full-screen window.
window() {
  xwininfo -root -tree | grep -F "\"$1" | awk '{ print $1; exit }'
}
# wait_window NAME: waits until a window of that name exists.
wait_window() {
  for _ in $(seq 300); do
    [[ -n $(window "$1") ]] && return 0
    kill -0 $show 2>/dev/null || fail "korvo ended before a window named '$1' appeared:"
    sleep 0.1
  done
  fail "no window named '$1'"
}
# press NAME KEY: gives the window of that name the keyboard focus (there is
# no window manager to do it) and sends the key.
press() {
  xdotool windowfocus --sync "$(window "$1")" || true
  xdotool key "$2"
}
# expect_exit_0 WHAT: waits for korvo to end and checks its exit status.
expect_exit_0() {
  for _ in $(seq 100); do kill -0 $show 2>/dev/null || break; sleep 0.1; done
  kill -0 $show 2>/dev/null && fail "$1 did not end korvo"
  local status=0
  wait $show || status=$?
  show=
  [[ $status == 0 ]] || fail "$1: exit status $status"
}
# screen_mean: the mean brightness of the screen, 0..1.
screen_mean() {
  import -window root "$work/shot.png" 2>/dev/null || { echo 0; return; }
  identify -format '%[fx:mean]' "$work/shot.png" 2>/dev/null || echo 0
}
# wait_for CONDITION: polls the screen until awk's CONDITION on m holds.
wait_for() {
  for _ in $(seq 120); do
    mean=$(screen_mean)
    awk -v m="$mean" "BEGIN { exit !($1) }" && return 0
    kill -0 $show 2>/dev/null || fail "korvo ended early:"
    sleep 0.25
  done
  return 1
}
# expect_show: the empty screen is black, the loading screen a ring on blue;
# the show then starts black (scene 1 at the start of its fade-in) and
# brightens as the scene fades in.
expect_show() {
  wait_for "m > 0.02" || fail "no loading screen (screen mean $mean)"
  loading=$mean
  wait_for "m < 0.01" || fail "the show never started (screen mean $mean)"
  wait_for "m > 0.02" || fail "no scene appeared (screen mean $mean)"
}

# 1. The dialog, cancelled.
start
wait_window "$dialogTitle"
sleep 0.3
press "$dialogTitle" Escape
expect_exit_0 "Escape in the setup dialog"
[[ -z $(window "$showTitle") ]] || fail "a show window after Cancel"
[[ -z $(ls -A "$work" | grep -v -e '^log$' -e '^shot.png$') ]] || fail "files left: $(ls "$work")"

# 2. The dialog, run with its preselected choice: full screen at 640x360.
start
wait_window "$dialogTitle"
sleep 0.3
press "$dialogTitle" Return
wait_window "$showTitle"
expect_show
size=$(xwininfo -id "$(window "$showTitle")" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')
[[ $size == 640x360 ]] || fail "the show window is not full screen: $size"
press "$showTitle" Escape
expect_exit_0 "Escape in the full-screen show"
echo "dialog run: full screen, loading screen mean $loading, scene mean $mean"

# 3. A window of a given size, no dialog.
start --windowed --size 320x180
wait_window "$showTitle"
[[ -z $(window "$dialogTitle") ]] || fail "the dialog opened with --windowed"
expect_show
press "$showTitle" Escape
expect_exit_0 "Escape in the windowed show"
echo "windowed run: loading screen mean $loading, scene mean $mean"
echo ok
