#!/usr/bin/env bash
# Checks that every #include "..." in the sources points along the layer
# table below (docs/ARCHITECTURE.md explains it). Prints one line per wrong
# include, "file:line: X may not include Y (path)", and exits 1 if there is
# any. Run from anywhere; CTest runs it as `layer_check`.
# usage: scripts/check-layers.sh [SOURCE_DIR]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

# Each line: a layer, then the layers its files may include ("*": any).
# A file belongs to the longest layer that is a prefix of its path; its own
# layer is always allowed.
table='
runtime
scene/math
platform           runtime scene/math
synth              runtime platform
synth/output       runtime platform synth
renderer           runtime scene/math platform
renderer/gl        runtime scene/math platform renderer platform/linux
renderer/d3d11     runtime scene/math platform renderer platform/windows
scene              runtime scene/math platform renderer
platform/linux     runtime scene/math platform synth synth/output
platform/windows   runtime scene/math platform synth synth/output
bank               runtime platform synth
song               runtime platform synth synth/output bank
show/scenes        runtime scene/math platform renderer scene
show               runtime scene/math platform synth synth/output renderer scene bank song show/scenes
tools              runtime platform synth synth/output bank song
tests              *
bench              *
'

folders=$(awk 'NF { print $1 }' <<<"$table" | tr '\n' ' ')
find $folders -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cpp' -o -name '*.inl' \) \
    -print0 2>/dev/null | sort -z | xargs -0 grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' |
    awk -v table="$table" '
    BEGIN {
        n = split(table, lines, "\n")
        for (i = 1; i <= n; i++) {
            k = split(lines[i], w, " ")
            if (k == 0) continue
            layers[w[1]] = 1
            allowed[w[1], w[1]] = 1
            for (j = 2; j <= k; j++) allowed[w[1], w[j]] = 1
        }
    }
    # The longest layer name that is a prefix of the path; "" for none.
    function layerOf(path,   best, l) {
        best = ""
        for (l in layers)
            if (index(path, l "/") == 1 && length(l) > length(best)) best = l
        return best
    }
    {
        file = $0; sub(/:.*/, "", file)
        rest = substr($0, length(file) + 2)
        line = rest; sub(/:.*/, "", line)
        inc = rest; sub(/^[^"]*"/, "", inc); sub(/".*/, "", inc)
        from = layerOf(file)
        to = layerOf(inc)
        # A name without a known layer is a file beside the includer or a
        # library header; neither crosses a layer.
        if (from == "" || to == "" || allowed[from, "*"] || allowed[from, to]) next
        printf "%s:%s: %s may not include %s (%s)\n", file, line, from, to, inc
        bad = 1
    }
    END { exit bad }'
