#!/usr/bin/env bash
# Cross-builds Korvo for Windows with mingw-w64 and packs it.
# usage: scripts/build-windows.sh [x86|x64|all]   (default: all)
#   x86 -> build-win32/ and korvo-windows-x86.zip (32-bit; the shipped
#          programs only: no 32-bit test runs here)
#   x64 -> build-win64/ and korvo-windows-x64.zip (64-bit, with the tests)
# The sound bank and the show's song image are made by the Linux build's
# tools (build/, built here first for korvo-song and the bank only).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
which=${1:-all}
case $which in
  x86) arches=(x86) ;;
  x64) arches=(x64) ;;
  all) arches=(x86 x64) ;;
  *) echo "usage: scripts/build-windows.sh [x86|x64|all]" >&2; exit 2 ;;
esac
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1

host=${KORVO_HOST_BUILD:-$root/build}
if [[ ! -f $host/build.ninja ]]; then
  cmake -S "$root" -B "$host" -G Ninja >/dev/null
fi
cmake --build "$host" --parallel "$(nproc)" --target korvo-song korvo_soundbank

for arch in "${arches[@]}"; do
  if [[ $arch == x86 ]]; then
    dir=$root/build-win32 toolchain=$root/cmake/mingw-w64-i686.cmake targets=(--target korvo_programs)
  else
    dir=$root/build-win64 toolchain=$root/cmake/mingw-w64-x86_64.cmake targets=()
  fi
  if [[ ! -f $dir/build.ninja ]]; then
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
          -DKORVO_HOST_TOOLS="$host" >/dev/null
  fi
  cmake --build "$dir" --parallel "$(nproc)" "${targets[@]}"

  # The package: the programs that exist, the sound bank beside them and a
  # README for Windows users; written beside its name and renamed when whole.
  zip=$root/korvo-windows-$arch.zip
  stage=$(mktemp -d)
  trap 'rm -rf "$stage"' EXIT
  mkdir "$stage/korvo"
  for exe in korvo.exe korvo-song.exe; do
    if [[ -f $dir/$exe ]]; then
      cp "$dir/$exe" "$stage/korvo/"
    else
      echo "build-windows: $exe is not built for $arch (its Windows services are missing)" >&2
    fi
  done
  cp "$dir/korvo-soundbank.bin" "$stage/korvo/"
  sed 's/$/\r/' "$root/scripts/README-windows.txt" >"$stage/korvo/README-windows.txt"
  rm -f "$zip.part"
  (cd "$stage" && zip -q -X -r "$zip.part" korvo)
  mv -f "$zip.part" "$zip"
  rm -rf "$stage"
  trap - EXIT
  echo "build-windows: $zip"
done
