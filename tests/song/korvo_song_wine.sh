#!/usr/bin/env bash
# korvo-song.exe run as a user runs it, through Wine: help and version, a
# usage error, build, check, dump and render of a song (rendering its text and
# its image give the same WAV file, and no temporary file is left), `new`, a
# missing song, and import-midi refused in one line with status 2 by a build
# without a MIDI file reader, writing nothing. Given the Linux build's
# korvo-song, the starter song (synths and GSM samples from the sound bank)
# must render to the same bytes on both.
# usage: korvo_song_wine.sh KORVO-SONG.exe WINE [HOST-KORVO-SONG]
set -euo pipefail
exe=$1
wine=$2
host=${3:-}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

cat >song.song <<'SONG'
tempo 170
rows-per-beat 4
length 16
channel lead WaveSynth voices 1 active 0..7
  set wave1=saw level1=200 attack=1 decay=10 sustain=128 release=5 env-time=10
  0 C-4
  4 E-4
end
route lead -> master 255
SONG
printf 'MThd\0\0\0\6\0\0\0\1\0\140' >tune.mid

failures=0
# expect STATUS OUT ERR ERRLINES ARGS...: runs korvo-song with ARGS; its
# status must be STATUS, stdout must contain OUT and stderr ERR ("" for
# either: anything), stderr must have ERRLINES lines (-: any number).
expect() {
  local status=$1 out=$2 err=$3 lines=$4 got=0
  shift 4
  "$wine" "$exe" "$@" >out.txt 2>err.txt || got=$?
  tr -d '\r' <out.txt >stdout.txt
  tr -d '\r' <err.txt >stderr.txt
  local problem=
  [[ $got == "$status" ]] || problem="status $got, not $status"
  [[ -z $out ]] || grep -qF -- "$out" stdout.txt || problem+=" stdout lacks '$out'"
  [[ -z $err ]] || grep -qF -- "$err" stderr.txt || problem+=" stderr lacks '$err'"
  [[ $lines == - || $(wc -l <stderr.txt) == "$lines" ]] || problem+=" stderr is not $lines lines"
  if [[ -n $problem ]]; then
    echo "FAIL: korvo-song $*: $problem"
    sed 's/^/  stdout: /' stdout.txt
    sed 's/^/  stderr: /' stderr.txt
    failures=$((failures + 1))
  else
    echo "ok: korvo-song $*"
  fi
}

expect 0 "korvo-song import-midi FILE.mid" "" 0 --help
expect 0 "korvo-song " "" 0 --version
expect 2 "" "korvo-song: unknown command 'bogus'" 2 bogus
expect 2 "" "render needs -o FILE.wav" 2 render song.song
expect 2 "" "cannot read song missing.song" 1 check missing.song
expect 0 "" "" 0 build song.song -o song.img
expect 0 "song.img: ok: " "" 0 check song.img
expect 0 "channel lead WaveSynth" "" 0 dump song.song
expect 0 "" "" - render song.song -o text.wav --report
expect 0 "" "" - render song.img -o image.wav
expect 0 "" "korvo-song play start.song --watch" 2 new start.song
expect 0 "start.song: ok: " "" 0 check start.song
expect 1 "" "korvo-song: start.song exists; new writes only a file that does not" 1 new start.song
expect 2 "" "korvo-song: import-midi needs a MIDI file reader, which this build does not include" 1 \
  import-midi tune.mid -o tune.song

if [[ -n $host ]]; then
  expect 0 "" "" - render start.song -o start.wav
  "$host" render start.song -o host.wav --bank "$(dirname "$exe")/korvo-soundbank.bin" 2>/dev/null
  cmp -s start.wav host.wav ||
    { echo "FAIL: the starter song renders differently on Linux"; failures=$((failures + 1)); }
  rm -f start.wav host.wav
fi

[[ $(head -c 4 text.wav) == RIFF && $(head -c 12 text.wav | tail -c 4) == WAVE ]] ||
  { echo "FAIL: text.wav is no WAV file"; failures=$((failures + 1)); }
[[ $(stat -c %s text.wav) -gt 44 ]] && cmp -s text.wav image.wav ||
  { echo "FAIL: the song's text and its image render differently"; failures=$((failures + 1)); }
[[ ! -e tune.song ]] || { echo "FAIL: import-midi wrote tune.song"; failures=$((failures + 1)); }
left=$(ls | grep -vxE 'song\.song|song\.img|tune\.mid|text\.wav|image\.wav|start\.song|(std)?(out|err)\.txt' || true)
[[ -z $left ]] || { echo "FAIL: files left behind: $left"; failures=$((failures + 1)); }
echo "$failures failures"
[[ $failures == 0 ]]
