#!/usr/bin/env bash
# Runs the README's commands on a clean Debian 12 machine: a minimal bookworm
# root made by debootstrap gets the commit under test (HEAD of the checkout
# this script lives in), and inside it, as root via chroot, as a new user would
# (empty ccache, nothing preinstalled): `scripts/setup.sh` installs the
# packages, then `scripts/test.sh`, `scripts/run.sh --version` and one small
# `scripts/run.sh --frame` render run without network, in a network namespace
# of their own: that proves nothing is downloaded at build or run time, and
# keeps the root's X servers (abstract sockets) apart from the host's.
#
# The base system is cached as a tarball straight after debootstrap, before
# any of the project's packages is installed, so every run installs them
# through scripts/setup.sh. A missing or unreadable tarball is rebuilt.
#
# Mounts are made in a private mount namespace: the host never sees them, and
# they vanish with the stage even if it is killed. They are unmounted on every
# exit all the same, and the root is deleted only when nothing is mounted
# below it.
#
# Needs root (re-runs itself through sudo otherwise); installs the CI tool
# debootstrap with apt-get if it is missing.
#
# environment: KORVO_CI_CACHE   tarball and lock (default /var/cache/korvo-ci)
#              KORVO_CI_WORK    where the root is built (default /var/tmp/korvo-ci-root)
#              KORVO_CI_MIRROR  Debian mirror for debootstrap and the root's
#                               apt (default: debootstrap's own default, then
#                               the host's apt sources, as configured)
#              KORVO_CI_SECURITY_MIRROR  its security archive (with KORVO_CI_MIRROR)
set -euo pipefail

suite=bookworm
cache=${KORVO_CI_CACHE:-/var/cache/korvo-ci}
work=${KORVO_CI_WORK:-/var/tmp/korvo-ci-root}
mirror=${KORVO_CI_MIRROR:-}
security_mirror=${KORVO_CI_SECURITY_MIRROR:-}
path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

say() { echo "clean-root: $*" >&2; }

# shellcheck source=root-namespace.sh source-path=SCRIPTDIR
source "$(dirname "$0")/root-namespace.sh"

if [[ ${1:-} != --inside ]]; then
  # ---- host side: lock, tools, fresh work folder, then the namespaced part.
  if ((EUID != 0)); then
    exec sudo --preserve-env=KORVO_CI_CACHE,KORVO_CI_WORK,KORVO_CI_MIRROR,KORVO_CI_SECURITY_MIRROR \
      "$0" "$@"
  fi
  checkout=$(cd "$(dirname "$0")/.." && pwd)
  git=(git -c safe.directory="*" -C "$checkout")
  commit=$("${git[@]}" rev-parse HEAD)
  if [[ -n $("${git[@]}" status --porcelain --untracked-files=no) ]]; then
    say "uncommitted changes are not part of this test; it builds $commit"
  fi

  mkdir -p "$cache"
  work=$(realpath -m "$work")
  exec 9>"$cache/lock"
  if ! flock -n 9; then
    say "waiting for another clean-root stage to finish"
    flock 9
  fi

  if ! command -v debootstrap >/dev/null; then
    say "installing debootstrap"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap ||
      { apt-get update -q && DEBIAN_FRONTEND=noninteractive \
          apt-get install -y -q --no-install-recommends debootstrap; }
  fi

  export KORVO_CI_CACHE=$cache KORVO_CI_WORK=$work KORVO_CI_MIRROR=$mirror \
    KORVO_CI_SECURITY_MIRROR=$security_mirror
  run_in_mount_namespace "$work" "$checkout" "$commit"
fi

# ---- inside a private mount namespace.
checkout=$2
commit=$3
root=$work/root
arch=$(dpkg --print-architecture)
tarball=$cache/debian-$suite-minbase-$arch.tar.gz
enter_namespace

# Runs a command line in /root/korvo inside the root as root, with a clean
# environment; with --offline in a network namespace with no way out. In
# the background, so that a signal stops the stage at once.
in_root() {
  local net=()
  if [[ $1 == --offline ]]; then
    # A machine without internet still has an address besides loopback; the
    # batch scheduler's daemons resolve their addresses only when one exists.
    net=(unshare --net -- sh -c 'ip link set lo up && ip addr add 10.254.0.1/32 dev lo && exec "$@"' sh)
    shift
  fi
  "${net[@]}" chroot "$root" /usr/bin/env -i HOME=/root PATH="$path" TERM=dumb \
    /bin/bash -c "cd /root/korvo && $1" </dev/null 9>&- &
  wait $!
}

