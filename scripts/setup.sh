#!/usr/bin/env bash
# Installs every Debian package Korvo needs to build, test and run.
# Idempotent: only missing packages are installed, and `apt-get update` runs
# at most once, only when something has to be installed.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config ccache clang libclang-rt-14-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # renderer: OpenGL 4.5 through epoxy, HLSL via glslang + SPIRV-Cross, EGL on Mesa
  # (glslang's CMake package imports glslangValidator, which glslang-tools ships)
  glslang-dev glslang-tools spirv-tools libspirv-cross-c-shared-dev libepoxy-dev libegl-dev
  libegl1 libegl-mesa0 libgl1-mesa-dri libgbm1
  # window, audio
  libsdl2-dev
  # text: fonts, rasterising, outline tessellation
  libfreetype-dev libfontconfig-dev libglu1-mesa-dev fontconfig
  fonts-liberation2 fonts-noto-core fonts-inter
  # GSM 6.10 sample data
  libgsm1-dev
  # PNG export of single frames
  libpng-dev
  # video capture
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  # setup dialog
  libgtk-3-dev
  # General MIDI sound bank
  fluid-soundfont-gm
  # loudness measurement (EBU R 128) of the song tools and the mix checks
  libebur128-dev
  # Standard MIDI File import of the song tools
  libsmf-dev
  # sample-rate conversion of the song tools' sample files
  libsoxr-dev
  # window tests
  xvfb xauth xdotool x11-utils libx11-dev libxtst-dev imagemagick
  # rendering on a cluster: the Slurm scheduler and its authentication (the
  # scheduler test starts a one-node cluster of its own)
  slurm-wlm munge
  # Windows cross build (mingw-w64, posix threads) and its tests: 64-bit Wine,
  # a PulseAudio null sink for DirectSound, zip for the packages.
  # No i386 architecture: 32-bit programs cannot run on this kernel anyway.
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine wine64 pulseaudio zip
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "setup: installing ${missing[*]}" >&2
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
