#!/usr/bin/env bash
# The Windows programs under Wine with paths that no ANSI code page spells:
# a folder "Jörg ☃" holding the programs with their sound bank, the songs,
# a sample file and the outputs. korvo-song.exe takes such names on its
# command line, finds the bank beside itself, reads the sample the song
# names, writes its files under exactly the names given and names them in
# its messages in UTF-8; its render equals the one made from an ASCII
# folder. korvo.exe --wav likewise, with the bank beside it or given.
# usage: unicode_paths_wine.sh KORVO-SONG.exe WINE [KORVO.exe]
set -euo pipefail
song_exe=$(realpath "$1")
wine=$2
korvo_exe=${3:+$(realpath "$3")}
export WINEDEBUG=${WINEDEBUG:--all}
# Wine spells Unix file names in the locale's character set: UTF-8 here.
export LC_ALL=C.UTF-8
bank=$(dirname "$song_exe")/korvo-soundbank.bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

folder="Jörg ☃"
bin="$folder/bin ✓"
mkdir -p "$bin"
cp "$song_exe" "$bank" "$bin/"
[[ -z $korvo_exe ]] || cp "$korvo_exe" "$bin/"

failures=0
fail() {
  echo "FAIL: $1"
  [[ ! -s err.txt ]] || tr -d '\r' <err.txt | sed 's/^/  stderr: /'
  failures=$((failures + 1))
}
# run PROGRAM ARGS...: status in $status, stderr in err.txt.
run() {
  status=0
  "$wine" "$@" >out.txt 2>err.txt || status=$?
}

# A 16-bit mono WAV file of 0.1 s, a square wave.
{
  printf 'RIFF\x98\x22\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00'
  printf '\x44\xac\x00\x00\x88\x58\x01\x00\x02\x00\x10\x00data\x74\x22\x00\x00'
  for _ in $(seq 2205); do printf '\x00\x40\x00\xc0'; done
} >"$folder/sämple ☃.wav"
cat >"$folder/kit ☃.song" <<'SONG'
tempo 170
length 16
channel kit DrumSampler
  slot 0 k file "sämple ☃.wav"
  hits k "x...x...x...x..."
end
route kit -> master 255
SONG

# `new` writes the starter song under its name and says so in UTF-8.
run "$bin/korvo-song.exe" new "$folder/start ☃.song"
[[ $status == 0 && -s "$folder/start ☃.song" ]] || fail "new: status $status, or no 'start ☃.song'"
grep -qF "wrote $folder/start ☃.song;" err.txt || fail "new: the message does not name 'start ☃.song'"

# The starter song plays GSM samples from the bank, found beside the program
# in the non-ASCII folder: the same WAV file as from the build folder.
run "$bin/korvo-song.exe" render "$folder/start ☃.song" -o "$folder/start ☃.wav"
[[ $status == 0 && -s "$folder/start ☃.wav" ]] || fail "render beside the bank: status $status"
run "$song_exe" render "$folder/start ☃.song" -o start.wav
[[ $status == 0 ]] || fail "render from the build folder: status $status"
cmp -s "$folder/start ☃.wav" start.wav || fail "the render from 'bin ✓' differs from the build folder's"

# A sample file named relative to the song, and stems into a new folder.
run "$song_exe" render "$folder/kit ☃.song" -o "$folder/mïx ☃.wav" --stems "$folder/stëms ☃"
[[ $status == 0 ]] || fail "render with a sample file: status $status"
[[ -s "$folder/mïx ☃.wav" && -s "$folder/stëms ☃/01-kit.wav" ]] ||
  fail "render with a sample file: 'mïx ☃.wav' or 'stëms ☃/01-kit.wav' missing"
run "$song_exe" build "$folder/kit ☃.song" -o "$folder/kit ☃.img" --bank "$bin/korvo-soundbank.bin"
[[ $status == 0 && -s "$folder/kit ☃.img" ]] || fail "build with --bank: status $status"
run "$song_exe" check "$folder/nö such ☃.song"
[[ $status == 2 ]] && grep -qF "cannot read song $folder/nö such ☃.song" err.txt ||
  fail "a missing song: status $status, or not named in UTF-8"

# A sample named in bytes that are not UTF-8 (std::filesystem throws on
# them): refused in one line, not a crash.
printf 'tempo 170\nlength 16\nchannel k DrumSampler\n  slot 0 k file "J\xf6rg.wav"\n  hits k "x..."\nend\nroute k -> master 255\n' >bad.song
run "$song_exe" check bad.song
[[ $status == 2 ]] && grep -q 'cannot read sample .*: the name is not valid UTF-8' err.txt ||
  fail "a sample name that is not UTF-8: status $status"
rm -f bad.song

if [[ -n $korvo_exe ]]; then
  # korvo.exe --wav: the bank beside it, or given, in the non-ASCII folder.
  run "$bin/korvo.exe" --wav "$folder/shöw ☃.wav" --from 0 --to 3000
  [[ $status == 0 && -s "$folder/shöw ☃.wav" ]] || fail "korvo.exe --wav beside the bank: status $status"
  ! grep -q 'silent' err.txt || fail "korvo.exe beside the bank: bank instruments silent"
  run "$korvo_exe" --wav show.wav --from 0 --to 3000 --soundbank "$bin/korvo-soundbank.bin"
  [[ $status == 0 ]] || fail "korvo.exe --soundbank: status $status"
  ! grep -q 'silent' err.txt || fail "korvo.exe --soundbank: bank instruments silent"
  cmp -s "$folder/shöw ☃.wav" show.wav || fail "korvo.exe: the two renders differ"
fi

# Every file under exactly its name, no temporary left (in byte order).
listing=$(cd "$folder" && find . -type f | LC_ALL=C sort | tr '\n' ' ')
expected="./bin ✓/korvo-song.exe ./bin ✓/korvo-soundbank.bin "
[[ -z $korvo_exe ]] || expected+="./bin ✓/korvo.exe "
expected+="./kit ☃.img ./kit ☃.song ./mïx ☃.wav "
[[ -z $korvo_exe ]] || expected+="./shöw ☃.wav "
expected+="./start ☃.song ./start ☃.wav ./stëms ☃/01-kit.wav ./sämple ☃.wav "
[[ $listing == "$expected" ]] || fail "the files: '$listing', expected '$expected'"
echo "$failures failures"
[[ $failures == 0 ]]
