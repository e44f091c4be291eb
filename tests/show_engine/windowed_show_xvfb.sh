#!/usr/bin/env bash
# The live show in a window under a private Xvfb, with SDL's dummy audio
# driver: the window opens with its title, a screenshot after the loading
# frames shows a scene, and Escape ends the show with exit status 0.
set -euo pipefail
korvo=$1
if [[ -z ${XDG_RUNTIME_DIR:-} ]]; then
  export XDG_RUNTIME_DIR=$(mktemp -d)
fi
work=$(mktemp -d)
for n in $(seq 150 200); do [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] || break; done
export DISPLAY=:$n
Xvfb "$DISPLAY" -screen 0 640x360x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
cleanup() {
  [[ -n ${show:-} ]] && kill "$show" 2>/dev/null || true
  kill $xvfb 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

SDL_AUDIODRIVER=dummy "$korvo" --windowed --size 320x180 >"$work/log" 2>&1 &
show=$!

for _ in $(seq 300); do
  xdotool search --name "vantrel - now on directx 11!" >/dev/null 2>&1 && break
  kill -0 $show 2>/dev/null || { echo "korvo ended early:"; cat "$work/log"; exit 1; }
  sleep 0.1
done
xdotool search --name "vantrel - now on directx 11!" >/dev/null || { echo "no window"; exit 1; }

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
    kill -0 $show 2>/dev/null || { echo "korvo ended early:"; cat "$work/log"; exit 1; }
    sleep 0.25
  done
  return 1
}
# The empty screen is black, the loading screen a ring on blue; the show then
# starts black (scene 1 at the start of its fade-in) and brightens as the
# scene fades in.
wait_for "m > 0.02" || { echo "no loading screen (screen mean $mean)"; cat "$work/log"; exit 1; }
loading=$mean
wait_for "m < 0.01" || { echo "the show never started (screen mean $mean)"; cat "$work/log"; exit 1; }
wait_for "m > 0.02" || { echo "no scene appeared (screen mean $mean)"; cat "$work/log"; exit 1; }
win=$(xdotool search --name "vantrel - now on directx 11!" | head -1)
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus "$win" || true
xdotool key Escape
for _ in $(seq 100); do kill -0 $show 2>/dev/null || break; sleep 0.1; done
if kill -0 $show 2>/dev/null; then echo "Escape did not end the show"; exit 1; fi
status=0
wait $show || status=$?
show=
[[ $status == 0 ]] || { echo "exit status $status"; cat "$work/log"; exit 1; }
echo "ok (loading screen mean $loading, scene mean $mean)"
