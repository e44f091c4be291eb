#!/usr/bin/env bash
# Windows stage: cross-builds Korvo with mingw-w64 and runs the x86_64 suite
# through Wine. The i686 build compiles and links only what its zip ships (the
# programs and the sound bank, target korvo_programs): this kernel runs no
# 32-bit programs, so its tests would never run. The Linux build (build/, or $KORVO_HOST_BUILD) provides the
# host tools: korvo-song for the show's song image and the sound bank.
#
# For the tests it starts an Xvfb display (Direct3D 11 needs one), a
# PulseAudio daemon with a null sink (DirectSound needs a device) and a
# persistent wineserver in a private, cached prefix (each test then takes well
# under a second instead of several), and stops all three by pid on exit.
#
# environment: KORVO_WINEPREFIX  the prefix (default ~/.cache/korvo/wine64,
#                                created once by cmake/wine-emulator.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1

scripts/setup.sh
host=${KORVO_HOST_BUILD:-$root/build}
if [[ ! -f $host/build.ninja ]]; then
  cmake -S "$root" -B "$host" -G Ninja >/dev/null
fi
cmake --build "$host" --parallel "$(nproc)" --target korvo-song korvo_soundbank

configure() {  # configure DIR TOOLCHAIN
  if [[ ! -f $1/build.ninja ]]; then
    cmake -S "$root" -B "$1" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$2" \
          -DKORVO_HOST_TOOLS="$host" -DKORVO_BENCH=OFF >/dev/null
  fi
}
echo "-- build-win32 (i686: the shipped programs, compiled and linked only)"
configure build-win32 mingw-w64-i686.cmake
cmake --build build-win32 --parallel "$(nproc)" --target korvo_programs
echo "-- build-win64"
configure build-win64 mingw-w64-x86_64.cmake
cmake --build build-win64 --parallel "$(nproc)"

# Services for the tests, each stopped by its pid on every exit.
pids=()
run_dir=$(mktemp -d)
cleanup() {
  local pid
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$run_dir"
}
trap cleanup EXIT

# Xvfb picks a free display number and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$run_dir/display" 2>"$run_dir/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do
  [[ -s $run_dir/display ]] && break
  sleep 0.1
done
[[ -s $run_dir/display ]] || { cat "$run_dir/xvfb.log"; echo "windows: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$run_dir/display")

# PulseAudio in this stage's own runtime folder: a null sink at 44.1 kHz that
# plays at real time, and the native protocol for Wine's audio driver.
export XDG_RUNTIME_DIR=$run_dir/xdg
mkdir -m 700 "$XDG_RUNTIME_DIR"
export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disallow-exit \
  -L "module-null-sink rate=44100" -L module-native-protocol-unix \
  >"$run_dir/pulse.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  [[ -S $XDG_RUNTIME_DIR/pulse/native ]] && break
  sleep 0.1
done
[[ -S $XDG_RUNTIME_DIR/pulse/native ]] || { cat "$run_dir/pulse.log"; echo "windows: PulseAudio did not start" >&2; exit 1; }

# The prefix is made once (and reused); then a persistent wineserver.
export WINEPREFIX=${KORVO_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/korvo/wine64}
export KORVO_WINEPREFIX=$WINEPREFIX WINEARCH=win64 WINEDEBUG=-all
cmake/wine-emulator.sh cmd /c exit >/dev/null 2>&1 || true
# The server that made or used the prefix ends on its own; a persistent one
# left by an earlier run would make this wait for ever.
if ! timeout 60 wineserver -w; then
  echo "windows: a wineserver left running holds the prefix; stopping it"
  wineserver -k || true
fi
wineserver -f -p &
pids+=($!)
/usr/lib/wine/wine64 wineboot -u >/dev/null 2>&1 || true

# The prefix has no fonts of its own: the faces the show names are replaced
# by the same families the Linux build maps them to, so text measures alike.
fonts=$WINEPREFIX/drive_c/windows/Fonts
mkdir -p "$fonts"
for family in "Liberation Sans" "Noto Sans" "Noto Serif" "Inter"; do
  fc-list -f '%{file}\n' ":family=$family" | while read -r file; do
    cp -n "$file" "$fonts/" 2>/dev/null || true
  done
done
while IFS='=' read -r face family; do
  /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /t REG_SZ \
    /d "$family" /f >/dev/null 2>&1 || true
done <<'MAP'
Arial=Liberation Sans
Arial Black=Inter
Trebuchet MS=Noto Sans
Segoe UI=Noto Sans
Georgia=Noto Serif
MAP

echo "-- x86_64 suite under Wine (DISPLAY=$DISPLAY)"
cd build-win64
# Under load a Wine process now and then fails to start at all (no output,
# a failure within a tenth of a second; seen once in 368 tests): the tests
# that failed run once more, alone, and are named. A test that fails again
# fails the stage.
if ! ctest --output-on-failure --parallel "$(nproc)" --timeout 600; then
  echo "windows: running the failed tests once more: $(tr '\n' ' ' <Testing/Temporary/LastTestsFailed.log)"
  ctest --rerun-failed --output-on-failure --timeout 600
  echo "windows: the failed tests passed on a second run"
fi
