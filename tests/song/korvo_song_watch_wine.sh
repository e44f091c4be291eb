#!/usr/bin/env bash
# korvo-song.exe play --watch through Wine (DirectSound where an audio server
# runs, else the wall-clock fallback): an edit saved as editors save it (a new
# file renamed over the old) is heard from the row playing, and a broken edit
# is reported while the last good version plays on.
# usage: korvo_song_watch_wine.sh KORVO-SONG.exe WINE
set -euo pipefail
exe=$1
wine=$2
dir=$(mktemp -d)
player=
cleanup() {
  if [[ -n $player ]]; then
    kill "$player" 2>/dev/null || true
    wait "$player" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
cd "$dir"

# A song of 2,000 rows whose section name tells the versions apart.
song() {
  printf 'tempo 120\nlength 2000\nsection 0 "%s"\nchannel tone WaveSynth\n' "$1"
  printf '  set fine=0 wave1=sine level1=120 attack=1 sustain=200\n  0 A-4\nend\n'
  printf 'route tone -> master 200\n'
}
save() {  # as editors save: a new file renamed over the old
  cat >song.song.swp
  mv -f song.song.swp song.song
}
# wait_for FILE TEXT: up to 30 s for TEXT to appear in FILE.
wait_for() {
  for _ in $(seq 300); do
    tr -d '\r' <"$1" | grep -qF -- "$2" && return 0
    sleep 0.1
  done
  return 1
}
fail() {
  echo "FAIL: $1"
  tr -d '\r' <err.txt | sed 's/^/  stderr: /'
  tr -d '\r' <out.txt | tail -n 5 | sed 's/^/  stdout: /'
  exit 1
}

song first >song.song
"$wine" "$exe" play song.song --watch --from 16 >out.txt 2>err.txt &
player=$!
wait_for out.txt "  first" || fail "the first version is not played"
# With an audio server (a PulseAudio null sink under CI) it plays through DirectSound.
if [[ -n ${PULSE_SERVER:-} ]]; then
  wait_for err.txt "through DirectSound" || fail "not played through DirectSound"
fi
song second | save
wait_for err.txt "korvo-song: reloaded song.song at row " || fail "the edit is not reloaded"
wait_for out.txt "  second" || fail "the edit is not heard"
printf 'tempo 120\nchannel tone Nonesuch\nend\n' | save
wait_for err.txt "keeping the last good version" || fail "the broken edit is not reported"
kill -0 "$player" 2>/dev/null || fail "the player ended on a broken edit"
tr -d '\r' <err.txt | head -n 1
echo "ok: edits reloaded, a broken edit kept the last good version"
