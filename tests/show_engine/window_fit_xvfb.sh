#!/usr/bin/env bash
# What korvo says and shows about its window, the way a user meets it:
#  1. a window style without any display, or with a display no server
#     answers: one line naming it, exit status 1, nothing captured (plain
#     korvo takes a display no server answers as none and captures);
#  2. `korvo --windowed` on a 1024x768 screen, without XDG_RUNTIME_DIR and
#     with SDL's own audio driver choice (this machine has no sound card):
#     the largest 16:9 window (1024x576, centred), at most the one line about
#     the audio output on stderr; resized to 800x600, the picture keeps its
#     shape between black bars (800x450 at y = 75).
set -euo pipefail
korvo=$1
work=$(mktemp -d)
# free_display FIRST: a display number no server has, for the checks without
# one (the tests' own servers take the lowest free numbers: see xvfb.sh).
free_display() {
  for n in $(seq "$1" $(($1 + 50))); do
    [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] || { echo "$n"; return; }
  done
}
cleanup() {
  [[ -n ${show:-} ]] && kill "$show" 2>/dev/null || true
  [[ -n ${xvfb:-} ]] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "$0")/../xvfb.sh"
cd "$work"  # a capture by mistake would land here
fail() {
  echo "$1"
  cat "$work/err" 2>/dev/null || true
  exit 1
}
# expect_line STATUS LINE CMD...: CMD exits with STATUS and prints exactly LINE on stderr.
expect_line() {
  local want_status=$1 line=$2 status=0
  shift 2
  "$@" >/dev/null 2>"$work/err" </dev/null || status=$?
  [[ $status == "$want_status" ]] || fail "$*: exit status $status, not $want_status"
  [[ $(cat "$work/err") == "$line" ]] || fail "$*: stderr is not '$line':"
}

# 1. No display.
unset WAYLAND_DISPLAY
expect_line 1 "korvo: no display" env -u DISPLAY "$korvo" --windowed
expect_line 1 "korvo: no display" env -u DISPLAY "$korvo" --fullscreen --size 320x180
n=$(free_display 210)
expect_line 1 "korvo: cannot open display :$n" env DISPLAY=:$n "$korvo" --windowed
# Plain korvo takes such a display as none: it captures (a short span here).
status=0
env DISPLAY=:$n "$korvo" --size 64x36 --fps 10 --to 200 >/dev/null 2>"$work/err" </dev/null ||
  status=$?
[[ $status == 0 ]] || fail "korvo with display :$n: exit status $status, not 0"
[[ $(head -1 "$work/err") == "korvo: no display; capturing the show to korvo.mp4 (64x36, 10 fps)" ]] ||
  fail "korvo with display :$n did not capture:"
rm -f korvo.mp4
[[ -z $(ls -A "$work" | grep -v '^err$') ]] || fail "files left: $(ls "$work")"

# 2. A window fitted to a small screen, then resized.
start_xvfb 1024x768x24
env -u XDG_RUNTIME_DIR -u SDL_AUDIODRIVER "$korvo" --windowed >/dev/null 2>"$work/err" &
show=$!
window=
for _ in $(seq 300); do
  window=$(xwininfo -root -tree | awk '/"vantrel - now on directx 11!/ { print $1; exit }')
  [[ -n $window ]] && break
  kill -0 $show 2>/dev/null || fail "korvo ended before its window appeared:"
  sleep 0.1
done
[[ -n $window ]] || fail "no window"
geometry=$(xwininfo -id "$window" | awk '/Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 }
  /Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h "+" x "+" y }')
[[ $geometry == 1024x576+0+96 ]] || fail "the window is $geometry, not 1024x576+0+96"

xdotool windowsize "$window" 800 600
xdotool windowmove "$window" 0 0
# brightest WxH+X+Y: the largest channel value in that part of the screen shot.
brightest() { convert "$work/shot.png" -crop "$1" +repage -format '%[max]' info:; }
letterboxed=
for _ in $(seq 120); do
  kill -0 $show 2>/dev/null || fail "korvo ended early:"
  if import -window root "$work/shot.png" 2>/dev/null &&
     [[ $(brightest 800x73+0+0) == 0 && $(brightest 800x73+0+527) == 0 &&
        $(brightest 800x446+0+77) != 0 ]]; then
    letterboxed=1
    break
  fi
  sleep 0.5
done
[[ -n $letterboxed ]] || fail "no black bars above and below the picture in the 800x600 window"

xdotool windowfocus --sync "$window" || true
xdotool key Escape
for _ in $(seq 100); do kill -0 $show 2>/dev/null || break; sleep 0.1; done
status=0
wait $show || status=$?
show=
[[ $status == 0 ]] || fail "Escape: exit status $status"
lines=$(wc -l <"$work/err")
[[ $lines -le 1 ]] || fail "more than one line on stderr:"
if [[ $lines == 1 ]]; then
  grep -q "^korvo: no audio device (.*); playing silently through SDL's dummy driver$" "$work/err" ||
    fail "stderr is not the one line about the audio output:"
fi
echo "window 1024x576 on a 1024x768 screen, letterboxed at 800x600; stderr: $(cat "$work/err")"
echo ok
