#!/usr/bin/env bash
# The korvo executable's command line, run as a user runs it (no display):
# usage errors are one line on stderr ending with a pointer to --help and exit
# with status 2; -h/-V print the usage and version; every job refuses an
# unreadable, malformed or binary --song in one line (or the compiler's
# file:line:column lines) with status 2 before it writes anything, and every
# job that writes music refuses a song its missing bank would leave silent;
# song text plays like its image; outputs take the format their extension
# names or are refused; --frame says what it wrote, or why it could not.
set -uo pipefail
korvo=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"  # a capture by mistake would land here
unset DISPLAY WAYLAND_DISPLAY
export SDL_AUDIODRIVER=dummy
failures=0

fail() {
  echo "FAIL: $1"
  echo "--- stderr:"; cat err
  failures=$((failures + 1))
}

# expect STATUS STDERR-REGEX LINES ARGS...: runs korvo with ARGS; checks its
# exit status, that stderr matches the extended regex and has LINES lines,
# and that no output file appeared.
expect() {
  local status=$1 pattern=$2 lines=$3
  shift 3
  "$korvo" "$@" >out 2>err
  local got=$?
  [[ $got -eq $status ]] || fail "korvo $* exited $got, not $status"
  grep -Eq -- "$pattern" err || fail "korvo $*: stderr does not match: $pattern"
  [[ $(wc -l <err) -eq $lines ]] || fail "korvo $*: stderr has $(wc -l <err) lines, not $lines"
  ! grep -q "usage:" err || fail "korvo $*: the usage was printed for an error"
  local f
  for f in o.wav o.png o.mp4 korvo.mp4 --size; do
    [[ ! -e $f ]] || { fail "korvo $* left $f"; rm -f -- "$f"; }
  done
}

hint='\(see korvo --help\)$'
# Usage errors.
expect 2 "^korvo: unknown option '--bogus' $hint" 1 --bogus
expect 2 "^korvo: unexpected argument 'x.song'" 1 x.song
expect 2 "^korvo: option --png needs FILE before '--size' .*--png=VALUE" 1 \
  --frame 0 --png --size 640x360
expect 2 "option --fps does not apply to --wav" 1 --wav o.wav --fps 30
expect 2 "option --fps does not apply to --frame" 1 --frame 0 --png o.png --fps 30
expect 2 "option --fps does not apply to the live show" 1 --windowed --fps 5
expect 2 "option --loop does not apply to --render" 1 --render o.mp4 --loop
expect 2 "--from must be earlier than --to" 1 --windowed --from 5000 --to 4000
expect 2 "option --size does not apply to --wav" 1 --wav o.wav --size 640x360
expect 2 "--size 16384x16384 needs 13.5 GiB of GPU memory; the most is 4.0 GiB" 1 \
  --frame 0 --png o.png --size 16384x16384
expect 2 "--render needs an even width and height for H.264, not 641x360" 1 \
  --render o.mp4 --size 641x360
expect 2 "the capture without a display needs an even width and height" 1 --size 641x361
# Segments of a render, and their join.
expect 2 "^korvo: option --segment 3/3: K counts from 0 and must be below N .*$hint" 1 \
  --render o.mp4 --segment 3/3
expect 2 "^korvo: option --segment 0/0: N must be at least 1 $hint" 1 --render o.mp4 --segment 0/0
expect 2 "^korvo: option --segment needs K/N" 1 --render o.mp4 --segment 2
expect 2 "^korvo: --segment 0/31: the span has only 30 frames at 30 fps, so N may be at most 30" 1 \
  --render o.mp4 --fps 30 --from 1000 --to 2000 --segment 0/31
expect 2 "option --segment does not apply to .*only to --render" 1 --segment 0/2
expect 2 "^korvo: --join needs the segment files after OUT $hint" 1 --join o.mp4
expect 2 "option --fps does not apply to --join" 1 --join o.mp4 a.mp4 --fps 30
# A repeated option is refused, not settled by its last value.
expect 2 "^korvo: option --from is given twice \(give it once\) $hint" 1 \
  --wav o.wav --from 1000 --from 2000
# Outputs whose extension names another format than the job writes.
expect 2 "^korvo: option --png o.jpg: --frame writes PNG pictures only; name the file .png $hint" 1 \
  --frame 0 --png o.jpg
expect 2 "^korvo: --render o.webm: the extension .webm names FFmpeg's webm format, which cannot hold H.264 video with AAC audio" 1 \
  --render o.webm --size 64x36
expect 2 "^korvo: --render o.xyz: FFmpeg knows no video container for the extension .xyz; name the video .mp4, .mkv or .mov" 1 \
  --render o.xyz --size 64x36
expect 2 "^korvo: --render o.mkv: a segment is an MP4 file for --join; name it .mp4$" 1 \
  --render o.mkv --segment 0/2
