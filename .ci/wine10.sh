#!/usr/bin/env bash
# The Windows pictures under Wine 10: in a minimal Debian 13 root with Wine 10
# (whose HLSL compiler takes every vertex and pixel stage, and the compute
# passes through the backend's equivalent text), Xvfb and Mesa's llvmpipe,
# the x86_64 build made by .ci/windows.sh
#  * renders `korvo.exe --frame` at the check times, 640x360, and compares
#    each with the Linux build's picture (build/korvo) at the same time: PSNR
#    and the share of pixels whose largest channel difference exceeds 16/255,
#    over rows 1 to 358 (see min_psnr below for the thresholds and why the
#    first and last rows are left out);
#  * fails when any shader does not compile (the frames' stderr) and says how
#    many the backend compiled from the equivalent text;
#  * runs the Direct3D 11 post-processing tests (each pass and the frame chain
#    against the CPU references, which text the backend compiled, that the
#    blit and the overlay leave no texture bound, and that blend and raster
#    state objects are made with their states, not while drawing);
#  * plays `korvo.exe --windowed` for a few seconds and takes screenshots of
#    the display: after the loading screen the show's picture must appear;
#  * says whether the i686 build runs there (it prints one line either way).
# The pictures (w*.png from Windows, l*.png from Linux), the screenshot and the
# logs are left in build-win64/wine10-results/.
#
# The root (debootstrap + Wine's packages) is cached as a zstd tarball in
# $KORVO_CI_CACHE; a missing or unreadable one is rebuilt. Mounts live in a
# private mount namespace and vanish with the stage; the root is deleted on
# exit only when nothing is mounted below it.
#
# Needs root (re-runs itself through sudo otherwise); installs the CI tools
# debootstrap and zstd with apt-get when missing.
#
# environment: KORVO_CI_CACHE     tarball and lock (default /var/cache/korvo-ci)
#              KORVO_CI_WINE10_WORK  where the root is unpacked
#                                 (default /var/tmp/korvo-ci-wine10)
#              KORVO_CI_MIRROR    Debian mirror for debootstrap (default: its own)
#              KORVO_HOST_BUILD   the Linux build (default build/)
#              KORVO_WIN64_BUILD  the x86_64 build (default build-win64/)
#              KORVO_WIN32_BUILD  the i686 build (default build-win32/)
set -euo pipefail

suite=trixie
cache=${KORVO_CI_CACHE:-/var/cache/korvo-ci}
work=${KORVO_CI_WINE10_WORK:-/var/tmp/korvo-ci-wine10}
mirror=${KORVO_CI_MIRROR:-}
path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
packages=(wine wine64 xvfb xauth libgl1 libglx-mesa0 libgl1-mesa-dri libxrender1 libxrandr2
  libxcomposite1 libxcursor1 libxi6 libxinerama1 libxfixes3 libxxf86vm1)
seconds=(0 10 27 31 56 79 101 124 150 171)
size=640x360

say() { echo "wine10: $*" >&2; }

# shellcheck source=root-namespace.sh source-path=SCRIPTDIR
source "$(dirname "$0")/root-namespace.sh"

if [[ ${1:-} != --inside ]]; then
  # ---- host side: lock, tools, inputs, fresh work folder, then the namespaced part.
  if ((EUID != 0)); then
    exec sudo --preserve-env=KORVO_CI_CACHE,KORVO_CI_WINE10_WORK,KORVO_CI_MIRROR,KORVO_HOST_BUILD,KORVO_WIN64_BUILD,KORVO_WIN32_BUILD \
      "$0" "$@"
  fi
  checkout=$(cd "$(dirname "$0")/.." && pwd)
  host=${KORVO_HOST_BUILD:-$checkout/build}
  win64=${KORVO_WIN64_BUILD:-$checkout/build-win64}
  win32=${KORVO_WIN32_BUILD:-$checkout/build-win32}
  for f in "$host/korvo" "$win64/korvo.exe" "$win64/korvo-soundbank.bin" \
           "$win64/tests/post/post_pass_tests.exe" "$win64/tests/post/frame_composition_tests.exe" \
           "$win64/tests/post/compiled_text_tests.exe" "$win64/tests/post/view_binding_tests.exe"; do
    [[ -f $f ]] || { say "missing $f (run scripts/build.sh and .ci/windows.sh first)"; exit 1; }
  done

  mkdir -p "$cache"
  work=$(realpath -m "$work")
  exec 9>"$cache/wine10.lock"
  if ! flock -n 9; then
    say "waiting for another Wine 10 stage to finish"
    flock 9
  fi
  for tool in debootstrap zstd; do
    if ! command -v $tool >/dev/null; then
      say "installing $tool"
      DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $tool ||
        { apt-get update -q && DEBIAN_FRONTEND=noninteractive \
            apt-get install -y -q --no-install-recommends $tool; }
    fi
  done

  export KORVO_CI_CACHE=$cache KORVO_CI_WINE10_WORK=$work KORVO_CI_MIRROR=$mirror
  run_in_mount_namespace "$work" "$host" "$win64" "$win32"
