#!/usr/bin/env bash
# Renders the show's check frames with one korvo and compares them with the
# PNGs another korvo rendered before (for instance from an earlier commit):
# byte for byte, and where the bytes differ, the largest difference of any
# channel at any pixel (in 1/255 steps, ImageMagick's peak absolute error).
# usage: scripts/compare_frames.sh KORVO REFERENCE_DIR [OUTPUT_DIR]
#   REFERENCE_DIR holds f<seconds>.png for the times below; a missing one is
#   rendered there first with KORVO (so a first run with the old program
#   makes the references). OUTPUT_DIR defaults to a temporary folder.
# Exit status 0 when every frame is byte-identical, 1 otherwise.
set -euo pipefail
if [[ $# -lt 2 || $# -gt 3 ]]; then
  echo "usage: $0 KORVO REFERENCE_DIR [OUTPUT_DIR]" >&2
  exit 2
fi
korvo=$1
reference=$2
output=${3:-$(mktemp -d)}
size=640x360
seconds=(0 10 27 31 33 56 79 101 124 150 171)
mkdir -p "$reference" "$output"
status=0
for s in "${seconds[@]}"; do
  ref=$reference/f$s.png
  out=$output/f$s.png
  if [[ ! -f $ref ]]; then
    "$korvo" --frame $((s * 1000)) --png "$ref" --size $size
    echo "f$s: reference rendered"
    continue
  fi
  "$korvo" --frame $((s * 1000)) --png "$out" --size $size
  if cmp -s "$ref" "$out"; then
    echo "f$s: identical"
  else
    status=1
    # PAE prints the peak error as a fraction in parentheses.
    peak=$(compare -metric PAE "$ref" "$out" null: 2>&1 | sed -n 's/.*(\(.*\)).*/\1/p')
    echo "f$s: differs, largest channel difference $(awk -v p="${peak:-1}" 'BEGIN { printf "%.0f", p * 255 }')/255"
  fi
done
exit $status
