#!/usr/bin/env bash
# Measures what splitting a capture into segments costs and gains on this
# machine, and prints the model for N machines. Figures, not a test.
# usage: measure-segments.sh [KORVO] [--size WxH] [--fps N] [--from MS] [--to MS]
#        measure-segments.sh --help
# (default: build/korvo, 320x180, 30 fps, 21000 to 25000 ms)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
korvo=$root/build/korvo
die() {
  echo "measure-segments: $* (see measure-segments.sh --help)" >&2
  exit 2
}
if [[ $# -gt 0 && $1 != -* ]]; then korvo=$1; shift; fi
size=320x180 fps=30 from=21000 to=25000
while (($#)); do
  case $1 in
    -h | --help) awk 'NR > 1 { if (!/^#/) exit; sub(/^# ?/, ""); print }' "$0"; exit 0 ;;
    --size | --fps | --from | --to) (($# >= 2)) || die "$1 needs a value" ;;
    *) die "unknown option '$1'" ;;
  esac
  case $1 in
    --size) size=$2 ;;
    --fps) fps=$2 ;;
    --from) from=$2 ;;
    --to) to=$2 ;;
  esac
  shift 2
done
[[ -x $korvo ]] || { echo "measure-segments: no korvo at $korvo" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
span=(--size "$size" --fps "$fps" --from "$from" --to "$to")
frames=$(( ((to - from) * fps + 999) / 1000 ))
now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
run() { "$korvo" "$@" 2>>"$work/log" || { cat "$work/log" >&2; exit 1; }; }

echo "segments of a capture on $(nproc) cores: $size, $fps fps, $from to $to ms ($frames frames)"

t0=$(now); run --render "$work/whole.mp4" "${span[@]}"; t1=$(now)
single=$(seconds "$t0" "$t1")
# One process's fixed cost: start-up, engine build, the catch-up frame.
t0=$(now)
run --render "$work/one.mp4" --size "$size" --fps "$fps" --from "$from" \
  --to "$((from + 1000 / fps))"
t1=$(now)
fixed=$(seconds "$t0" "$t1")

t0=$(now)
run --render "$work/a0.mp4" --segment 0/2 "${span[@]}"
run --render "$work/a1.mp4" --segment 1/2 "${span[@]}"
t1=$(now)
sequential=$(seconds "$t0" "$t1")
t0=$(now); run --join "$work/joined.mp4" "$work/a0.mp4" "$work/a1.mp4"; t1=$(now)
join=$(seconds "$t0" "$t1")

# The join's music: the span's (rendered from the song's start) and the whole show's.
t0=$(now); run --wav "$work/span.wav" --from "$from" --to "$to"; t1=$(now)
music=$(seconds "$t0" "$t1")
t0=$(now); run --wav "$work/show.wav"; t1=$(now)
musicShow=$(seconds "$t0" "$t1")

t0=$(now)
run --render "$work/b0.mp4" --segment 0/2 "${span[@]}" &
p0=$!
run --render "$work/b1.mp4" --segment 1/2 "${span[@]}" &
p1=$!
wait "$p0" "$p1"
t1=$(now)
parallel=$(seconds "$t0" "$t1")

awk -v single="$single" -v fixed="$fixed" -v seq="$sequential" -v join="$join" \
  -v par="$parallel" -v frames="$frames" -v fps="$fps" -v music="$music" \
  -v musicShow="$musicShow" 'BEGIN {
  perFrame = (single - fixed) / (frames - 1)
  printf "single --render:                  %7.2f s\n", single
  printf "one process, one frame:           %7.2f s (start-up, engine build, catch-up)\n", fixed
  printf "per frame:                        %7.3f s\n", perFrame
  printf "2 segments one after the other:   %7.2f s\n", seq
  printf "join (remux + music + AAC):       %7.2f s = %.1f %% of the single render\n", join, 100 * join / single
  printf "  of which the music (as --wav):  %7.2f s (from the song'"'"'s start)\n", music
  printf "2 segments at once + join:        %7.2f s = %.2fx the single render'"'"'s speed\n", par + join, single / (par + join)
  whole = 172 * fps
  printf "\nmodel for the whole show (%d frames) on N machines like this one:\n", whole
  # The join beside its music is mostly start-up; copying packets is cheap.
  joinShow = musicShow + (join - music)
  printf "  T(N) = fixed + frames / N * per frame + join (%.1f s: the whole music %.1f s and the rest)\n", joinShow, musicShow
  for (n = 1; n <= 64; n *= 2) {
    t = fixed + whole / n * perFrame + (n > 1 ? joinShow : 0)
    printf "  N = %2d: %8.1f min  (speed-up %.1fx)\n", n, t / 60, (fixed + whole * perFrame) / t
  }
}'
