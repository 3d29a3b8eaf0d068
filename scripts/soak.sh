#!/usr/bin/env bash
# The soak test: a long host session in real time (tests/hardening/SoakTest.cpp) in the
# AddressSanitizer + UndefinedBehaviorSanitizer build, on a virtual display for the editor.
#   SOAK_SECONDS (default 600), JOBS (default nproc)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

export SOAK_SECONDS="${SOAK_SECONDS:-600}"
jobs="${JOBS:-$(nproc)}"

# As in scripts/check-hard.sh. The quarantine of freed blocks, which ASan keeps back to catch a
# late use, holds 256 MB by default and would fill over minutes of state restores, showing as
# growth; at 16 MB it is full within the warm-up, so what grows after that is ours.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:quarantine_size_mb=16:suppressions=$PWD/tests/hardening/asan.supp"
export LSAN_OPTIONS="suppressions=$PWD/tests/hardening/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$PWD/tests/hardening/ubsan.supp"

if [ "${SOAK_SKIP_BUILD:-0}" != 1 ]; then
    cmake --preset asan >/dev/null
    nice -n 10 cmake --build build/hard-asan -j "$jobs" --target orlenza_soak
fi

binary=build/hard-asan/tests/hardening/orlenza_soak
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$binary"
fi
exec "$binary"
