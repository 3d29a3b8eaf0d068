#!/usr/bin/env bash
# Preprocesses the engine as the plain-lane build compiles it and fails if any line from our own
# files still holds a compiler extension (__attribute__, __builtin_, #pragma GCC): what a compiler
# without them, MSVC, would reject. Needs a configured plain build (cmake --preset plain).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${1:-$root/build/plain}"

# The compile command of an engine test, turned into a preprocessor run over every engine header.
command=$(ninja -C "$build_dir" -t commands tests/orlenza_engine_tests | grep -m1 '/tests/EngineTests.cpp' || true)
[ -n "$command" ] || { echo "check-plain-lanes: no engine test command in $build_dir" >&2; exit 1; }
grep -q 'ORLENZA_PLAIN_LANES=1' <<<"$command" || { echo "check-plain-lanes: $build_dir is not a plain-lane build" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
{
    echo '#include "Orlenza.h"'
    for header in "$root"/Source/engine/*.h "$root"/Source/engine/platform/*.h; do
        echo "#include \"$header\""
    done
} > "$work/engine.cpp"

command=${command#*ccache-launcher.sh }
command=$(sed -E 's# -MD -MT [^ ]+ -MF [^ ]+##; s# -o [^ ]+# -o '"$work"'/engine.i#; s# -c [^ ]+# -E '"$work"'/engine.cpp#' <<<"$command")
(cd "$build_dir" && eval "$command")

awk -v root="$root/Source/" '
    /^# [0-9]+ "/ { file = $3; gsub(/"/, "", file); ours = index(file, root) == 1; if (ours) seen[file] = 1; next }
    ours && /__attribute__|__builtin_|#pragma GCC/ { print "check-plain-lanes: " file ": " $0; bad++ }
    END {
        n = 0; for (f in seen) n++
        if (n < 5) { print "check-plain-lanes: only " n " of our files were seen"; exit 1 }
        if (bad) exit 1
        print "check-plain-lanes: " n " of our files preprocessed, no compiler extension in them"
    }' "$work/engine.i"