expect 2 "^korvo: --join o.jpg: the extension .jpg names FFmpeg's" 1 --join o.jpg a.mp4
# A song whose bank instruments cannot be read is refused by every job that
# writes its music, before any work (the join has not looked at a.mp4 yet).
for job in "--wav o.wav" "--render o.mp4 --size 64x36" "--join o.mp4 a.mp4" "--size 64x36"; do
  lines=1
  [[ $job == "--size 64x36" ]] && lines=2
  writer=${job%% *}
  [[ $job == "--size 64x36" ]] && writer="the capture"
  # shellcheck disable=SC2086
  expect 2 "^korvo: cannot read sound bank .*nobank.bin.*; the song's bank instruments would be silent in the music $writer writes$" \
    $lines $job --soundbank nobank.bin
done

# The short forms.
"$korvo" -h >out 2>err && grep -q "^usage: korvo" out && [[ ! -s err ]] || fail "korvo -h"
"$korvo" -V >out 2>err && grep -Eq "^korvo [0-9]+\.[0-9]+\.[0-9]+$" out || fail "korvo -V"

# Songs: each job refuses the same bad song the same way, before any work.
# The capture without a display says so first, then refuses.
printf 'channel a SuperSynth\n  0 H-4\nend\n' >bad.song
printf 'MVM\0garbage' >bad.mvm
: >empty.song
printf 'MThd\0\0\0\6\0\1\0\1\1\340MTrk\0\0\0\4\0\377\57\0' >song.mid
for job in "--wav o.wav" "--frame 0 --png o.png" "--render o.mp4 --size 64x36" "--size 64x36"; do
  lines=1
  [[ $job == "--size 64x36" ]] && lines=2
  # shellcheck disable=SC2086
  expect 2 "^bad.song:2:5: error: 'H-4' is not a note" $lines $job --song bad.song
  # shellcheck disable=SC2086
  expect 2 "^korvo: bad.mvm: bad song image: byte 11" $lines $job --song bad.mvm
  # shellcheck disable=SC2086
  expect 2 "^korvo: empty.song: the file is empty" $lines $job --song empty.song
  # shellcheck disable=SC2086
  expect 2 "^korvo: cannot read .*missing.song" $lines $job --song missing.song
  # shellcheck disable=SC2086
  expect 2 "^korvo: song.mid: not a song image or song text \(binary data\)$" $lines $job \
    --song song.mid
done

# Song text plays: --wav of the text and of its image give the same file.
printf 'tempo 120\nlength 16\nchannel a SuperSynth\n  0 C-4\nend\nroute a -> master 255\n' >tiny.song
"$korvo" --wav text.wav --song tiny.song 2>err || fail "korvo --wav text.wav --song tiny.song"
"$(dirname "$korvo")/korvo-song" build tiny.song -o tiny.mvm 2>err || fail "korvo-song build"
"$korvo" --wav image.wav --song tiny.mvm 2>err || fail "korvo --wav image.wav --song tiny.mvm"
cmp -s text.wav image.wav || fail "song text and its image render differently"
# A song without bank instruments needs no bank.
"$korvo" --wav nobank.wav --song tiny.song --soundbank nobank.bin 2>err ||
  fail "korvo --wav with a song that needs no bank"

# --frame says what it wrote, as every other job does.
"$korvo" --frame 1000 --png f.png --size 64x36 >out 2>err || fail "korvo --frame"
[[ $(cat err) == "korvo: wrote f.png: 64x36, the frame at 1000 ms" ]] ||
  fail "korvo --frame did not say what it wrote"
[[ $(head -c 4 f.png | od -An -tx1) == " 89 50 4e 47" ]] || fail "f.png is not a PNG"
# A PNG that cannot be written (here a file size limit, as a full disk does)
# is one line naming the file and the reason, and nothing is left behind.
(trap '' XFSZ; ulimit -f 4; exec "$korvo" --frame 30000 --png big.png --size 320x180) >out 2>err
status=$?
[[ $status -eq 1 ]] || fail "--frame into a full file system exited $status, not 1"
[[ $(cat err) == "korvo: cannot write big.png: File too large" ]] ||
  fail "--frame into a full file system is not one line naming the file and the reason"
[[ -z $(find . -name '*big.png*') ]] || fail "--frame into a full file system left a file"

# --render takes the container its file's extension names.
"$korvo" --render o.mkv --size 64x36 --fps 10 --to 200 >out 2>err || fail "korvo --render o.mkv"
[[ $(head -c 4 o.mkv | od -An -tx1) == " 1a 45 df a3" ]] || fail "o.mkv is not Matroska"
rm -f o.mkv

# A display that cannot be opened counts as none: the show is captured.
DISPLAY=:9999 "$korvo" --size 64x36 --fps 10 --to 200 >out 2>err
status=$?
[[ $status -eq 0 ]] || fail "korvo with an unreachable display exited $status, not 0"
[[ $(head -1 err) == "korvo: no display; capturing the show to korvo.mp4 (64x36, 10 fps)" ]] ||
  fail "korvo with an unreachable display did not capture"
[[ -s korvo.mp4 ]] || fail "korvo with an unreachable display wrote no korvo.mp4"
rm -f korvo.mp4

[[ $failures -eq 0 ]] || { echo "$failures failures"; exit 1; }
echo "all korvo command-line checks passed"
