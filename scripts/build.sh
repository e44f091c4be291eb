#!/usr/bin/env bash
# Configures (once) and builds a build folder incrementally.
# usage: scripts/build.sh [BUILD_DIR [extra cmake options...]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build}
shift || true
# Paths under the checkout are hashed relative to it, so checkouts in other
# folders (and their build folders) share ccache results.
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
if [[ ! -f $dir/build.ninja ]]; then
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
fi
cmake --build "$dir" --parallel "$(nproc)"