# -- base system: from the cached tarball, or debootstrap (and cache it).
base=
if [[ -f $tarball ]]; then
  mkdir -p "$root"
  if tar -xzf "$tarball" -C "$root" --numeric-owner 2>"$work/untar.log" &&
     [[ -x $root/usr/bin/apt-get && -f $root/etc/debian_version ]]; then
    base=cached
  else
    say "cached root $tarball is unreadable ($(grep -m 1 . "$work/untar.log")); rebuilding it"
    rm -f "$tarball"
    rm -rf --one-file-system "$root"
  fi
fi
if [[ -z $base ]]; then
  say "debootstrap --variant=minbase $suite${mirror:+ from $mirror}"
  if ! debootstrap --variant=minbase "$suite" "$root" ${mirror:+"$mirror"} >"$work/debootstrap.log" 2>&1; then
    tail -n 30 "$work/debootstrap.log" >&2
    [[ -f $root/debootstrap/debootstrap.log ]] && tail -n 30 "$root/debootstrap/debootstrap.log" >&2
    say "debootstrap failed"
    exit 1
  fi
  # debootstrap's own mounts are gone once it has finished; never archive them.
  cleanup
  tar -czf "$tarball.tmp" -C "$root" --numeric-owner .
  mv -f "$tarball.tmp" "$tarball"
  base=new
fi
step_done "base system ready ($base; $(du -sh "$tarball" | cut -f1) tarball $tarball)"

# -- what a fresh Debian 12 install has: the suite, its updates and security
# sources; name resolution; no services started by package scripts in a chroot.
# The sources are the host's apt configuration (a Debian 12 machine, as the
# root is), unless a mirror is given.
rm -f "$root/etc/apt/sources.list" "$root"/etc/apt/sources.list.d/*.list \
  "$root"/etc/apt/sources.list.d/*.sources
if [[ -n $mirror ]]; then
  {
    echo "deb $mirror $suite main"
    echo "deb $mirror $suite-updates main"
    if [[ -n $security_mirror ]]; then echo "deb $security_mirror $suite-security main"; fi
  } >"$root/etc/apt/sources.list"
else
  if [[ -f /etc/apt/sources.list ]]; then cp /etc/apt/sources.list "$root/etc/apt/sources.list"; fi
  for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    if [[ -f $f ]]; then cp "$f" "$root/etc/apt/sources.list.d/"; fi
  done
fi
rm -f "$root/etc/resolv.conf"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
# The root is thrown away: dpkg need not sync every file it unpacks (quicker,
# and it changes nothing in what gets installed).
echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/unsafe-io"

# -- the commit under test, as a fresh clone would have it.
git init -q "$root/root/korvo"
git -c safe.directory="*" -C "$root/root/korvo" fetch -q "$checkout" HEAD
fetched=$(git -C "$root/root/korvo" rev-parse FETCH_HEAD)
if [[ $fetched != "$commit" ]]; then
  say "the checkout moved to $fetched while the stage started; stopping"
  exit 1
fi
git -C "$root/root/korvo" checkout -q --detach "$commit"
step_done "cloned $commit"

# -- kernel file systems. Only the namespace of this stage sees them.
mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
# The machine's control groups, as a booted system has them (the batch
# scheduler's node daemon needs them).
if mountpoint -q /sys/fs/cgroup; then
  mount --rbind /sys/fs/cgroup "$root/sys/fs/cgroup"
fi
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$root/dev/shm"

in_root scripts/setup.sh
step_done "scripts/setup.sh installed the packages"

say "scripts/test.sh (offline)"
in_root --offline scripts/test.sh
step_done "scripts/test.sh passed"

in_root --offline 'scripts/run.sh --version'
in_root --offline 'scripts/run.sh --frame 20000 --png /tmp/frame.png --size 320x180'
size=$(chroot "$root" identify -format '%wx%h' /tmp/frame.png)
if [[ $size != 320x180 ]]; then
  say "scripts/run.sh --frame wrote a ${size:-unreadable} PNG, not 320x180"
  exit 1
fi
step_done "scripts/run.sh --version and --frame passed"
say "passed in $(($(date +%s) - stage_start)) s"
