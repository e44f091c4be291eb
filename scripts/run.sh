#!/usr/bin/env bash
# Installs what is missing, builds incrementally, then runs korvo with the
# given options.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build" >&2
exec "$root/build/korvo" "$@"