fi

# ---- inside a private mount namespace.
host=$2
win64=$3
win32=$4
results=$win64/wine10-results
root=$work/root
out=$work/out
tarball=$cache/debian-$suite-wine10-amd64.tar.zst
enter_namespace

mount_kernel_fs() {
  mount -t proc proc "$root/proc"
  mount --rbind /sys "$root/sys" && mount --make-rslave "$root/sys"
  mount --rbind /dev "$root/dev" && mount --make-rslave "$root/dev"
}

# Runs a command line in /korvo inside the root as root, with a clean
# environment and the Wine settings. In the background, so that a signal
# stops the stage at once; `in_root_bg` leaves it running (cleanup ends it).
wine_env=(WINEPREFIX=/root/wine64 WINEARCH=win64 WINEDEBUG=-all)
in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root PATH="$path" TERM=dumb "${wine_env[@]}" \
    ${display:+DISPLAY=$display} /bin/bash -c "cd /korvo && $1" </dev/null 9>&- &
  wait $!
}
in_root_bg() {
  chroot "$root" /usr/bin/env -i HOME=/root PATH="$path" TERM=dumb "${wine_env[@]}" \
    ${display:+DISPLAY=$display} /bin/bash -c "cd /korvo && $1" </dev/null 9>&- &
}
display=

# -- the root: from the cached tarball, or debootstrap and Wine's packages
# (and cache it).
base=
if [[ -f $tarball ]]; then
  mkdir -p "$root"
  if zstd -dc "$tarball" 2>"$work/untar.log" | tar -x -C "$root" --numeric-owner 2>>"$work/untar.log" &&
     [[ -x $root/usr/bin/wine && -x $root/usr/bin/Xvfb ]]; then
    base=cached
  else
    say "cached root $tarball is unreadable ($(grep -m 1 . "$work/untar.log")); rebuilding it"
    rm -f "$tarball"
    rm -rf --one-file-system "$root"
  fi
fi
if [[ -z $base ]]; then
  say "debootstrap --variant=minbase $suite${mirror:+ from $mirror}"
  if ! debootstrap --variant=minbase --keyring=/usr/share/keyrings/debian-archive-keyring.gpg \
       "$suite" "$root" ${mirror:+"$mirror"} >"$work/debootstrap.log" 2>&1; then
    tail -n 30 "$work/debootstrap.log" >&2
    say "debootstrap failed"
    exit 1
  fi
  cleanup
  step_done "debootstrap"
  rm -f "$root/etc/resolv.conf"
  cp -L /etc/resolv.conf "$root/etc/resolv.conf"
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod 755 "$root/usr/sbin/policy-rc.d"
  echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/unsafe-io"
  mkdir -p "$root/korvo"
  mount_kernel_fs
  if ! in_root "apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
        --no-install-recommends ${packages[*]} && apt-get clean" >"$work/apt.log" 2>&1; then
    tail -n 30 "$work/apt.log" >&2
    say "installing Wine's packages failed"
    exit 1
  fi
  cleanup
  rmdir "$root/korvo"
  step_done "installed ${#packages[@]} packages"
  tar -C "$root" --numeric-owner -cf - . | zstd -q -T0 -6 -o "$tarball.tmp"
  mv -f "$tarball.tmp" "$tarball"
  base=new
fi
step_done "root ready ($base; $(du -sh "$tarball" | cut -f1) tarball $tarball)"

