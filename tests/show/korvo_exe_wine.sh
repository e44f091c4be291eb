#!/usr/bin/env bash
# korvo.exe under Wine, where the system's HLSL compiler refuses most of the
# show's shaders: `korvo.exe --windowed --size 320x180` still opens its window,
# prints the compiler's messages once per shader it refuses, runs, and ends
# with exit status 0 on Escape. --render and --join say in one line that this
# build has no video capture (exit status 2). Uses the X display in DISPLAY
# (the one a persistent wineserver already serves) or starts a private Xvfb.
# usage: korvo_exe_wine.sh KORVO.exe WINE
set -euo pipefail
korvo=$1
wine=$2
export WINEDEBUG=${WINEDEBUG:--all}
work=$(mktemp -d)
show=
cleanup() {
  [[ -n $show ]] && kill "$show" 2>/dev/null || true
  [[ -n ${xvfb:-} ]] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
if [[ -z ${DISPLAY:-} ]] || ! xdotool getmouselocation >/dev/null 2>&1; then
  source "$(dirname "$0")/../xvfb.sh"
  start_xvfb 1280x720x24
fi
cd "$work"

fail() {
  echo "$1"
  tr -d '\r' <"$work/log" 2>/dev/null | head -n 40 || true
  exit 1
}

# No video capture in this build: one line, status 2, nothing written.
for job in "--render out.mp4" "--join out.mp4 part-0.mp4"; do
  status=0
  # shellcheck disable=SC2086
  "$wine" "$korvo" $job >"$work/log" 2>&1 || status=$?
  [[ $status == 2 ]] || fail "korvo.exe $job: exit status $status, expected 2"
  [[ $(tr -d '\r' <"$work/log" | grep -c .) == 1 ]] || fail "korvo.exe $job: not one line"
  grep -q "needs FFmpeg" "$work/log" || fail "korvo.exe $job: not the capture message"
  [[ ! -e out.mp4 && ! -e out.mp4.partial ]] || fail "korvo.exe $job left a file"
done

readonly title="vantrel - now on directx 11!"
window() {
  xwininfo -root -tree | grep -F "\"$title" | awk '{ print $1; exit }'
}
"$wine" "$korvo" --windowed --size 320x180 >"$work/log" 2>&1 &
show=$!
for _ in $(seq 600); do
  [[ -n $(window) ]] && break
  kill -0 $show 2>/dev/null || fail "korvo.exe ended before its window appeared:"
  sleep 0.1
done
[[ -n $(window) ]] || fail "no window named '$title'"
# It loads, then plays: the title shows the music time moving on (24 rows, some 4 s).
row=0
for _ in $(seq 900); do
  name=$(xwininfo -root -tree | grep -o "\"$title[^\"]*" | head -n 1 || true)
  [[ $name =~ \|\ row\ ([0-9]+) ]] && row=${BASH_REMATCH[1]}
  ((row >= 24)) && break
  kill -0 $show 2>/dev/null || fail "korvo.exe ended by itself:"
  sleep 0.1
done
((row >= 24)) || fail "the show did not play (title: '$name')"
xdotool windowfocus --sync "$(window)" || true
xdotool key Escape
for _ in $(seq 150); do kill -0 $show 2>/dev/null || break; sleep 0.1; done
kill -0 $show 2>/dev/null && fail "Escape did not end korvo.exe"
status=0
wait $show || status=$?
show=
[[ $status == 0 ]] || fail "korvo.exe: exit status $status after Escape"
tr -d '\r' <"$work/log" >"$work/messages"
# The compiler's messages: once per shader it refuses, nothing else from
# korvo but the audio notice, and no crash report from Wine.
refused=$(grep -c '^korvo: shader .* does not compile:$' "$work/messages" || true)
((refused > 0)) || fail "no compiler messages (does this Wine compile every shader?)"
repeated=$(grep '^korvo: shader ' "$work/messages" | sort | uniq -d)
[[ -z $repeated ]] || fail "shader messages repeated: $repeated"
other=$(grep '^korvo: ' "$work/messages" | grep -v -e '^korvo: shader ' -e '^korvo: no audio output' || true)
[[ -z $other ]] || fail "unexpected messages: $other"
! grep -q -i -e 'unhandled exception' -e 'backtrace:' "$work/messages" || fail "Wine reports a crash:"
echo "ok: played to row $row; $refused shaders refused, each named once"
