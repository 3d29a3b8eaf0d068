#!/usr/bin/env bash
# The engine tests (engine, reference, vector maths, callback: orlenza_engine_tests) and the golden
# scenes (orlenza_golden_tests: the committed output hashes on every target) on builds other than
# the native release one:
#   1. aarch64: cross-compiled with Debian's aarch64-linux-gnu toolchain (preset ports-aarch64,
#      cmake/aarch64-linux-gnu.cmake) and run under qemu-user;
#   2. the plain backend: preset `plain`, run natively, and its preprocessed engine checked for
#      compiler extensions (scripts/check-plain-lanes.sh, counted as one more test);
#   3. native builds of the framework-free tests (tests/portable) with GCC and with Clang, the golden
#      scenes run as the processor allows, then capped at AVX2 and at the baseline (ORLENZA_MAX_TARGET);
#   4. windows: the framework-free tests (tests/portable: the engine's maths, the golden scenes) cross-compiled
#      for 64-bit Windows with Debian's MinGW-w64 (cmake/x86_64-w64-mingw32.cmake) into
#      build/ports-windows, each program listed in its portable-tests.txt run under Wine
#      (scripts/wine-run.sh, which keeps Wine's messages in build/ports-windows/wine/wine.log).
# Every test result of all runs is counted; the last line is `check-ports: N passed, M failed`.
# The exit status is non-zero when a test failed, a run did not finish or a build failed.
#   JOBS (default nproc), ORLENZA_PORTS_TIMEOUT (seconds per test run, default 1800),
#   ORLENZA_EXHAUSTIVE_STRIDE_SCALE (under emulation, default 16: exhaustive float sweeps that
#   many times coarser), ORLENZA_WINE_SWEEP_STEP (under Wine, default 256: every n-th float of the
#   maths sweeps)
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.." || exit 1

jobs="${JOBS:-$(nproc)}"
run_timeout="${ORLENZA_PORTS_TIMEOUT:-1800}"
stride_scale="${ORLENZA_EXHAUSTIVE_STRIDE_SCALE:-16}"
wine_sweep_step="${ORLENZA_WINE_SWEEP_STEP:-256}"
targets=(orlenza_engine_tests orlenza_golden_tests)

passed=0
failed=0
broken=0 # builds or runs that failed outside any test
summary=()

log() { printf '[check-ports] %s\n' "$*" >&2; }

note() { # note NAME START EXIT_STATUS: keeps a step's wall time for the closing table
    summary+=("$(printf '%-40s %5ds%s' "$1" $((SECONDS - $2)) "$([ "$3" = 0 ] || echo "  (exit $3)")")")
}

timed() { # timed NAME COMMAND...: runs one step and notes its wall time
    local name="$1"; shift
    local start=$SECONDS rc=0
    log "$name"
    "$@" || rc=$?
    note "$name" "$start" "$rc"
    return "$rc"
}

# configure PRESET: configures; build_dir is then the preset's build folder.
build_dir=
configure() {
    local out
    build_dir=
    out=$(cmake --preset "$1" 2>&1) || { printf '%s\n' "$out" >&2; return 1; }
    build_dir=$(printf '%s\n' "$out" | sed -n 's/^-- Build files have been written to: //p' | tail -n 1)
    [ -n "$build_dir" ] || { printf '%s\n' "$out" >&2; return 1; }
}

build() { # build DIR: builds the engine tests only
    nice -n 10 cmake --build "$1" -j "$jobs" --target "${targets[@]}"
}

# count LOG EXIT_STATUS: adds one run's per-test results to the totals. A test that started and
# has no result (a crash or the time limit) counts as failed; so does a run that failed with no
# failed test to show for it (it did not start, or failed outside the tests).
count() {
    local file="$1" status="$2" ok bad skipped started unfinished
    ok=$(grep -cE '^\[       OK \] .* \([0-9]+ ms\)$' "$file")
    bad=$(grep -cE '^\[  FAILED  \] .* \([0-9]+ ms\)$' "$file")
    skipped=$(grep -cE '^\[  SKIPPED \] .* \([0-9]+ ms\)$' "$file")
    started=$(grep -cE '^\[ RUN      \] ' "$file")
    unfinished=$((started - ok - bad - skipped))
    [ "$unfinished" -ge 0 ] || unfinished=0
    passed=$((passed + ok))
    failed=$((failed + bad + unfinished))
    [ "$unfinished" = 0 ] || log "$unfinished test(s) started without a result (exit $status)"
    if [ "$status" != 0 ] && [ $((bad + unfinished)) = 0 ]; then
        log "the run failed (exit $status) with no failed test: counted as one failure"
        failed=$((failed + 1))
    fi
    [ "$skipped" = 0 ] || log "$skipped test(s) skipped"
    grep -E '^\[  FAILED  \] .* \([0-9]+ ms\)$' "$file" | sed 's/^/    /' >&2
    log "$ok passed, $((bad + unfinished)) failed"
}

# run_tests NAME LOG COMMAND...: runs a test binary with a time limit, keeps its output, counts.
run_tests() {
    local name="$1" file="$2"; shift 2
    local start=$SECONDS status
    log "$name"
    timeout --kill-after=30 "$run_timeout" "$@" --gtest_color=no 2>&1 | tee "$file"
    status=${PIPESTATUS[0]}
    note "$name" "$start" "$status"
    count "$file" "$status"
}

