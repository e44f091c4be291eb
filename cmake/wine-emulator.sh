#!/usr/bin/env bash
# Runs a Windows x86_64 program through Wine for ctest and the test
# discovery: quiet (WINEDEBUG=-all), in a private prefix that is created once
# ($KORVO_WINEPREFIX, default ~/.cache/korvo/wine64). A persistent wineserver
# (`wineserver -p`, as scripts/build-windows.sh and CI start) makes each run
# take well under a second instead of several.
set -euo pipefail
export WINEPREFIX=${KORVO_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/korvo/wine64}
export WINEARCH=win64 WINEDEBUG=${WINEDEBUG:--all}
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  # One process creates it; the others wait for it.
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [[ ! -f $WINEPREFIX/system.reg ]]; then
    /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 || true
  fi
  flock -u 9
fi
exec /usr/lib/wine/wine64 "$@"
