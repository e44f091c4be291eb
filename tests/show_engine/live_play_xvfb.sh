#!/usr/bin/env bash
# Live play from the middle of the show under a private Xvfb with SDL's dummy
# audio driver, driven by real key presses and read back from the window
# title (music time, row, scene):
#  1. --from 75000 starts inside scene 4 (the title names the scene drawn);
#  2. Space pauses: the clock stands still, and Right / Page Down move it by
#     exactly 16 and 128 rows while paused; Space resumes and it runs on;
#  3. --from/--to with --loop goes back to --from at --to.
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
cd "$work"

readonly showTitle="vantrel - now on directx 11!"

fail() {
  echo "$1"
  echo "last title: $(title)"
  cat "$work/log" 2>/dev/null || true
  exit 1
}
start() {
  SDL_AUDIODRIVER=dummy "$korvo" --windowed --size 160x90 "$@" >"$work/log" 2>&1 &
  show=$!
}
# title: the show window's title, or nothing.
title() {
  { xwininfo -root -tree | grep -o "\"$showTitle[^\"]*\"" || true; } | head -1 | tr -d '"'
}
# ms TITLE / row TITLE / scene TITLE: the fields of a title.
ms() { sed -n 's/.*| \([0-9]*\):\([0-9]*\)\.\([0-9]*\) |.*/\1 \2 \3/p' <<<"$1" | awk '{ print $1 * 60000 + $2 * 1000 + $3 }'; }
row() { sed -n 's/.*| row \([0-9]*\) |.*/\1/p' <<<"$1"; }
scene() { sed -n 's/.*| scene \([0-9-]*\) |.*/\1/p' <<<"$1"; }
# wait_title REGEX [SECONDS]: waits until the title matches.
wait_title() {
  for _ in $(seq $((${2:-240} * 4))); do
    t=$(title)
    [[ $t =~ $1 ]] && return 0
    kill -0 $show 2>/dev/null || fail "korvo ended before its title matched '$1':"
    sleep 0.25
  done
  fail "the title never matched '$1'"
}
press() {
  local window
  window=$(xwininfo -root -tree | grep -F "\"$showTitle" | awk '{ print $1; exit }')
  xdotool windowfocus --sync "$window" || true
  xdotool key "$1"
}
# playing_title: waits until the music plays (neither seeking nor paused)
# and the clock has moved on from the start; leaves the title in $t.
playing_title() {
  wait_title "fps$" "${1:-240}"
  local first
  first=$(ms "$t")
  for _ in $(seq 240); do
    t=$(title)
    [[ $t =~ fps$ ]] && (($(ms "$t") > first)) && return 0
    sleep 0.25
  done
  fail "the clock never moved on from $first ms"
}
expect_exit_0() {
  for _ in $(seq 200); do kill -0 $show 2>/dev/null || break; sleep 0.1; done
  kill -0 $show 2>/dev/null && fail "$1 did not end korvo"
  local status=0
  wait $show || status=$?
  show=
  [[ $status == 0 ]] || fail "$1: exit status $status"
}

# 1. Inside scene 4 (67,764 to 90,352 ms).
start --from 75000
playing_title
[[ $(scene "$t") == 4 ]] || fail "started at 75000 ms but the window shows scene $(scene "$t")"
(($(ms "$t") >= 75000)) || fail "the clock is before --from: $t"
echo "from 75000: $t"

# 2. Pause, seek while paused, resume.
press space
wait_title "paused$" 60
paused=$t
sleep 1.5
t=$(title)
[[ $(ms "$t") == $(ms "$paused") ]] || fail "the clock moved while paused: $paused, then $t"
r=$(row "$t")
press Right
wait_title "row $((r + 16)) \\|.*paused$" 120
press Next
wait_title "row $((r + 16 + 128)) \\|.*paused$" 120
echo "paused at row $r, Right and Page Down: $t"
# A scene is 128 rows: the title names the scene of the row it shows.
[[ $(scene "$t") == $(($(row "$t") / 128 + 1)) ]] || fail "row and scene disagree: $t"
held=$(ms "$t")
press space
playing_title 240
(($(ms "$t") > held)) || fail "the clock did not run on after resuming: $t"
echo "resumed: $t"
press Escape
expect_exit_0 "Escape"

# 3. A loop of 1.5 s: the clock comes back to the start of the span.
start --from 100000 --to 101500 --loop
playing_title
last=$(ms "$t")
wrapped=
for _ in $(seq 960); do
  t=$(title)
  now=$(ms "$t")
  [[ -n $now ]] || { sleep 0.25; continue; }
  ((now < 101500)) || fail "the clock passed --to: $t"
  ((now >= 100000)) || fail "the clock is before --from: $t"
  if ((now < last)); then wrapped=$t; break; fi
  last=$now
  kill -0 $show 2>/dev/null || fail "korvo ended instead of looping:"
  sleep 0.25
done
[[ -n $wrapped ]] || fail "the clock never went back to --from"
echo "looped: $last ms, then $wrapped"
press Escape
expect_exit_0 "Escape in the loop"
echo ok
