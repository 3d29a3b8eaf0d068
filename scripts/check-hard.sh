#!/usr/bin/env bash
# The hardening checks: the whole test suite under AddressSanitizer + UndefinedBehaviorSanitizer,
# a minute of the soak test in that build, the fuzzers in short seeded runs, the concurrency
# stress under ThreadSanitizer and the processing path under RealtimeSanitizer. Each sanitizer
# has its own build (CMakePresets.json) and builds only what it runs; the host-level tests over
# the built bundles run with `make test`.
#   ORLENZA_FUZZ_RUNS (state target, default 20000, seed 1), ORLENZA_FUZZ_OTHER_RUNS (default 5000),
#   ORLENZA_FUZZ_SECONDS (cap per target, default 120),
#   ORLENZA_STRESS_SECONDS (default 5), ORLENZA_RTSAN=0 (skip the RealtimeSanitizer build), JOBS (default nproc)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

jobs="${JOBS:-$(nproc)}"
stress_seconds="${ORLENZA_STRESS_SECONDS:-5}"
summary=()

log() { printf '[check-hard] %s\n' "$*" >&2; }

# Windows need a display: a virtual one when there is none.
with_display() {
    if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
        xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$@"
    else
        "$@"
    fi
}

# step NAME COMMAND...: runs and times one check; the first failure stops the run.
step() {
    local name="$1"; shift
    local start=$SECONDS
    log "$name"
    "$@"
    summary+=("$(printf '%-34s %4ds' "$name" $((SECONDS - start)))")
}

build() { # build PRESET TARGET...
    local preset="$1"; shift
    cmake --preset "$preset" >/dev/null
    # The framework's bundle helpers run sanitized plug-in code at build time: no leak checks there.
    ASAN_OPTIONS=detect_leaks=0 nice -n 10 cmake --build "build/hard-$preset" -j "$jobs" ${1:+--target "$@"}
}

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:suppressions=$PWD/tests/hardening/asan.supp"
export LSAN_OPTIONS="suppressions=$PWD/tests/hardening/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$PWD/tests/hardening/ubsan.supp"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/hardening/tsan.supp"

# --- AddressSanitizer + UndefinedBehaviorSanitizer: every test of the suite ---------------------
step "asan+ubsan: build" build asan
step "asan+ubsan: whole test suite" with_display \
    ctest --test-dir build/hard-asan --output-on-failure -j "$jobs" --timeout 900

# --- Soak: a minute of a host session in real time, same build (scripts/soak.sh) ----------------
# A virtual machine's thread clock charges blocks milliseconds now and then, bypassed blocks too,
# several in a row at times; this short run allows three such episodes (printed), `make soak` none.
step "asan+ubsan: soak (60s)" env SOAK_SECONDS=60 SOAK_SKIP_BUILD=1 SOAK_ALLOWED_OVER_BUDGET=3 bash scripts/soak.sh

# --- Fuzzers: seeded, bounded runs of the state, input-file and LV2 atom targets (scripts/fuzz.sh) --
step "fuzzers (seeded, ${ORLENZA_FUZZ_RUNS:-20000} state runs)" bash scripts/fuzz.sh short

# --- ThreadSanitizer: audio, automation, state and editor threads together ---------------------
step "tsan: build" build tsan orlenza_concurrency_tests
step "tsan: concurrency stress (${stress_seconds}s)" with_display \
    env ORLENZA_STRESS_SECONDS="$stress_seconds" build/hard-tsan/tests/hardening/orlenza_concurrency_tests

# --- RealtimeSanitizer: the processing path as a non-blocking real-time context ----------------
# Needs clang 20 or newer; `scripts/setup.sh hard` (make check-hard) installs Debian's clang-22 where apt offers it.
if [ "${ORLENZA_RTSAN:-1}" = 1 ] && command -v clang++-22 >/dev/null 2>&1; then
    step "rtsan: build" build rtsan orlenza_rtsan_tests
    step "rtsan: processBlock non-blocking" build/hard-rtsan/tests/hardening/orlenza_rtsan_tests
else
    log "RealtimeSanitizer skipped: no clang++-22 on this machine (or ORLENZA_RTSAN=0)"
    summary+=("rtsan: SKIPPED")
fi

log "all hardening checks passed:"
printf '  %s\n' "${summary[@]}" >&2
