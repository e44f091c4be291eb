#!/usr/bin/env bash
# Drives the GTK setup dialog under a private Xvfb with real X key events:
# Enter runs with the preselected desktop mode and "Fullscreen", Escape
# cancels, the Down arrow on the style list picks "Borderless"; without a
# display the dialog reports itself unavailable.
set -euo pipefail
probe=$1
if [[ -z ${XDG_RUNTIME_DIR:-} ]]; then
  export XDG_RUNTIME_DIR=$(mktemp -d)
fi

out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$probe")
[[ $out == unavailable ]] || { echo "no display: got '$out'"; exit 1; }

trap '[[ -n ${xvfb:-} ]] && kill $xvfb 2>/dev/null || true' EXIT
source "$(dirname "$0")/../xvfb.sh"
start_xvfb 1280x720x24

# run_with KEYS...: starts the dialog, waits for its window, sends the keys.
run_with() {
  local log
  log=$(mktemp)
  "$probe" >"$log" 2>&1 &
  local pid=$!
  for _ in $(seq 100); do
    xdotool search --name "vantrel korvo engine" >/dev/null 2>&1 && break
    sleep 0.1
  done
  sleep 0.3
  xdotool key "$@"
  for _ in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill $pid 2>/dev/null || true
  cat "$log"
  rm -f "$log"
}

got=$(run_with Return)
[[ $got == "run 1280 720 1 modes=1 desktop=1280x720" ]] || { echo "Enter: got '$got'"; exit 1; }
got=$(run_with Escape)
[[ $got == cancel ]] || { echo "Escape: got '$got'"; exit 1; }
# From the focused "Run" button, two steps back reach the style list; Down
# moves its selection from "Fullscreen" to "Borderless"; two steps forward
# return to "Run".
got=$(run_with shift+Tab shift+Tab Down Tab Tab Return)
[[ $got == "run 1280 720 2 modes=1 desktop=1280x720" ]] || { echo "style change: got '$got'"; exit 1; }
echo ok