# --- aarch64: cross-compiled, run under qemu-user -------------------------------------------------
aarch64() {
    local dir emulator
    timed "aarch64: configure" configure ports-aarch64 || { log "aarch64: configure failed"; broken=1; return; }
    dir="$build_dir"
    timed "aarch64: build" build "$dir" || { log "aarch64: build failed"; broken=1; return; }
    # The emulator the toolchain file found: qemu-aarch64 with its arguments, as CMake keeps it.
    emulator=$(sed -n 's/^CMAKE_CROSSCOMPILING_EMULATOR:[A-Z]*=//p' "$dir/CMakeCache.txt" | tr ';' ' ')
    [ -n "$emulator" ] || { log "aarch64: no emulator in $dir/CMakeCache.txt (is qemu-user installed?)"; broken=1; return; }
    for target in "${targets[@]}"; do
        # shellcheck disable=SC2086 # the emulator is a command with its arguments
        run_tests "aarch64: $target under qemu" "$dir/$target.log" \
            env ORLENZA_EXHAUSTIVE_STRIDE_SCALE="$stride_scale" ORLENZA_EXPECT_TARGET=baseline $emulator "$dir/tests/$target"
    done
}

# --- plain-backend build -------------------------------------------------------------------------
# The plain C++ lane type, as compilers without vector extensions (MSVC) build the engine, forced on
# GCC: the engine tests run natively, and the preprocessed engine must hold no compiler extension.
plain_backend() {
    local dir start status=0
    timed "plain: configure" configure plain || { log "plain: configure failed"; broken=1; return; }
    dir="$build_dir"
    timed "plain: build" build "$dir" || { log "plain: build failed"; broken=1; return; }
    for target in "${targets[@]}"; do
        run_tests "plain: $target" "$dir/$target.log" env ORLENZA_EXPECT_TARGET=baseline "$dir/tests/$target"
    done

    start=$SECONDS
    log "plain: preprocessed engine"
    bash scripts/check-plain-lanes.sh "$dir" || status=$?
    note "plain: preprocessed engine" "$start" "$status"
    if [ "$status" = 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
}

# --- Native GCC and Clang builds of the framework-free tests ----------------------------------------
# The golden scenes on every target this processor runs, then with the run capped at AVX2 and at the
# baseline, where the test also checks that the capped target is the one running.
native_builds() {
    local compiler dir cap expected
    for compiler in g++ clang++; do
        dir="build/ports-native-$compiler"
        timed "native $compiler: configure" cmake -S tests/portable -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" \
            -DCMAKE_BUILD_TYPE=Release >/dev/null || { log "native $compiler: configure failed"; broken=1; continue; }
        timed "native $compiler: build" nice -n 10 cmake --build "$dir" -j "$jobs" --target orlenza_golden_tests \
            || { log "native $compiler: build failed"; broken=1; continue; }
        for cap in native avx2 baseline; do
            expected=
            case "$cap" in
                avx2) grep -qw avx2 /proc/cpuinfo && grep -qw fma /proc/cpuinfo && expected=AVX2 ;;
                baseline) expected=baseline ;;
            esac
            run_tests "native $compiler ($cap): orlenza_golden_tests" "$dir/golden-$cap.log" \
                env ORLENZA_MAX_TARGET="$([ "$cap" = native ] || echo "$cap")" ORLENZA_EXPECT_TARGET="$expected" "$dir/orlenza_golden_tests"
        done
    done
}

# --- Windows x86-64: MinGW-w64, run under Wine ---------------------------------------------------
# The standalone project of the framework-free tests only. The maths sweeps visit every 256th float:
# seconds under Wine (the trigonometric ones up to 2^20 only, where MinGW's own sin and cos, their
# reference, are accurate).
windows_configure() { # windows_configure DIR
    local out
    out=$(cmake -S tests/portable -B "$1" -G Ninja --toolchain "$PWD/cmake/x86_64-w64-mingw32.cmake" \
        -DCMAKE_BUILD_TYPE=Release 2>&1) || { printf '%s\n' "$out" >&2; return 1; }
}

windows() {
    local dir=build/ports-windows emulator program name
    timed "windows: configure" windows_configure "$dir" || { log "windows: configure failed"; broken=1; return; }
    timed "windows: build" nice -n 10 cmake --build "$dir" -j "$jobs" \
        || { log "windows: build failed"; broken=1; return; }
    emulator=$(sed -n 's/^CMAKE_CROSSCOMPILING_EMULATOR:[A-Z]*=//p' "$dir/CMakeCache.txt" | tr ';' ' ')
    [ -n "$emulator" ] || { log "windows: no emulator in $dir/CMakeCache.txt (is wine64 installed?)"; broken=1; return; }
    [ -s "$dir/portable-tests.txt" ] || { log "windows: no test programs in $dir/portable-tests.txt"; broken=1; return; }
    while IFS= read -r program; do
        name=$(basename "$program" .exe)
        # shellcheck disable=SC2086 # the emulator is a command with its arguments
        run_tests "windows: $name" "$dir/$name.log" \
            env ORLENZA_MATHS_SWEEP_STEP="$wine_sweep_step" $emulator "$program" </dev/null
    done <"$dir/portable-tests.txt"
}

aarch64
plain_backend
native_builds
windows

log "times:"
printf '  %s\n' "${summary[@]}" >&2
echo "check-ports: $passed passed, $failed failed"
[ "$failed" = 0 ] && [ "$broken" = 0 ]
