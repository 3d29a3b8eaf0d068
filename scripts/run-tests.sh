#!/usr/bin/env bash
# Runs every test of a build folder; window tests get a virtual display when none is there.
set -euo pipefail
build_dir="${1:-build/release}"
cd "$(dirname "${BASH_SOURCE[0]}")/.."

tests=(ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" --timeout 900)

# -noreset: the server keeps its atoms when one test process leaves and the next arrives.
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "${tests[@]}"
else
    "${tests[@]}"
fi
