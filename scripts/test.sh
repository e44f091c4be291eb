#!/usr/bin/env bash
# Installs what is missing, builds incrementally, then runs the whole suite.
# usage: scripts/test.sh [BUILD_DIR [extra cmake options...]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build}
shift || true
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$dir" "$@"
cd "$dir"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