# -- what the Windows programs need: the x86_64 build's programs and tests,
# the i686 korvo.exe when built, and the fonts the face table names.
mkdir -p "$root/korvo/win64" "$root/korvo/fonts" "$out"
cp "$win64/korvo.exe" "$win64/korvo-soundbank.bin" "$win64"/tests/post/*_tests.exe "$root/korvo/win64/"
if [[ -f $win32/korvo.exe ]]; then
  mkdir -p "$root/korvo/win32"
  cp "$win32/korvo.exe" "$win32/korvo-soundbank.bin" "$root/korvo/win32/"
fi
for family in "Liberation Sans" "Noto Sans" "Noto Serif" "Inter"; do
  fc-list -f '%{file}\n' ":family=$family" | while read -r file; do
    cp -n "$file" "$root/korvo/fonts/" 2>/dev/null || true
  done
done
mount_kernel_fs

# Xvfb picks a free display number (its abstract socket is shared with the
# host, which takes the screenshot) and writes it to fd 3.
in_root_bg 'exec Xvfb -displayfd 3 -br -screen 0 1280x720x24 -nolisten tcp 3>display 2>xvfb.log'
for _ in $(seq 100); do
  [[ -s $root/korvo/display ]] && break
  sleep 0.1
done
[[ -s $root/korvo/display ]] || { cat "$root/korvo/xvfb.log" >&2; say "Xvfb did not start"; exit 1; }
display=:$(head -n1 "$root/korvo/display")

# A 64-bit prefix, one persistent wineserver, and the fonts: the faces the
# show names are replaced by the families the Linux build maps them to.
in_root 'timeout 300 wine wineboot --init >wineboot.log 2>&1; timeout 60 wineserver -w' || true
in_root_bg 'exec wineserver -f -p'
# shellcheck disable=SC2016  # expanded inside the root
in_root 'cp fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" &&
  while IFS="=" read -r face family; do
    wine reg add "HKCU\\Software\\Wine\\Fonts\\Replacements" /v "$face" /t REG_SZ /d "$family" /f >/dev/null 2>&1
  done <<MAP
Arial=Liberation Sans
Arial Black=Inter
Trebuchet MS=Noto Sans
Segoe UI=Noto Sans
Georgia=Noto Serif
MAP'
step_done "prefix ready (DISPLAY=$display)"

failed=0
fail() {
  say "FAILED: $*"
  failed=1
}

# -- the Direct3D 11 tests.
for t in compiled_text_tests post_pass_tests frame_composition_tests view_binding_tests; do
  if in_root "timeout 600 wine win64/$t.exe >$t.log 2>&1"; then
    say "$t: $(grep -E '^\[  PASSED  \]' "$root/korvo/$t.log")"
  else
    grep -E '^\[  FAILED  \]|Failure|error' "$root/korvo/$t.log" | head -n 20 >&2 || true
    fail "$t"
  fi
done
step_done "Direct3D 11 tests run"

# -- the frames, under Wine and on Linux.
frames_log=$root/korvo/frames.log
: >"$frames_log"
for s in "${seconds[@]}"; do
  in_root "cd win64 && timeout 300 wine korvo.exe --frame $((s * 1000)) --png ../w$s.png --size $size 2>>../frames.log" ||
    fail "korvo.exe --frame $((s * 1000)) failed"
  "$host/korvo" --frame $((s * 1000)) --png "$out/l$s.png" --size $size 2>>"$out/linux.log" ||
    fail "korvo --frame $((s * 1000)) failed"
done
step_done "${#seconds[@]} frames rendered under Wine and on Linux"
refused=$(grep -c 'does not compile' "$frames_log" || true)
equivalent=$(grep -c 'an equivalent one is used' "$frames_log" || true)
if ((refused > 0)); then
  grep -A3 -m 5 'does not compile' "$frames_log" >&2
  fail "$refused shader compilations refused"
fi
say "shaders: none refused; $((equivalent / ${#seconds[@]})) a run compiled from the equivalent text"

# The thresholds, from the measured differences of two compilers and two
# rasterisers (rows 1-358: 39-66 dB, at most 0.6 % of the pixels over 16/255;
# the pictures are byte-identical from run to run), with room for a Mesa or
# Wine update; what they must catch costs far more: the show 50 ms later is
# 33 dB and 6 % over, a black frame (a pass missing) 10-14 dB and 57-65 %.
# Rows 0 and 359 are left out: a 16:9 window renders at 640x359, its
# letterbox edges pass through pixel centres, and Direct3D's top-left rule and
# OpenGL break that tie on opposite rows (both fills are right); with them the
# frames measure 35-45 dB and at most 1.0 %.
min_psnr=30
max_over=2.0
printf '%6s %9s %9s %9s %9s\n' time "PSNR" "over16" "PSNR(all)" "over16(all)" >&2
# The share (per cent) of pixels whose largest channel difference exceeds
# 16/255 (the threshold lies between 16 and 17 steps).
over16() {
  convert "$1" "$2" -alpha off -compose difference -composite -separate \
    -evaluate-sequence max -threshold 6.47% -format '%[fx:mean * 100]' info: 2>/dev/null ||
    echo 100
}
psnr() {
  local v
  v=$(compare -metric PSNR "$1" "$2" null: 2>&1 || true)
  [[ $v == inf* || $v == 0 ]] && v=inf
  echo "$v"
}
for s in "${seconds[@]}"; do
  w=$root/korvo/w$s.png l=$out/l$s.png
  if [[ ! -f $w || ! -f $l ]]; then
    fail "frame $s s missing"
    continue
  fi
  convert "$w" -crop 640x358+0+1 +repage "$out/wi$s.png"
  convert "$l" -crop 640x358+0+1 +repage "$out/li$s.png"
  p=$(psnr "$out/wi$s.png" "$out/li$s.png")
  o=$(over16 "$out/wi$s.png" "$out/li$s.png")
  pa=$(psnr "$w" "$l")
  oa=$(over16 "$w" "$l")
  printf '%5ss %9s %8.2f%% %9s %8.2f%%\n' "$s" "$p" "$o" "$pa" "$oa" >&2
  if [[ $p != inf ]] && awk -v p="$p" -v m=$min_psnr 'BEGIN { exit !(p < m) }'; then
    fail "frame $s s: PSNR $p dB under $min_psnr"
  fi
  if awk -v o="$o" -v m=$max_over 'BEGIN { exit !(o > m) }'; then
    fail "frame $s s: $o % of pixels differ by more than 16/255 (over $max_over %)"
  fi
done
step_done "frames compared (threshold: $min_psnr dB, $max_over % over 16/255, rows 1-358)"

# -- the live show in a window. The first lit screenshot is the loading
# screen (a ring on blue); the show has played when a later one is lit and
# differs from it in more than 5 % of the screen (the ring alone changes
# under 1 %). The screen is black around the window.
in_root_bg 'cd win64 && exec timeout 120 wine korvo.exe --windowed --size 640x360 --from 56000 --to 68000 2>../windowed.log'
live=$!
lit=0 changed=0 shown=0
# Per cent of the screen lit above 16/255.
lit_share() {
  convert "$1" -alpha off -colorspace gray -threshold 6.47% -format '%[fx:mean * 100]' info:
}
for _ in $(seq 90); do
  sleep 1
  kill -0 "$live" 2>/dev/null || break
  import -display "$display" -window root "$out/screen.png" 2>/dev/null || continue
  lit=$(lit_share "$out/screen.png")
  awk -v l="$lit" 'BEGIN { exit !(l > 5) }' || continue
  if [[ ! -f $out/loading.png ]]; then
    cp "$out/screen.png" "$out/loading.png"
    continue
  fi
  changed=$(over16 "$out/screen.png" "$out/loading.png")
  if awk -v c="$changed" 'BEGIN { exit !(c > 5) }'; then
    shown=1
    break
  fi
done
if ((shown)); then
  say "korvo.exe --windowed: the show's picture lights ${lit} % of the screen (${changed} % differ from the loading screen)"
else
  fail "korvo.exe --windowed: no picture of the show on the screen (${lit} % lit, ${changed} % differ from the loading screen)"
fi
wait "$live" || fail "korvo.exe --windowed ended with status $?"
if grep -q 'does not compile' "$root/korvo/windowed.log"; then
  fail "korvo.exe --windowed: a shader was refused"
fi
step_done "korvo.exe --windowed"

# -- 32-bit: does this Wine run the i686 build at all?
if [[ -d $root/korvo/win32 ]]; then
  if in_root 'cd win32 && timeout 60 wine korvo.exe --version >../win32.log 2>&1'; then
    say "i686 korvo.exe runs: $(head -n1 "$root/korvo/win32.log")"
  else
    say "i686 korvo.exe does not run under this Wine: $(grep -m1 . "$root/korvo/win32.log")"
  fi
fi

# What a failure is judged from stays beside the build.
rm -rf "$results"
mkdir -p "$results"
cp "$root"/korvo/*.log "$root"/korvo/w*.png "$out"/l[0-9]*.png "$out"/*.log "$results/" 2>/dev/null || true
cp "$out/screen.png" "$results/windowed-screen.png" 2>/dev/null || true
cp "$out/loading.png" "$results/windowed-loading.png" 2>/dev/null || true
say "pictures and logs in $results"

if ((failed)); then
  say "failed in $(($(date +%s) - stage_start)) s"
  exit 1
fi
say "passed in $(($(date +%s) - stage_start)) s"
