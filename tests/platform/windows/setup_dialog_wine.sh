#!/usr/bin/env bash
# Drives the Win32 setup dialog under Wine with real X key events: Enter runs
# with the preselected desktop mode and "Fullscreen", Escape cancels, the Down
# arrow on the style list picks "Borderless". Uses the X display in DISPLAY
# (the one a persistent wineserver already serves) or starts a private Xvfb.
# Leaves a screenshot of the dialog beside the probe (setup_dialog.png).
# usage: setup_dialog_wine.sh PROBE.exe [WINE]
set -euo pipefail
probe=$1
wine=${2:-wine64}
export WINEDEBUG=${WINEDEBUG:--all}
shot=$(dirname "$probe")/setup_dialog.png

if [[ -z ${DISPLAY:-} ]] || ! xdotool getmouselocation >/dev/null 2>&1; then
  trap '[[ -n ${xvfb:-} ]] && kill $xvfb 2>/dev/null || true' EXIT
  source "$(dirname "$0")/../../xvfb.sh"
  start_xvfb 1280x720x24
fi

# run_with SHOT KEYS...: starts the dialog, waits for its window, takes the
# screenshot when SHOT is "shot", sends the keys, prints what the probe said.
run_with() {
  local take=$1 log pid
  shift
  log=$(mktemp)
  "$wine" "$probe" >"$log" 2>&1 &
  pid=$!
  for _ in $(seq 150); do
    xdotool search --name "vantrel korvo engine" >/dev/null 2>&1 && break
    sleep 0.1
  done
  sleep 0.5
  [[ $take == shot ]] && import -window root "$shot"
  xdotool key "$@"
  for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
  tr -d '\r' <"$log"
  rm -f "$log"
}

# "run W H STYLE modes=N desktop=WxH": Enter keeps the preselected desktop
# mode and "Fullscreen".
got=$(run_with shot Return)
[[ $got =~ ^run\ ([0-9]+)\ ([0-9]+)\ 1\ modes=[1-9][0-9]*\ desktop=([0-9]+)x([0-9]+)$ ]] ||
  { echo "Enter: got '$got'"; exit 1; }
[[ ${BASH_REMATCH[1]}x${BASH_REMATCH[2]} == "${BASH_REMATCH[3]}x${BASH_REMATCH[4]}" ]] ||
  { echo "Enter: not the desktop mode: '$got'"; exit 1; }
desktop="${BASH_REMATCH[1]} ${BASH_REMATCH[2]}"
[[ -s $shot ]] || { echo "no screenshot"; exit 1; }
got=$(run_with - Escape)
[[ $got == cancel ]] || { echo "Escape: got '$got'"; exit 1; }
# "Run", the first control, has the focus; the tab order follows the
# template, so one step back wraps to the style list, Down picks
# "Borderless", and one step forward returns to "Run".
got=$(run_with - shift+Tab Down Tab Return)
[[ $got == "run $desktop 2 "* ]] || { echo "style change: got '$got'"; exit 1; }
echo "ok: $got (screenshot: $shot)"
