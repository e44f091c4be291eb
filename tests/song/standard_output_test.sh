#!/usr/bin/env bash
# Output to standard output that is cut short (a full disk, here /dev/full)
# fails: one line "PROGRAM: cannot write standard output: REASON" on stderr
# and exit status 1, for every command of the three programs that writes
# there. The same commands to /dev/null succeed.
# usage: standard_output_test.sh KORVO_SONG KORVO_SOUNDBANK [KORVO]
set -uo pipefail
song=$(realpath "$1") soundbank=$(realpath "$2") korvo=${3:+$(realpath "$3")}
bank=$(dirname "$song")/korvo-soundbank.bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
unset DISPLAY WAYLAND_DISPLAY
export SDL_AUDIODRIVER=dummy
failures=0

"$song" new s.song 2>/dev/null && "$song" build s.song -o s.img 2>/dev/null ||
  { echo "FAIL: cannot make the test song"; exit 1; }

# check PROGRAM ARGS...: the command to /dev/null exits 0; to /dev/full it
# exits 1 and says so once, in the last line of stderr.
check() {
  local program=$1 name
  name=$(basename "$program")
  "$@" >/dev/null 2>err
  local status=$?
  [[ $status -eq 0 ]] || { echo "FAIL: $name ${*:2} >/dev/null exited $status"; cat err; failures=$((failures + 1)); }
  "$@" >/dev/full 2>err
  status=$?
  local line="$name: cannot write standard output: No space left on device"
  if [[ $status -ne 1 || $(tail -n 1 err) != "$line" || $(grep -c "standard output" err) -ne 1 ]]; then
    echo "FAIL: $name ${*:2} >/dev/full exited $status; stderr:"; cat err
    failures=$((failures + 1))
  fi
  rm -f o.wav
}

check "$song" --help
check "$song" --version
check "$song" dump s.img
check "$song" dump s.img --data
check "$song" dump s.song --data
check "$song" check s.img
check "$song" render s.img -o o.wav --report
check "$soundbank" --help
check "$soundbank" list "$bank"
sf2=/usr/share/sounds/sf2/default-GM.sf2
[[ ! -f $sf2 ]] || check "$soundbank" samples "$sf2" --match Piano
if [[ -n $korvo ]]; then
  check "$korvo" --help
  check "$korvo" --version
fi
[[ $failures -eq 0 ]] || { echo "$failures failures"; exit 1; }
echo "all passed"
