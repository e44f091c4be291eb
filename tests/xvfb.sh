# Sourced by the shell tests that need an X server of their own.
#
# start_xvfb WxHxDEPTH: starts a private Xvfb with one screen of that size.
# Xvfb picks a free display number itself and writes it to a descriptor once
# it accepts connections (-displayfd), so tests started at the same time
# never race for a number and nothing probes /tmp/.X11-unix. Exports DISPLAY
# and leaves the server's process id in `xvfb` (the caller kills it); fails
# with the server's messages when it does not come up.
start_xvfb() {
  local number log
  number=$(mktemp)
  log=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp -noreset 3>"$number" >/dev/null 2>"$log" &
  xvfb=$!
  for _ in $(seq 300); do
    [[ -s $number ]] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.05
  done
  if [[ ! -s $number ]]; then
    echo "Xvfb did not start: $(tr '\n' ' ' <"$log")" >&2
    rm -f "$number" "$log"
    return 1
  fi
  export DISPLAY=:$(head -n1 "$number")
  rm -f "$number" "$log"
}
