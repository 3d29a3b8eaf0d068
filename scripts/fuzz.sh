#!/usr/bin/env bash
# The fuzz targets of the sanitizer build (ASan + UBSan + libFuzzer, build/hard-asan):
#   state       saved states through setStateInformation (one processor for the whole run)
#   input_file  the renderer's input files: WAV, AIFF, FLAC and Ogg through the framework's readers
#   lv2_atom    the LV2 wrapper's incoming atom messages, through a plain lilv host
#
#   scripts/fuzz.sh short   seeded, bounded runs for make check-hard (repeatable)
#   scripts/fuzz.sh long    make fuzz-long: FUZZ_RUNS executions for the state target (default
#                           10 000 000), FUZZ_OTHER_RUNS for the others (default FUZZ_RUNS / 10);
#                           FUZZ_SEED (default 1); FUZZ_MERGE=1 merges what coverage found into
#                           the committed corpus (tests/hardening/fuzz/corpus/<target>).
# Each target starts from its committed corpus (the state target also from states the processor
# saves itself); libFuzzer's own "Done N runs in S second(s)" line is kept in the output, and a
# table of executions, rate and findings per target ends it. Findings stay in build/hard-asan/fuzz.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

mode="${1:-short}"
build=build/hard-asan
bin="$build/tests/hardening"
work="$build/fuzz"
seed="${FUZZ_SEED:-1}"

case "$mode" in
    short) state_runs="${ORLENZA_FUZZ_RUNS:-20000}"; other_runs="${ORLENZA_FUZZ_OTHER_RUNS:-5000}"; cap="${ORLENZA_FUZZ_SECONDS:-120}" ;;
    long)  state_runs="${FUZZ_RUNS:-10000000}"; other_runs="${FUZZ_OTHER_RUNS:-$((state_runs / 10))}"; cap="${FUZZ_SECONDS:-0}" ;;
    *) echo "usage: $0 short|long" >&2; exit 2 ;;
esac

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:suppressions=$PWD/tests/hardening/asan.supp}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/hardening/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1:suppressions=$PWD/tests/hardening/ubsan.supp}"

targets=(state input_file lv2_atom)
declare -A binary=([state]=orlenza_state_fuzzer [input_file]=orlenza_input_file_fuzzer [lv2_atom]=orlenza_lv2_atom_fuzzer)
# The state target leaves leak checks to LeakSanitizer at the end of the run: libFuzzer's check
# after every input that allocated more than it freed costs a tenth of its speed.
declare -A options=(
    [state]="-dict=tests/hardening/state.dict -max_len=16384 -detect_leaks=0"
    [input_file]="-max_len=65536"
    [lv2_atom]="-max_len=4096")
results=()

for target in "${targets[@]}"; do
    exe="$bin/${binary[$target]}"
    if [ ! -x "$exe" ]; then
        echo "[fuzz] $exe is missing: build the asan preset's fuzz targets first" >&2
        exit 1
    fi
    runs=$([ "$target" = state ] && echo "$state_runs" || echo "$other_runs")
    corpus="$work/$target/corpus"
    artifacts="$work/$target/findings"
    rm -rf "$corpus" && mkdir -p "$corpus" "$artifacts"
    committed="tests/hardening/fuzz/corpus/$target"
    [ -d "$committed" ] && cp -r "$committed"/. "$corpus"/
    [ "$target" = state ] && "$bin/orlenza_state_seeds" "$corpus" >/dev/null

    log="$work/$target/log"
    echo "[fuzz] $target: $runs runs, seed $seed" >&2
    status=0
    # shellcheck disable=SC2086
    "$exe" "$corpus" ${options[$target]} -seed="$seed" -runs="$runs" -max_total_time="$cap" -timeout=10 \
        -rss_limit_mb=2048 -artifact_prefix="$artifacts/" -print_final_stats=1 >"$log" 2>&1 || status=$?
    grep -E '^Done [0-9]+ runs in [0-9]+ second' "$log" || true
    findings=$(find "$artifacts" -type f | wc -l)
    if [ "$status" != 0 ] || [ "$findings" != 0 ]; then
        tail -n 40 "$log" >&2
        results+=("$(printf '%-11s FAILED (exit %s, %s findings in %s)' "$target" "$status" "$findings" "$artifacts")")
        continue
    fi
    done_line=$(grep -E '^Done [0-9]+ runs in [0-9]+ second' "$log" | tail -n1)
    executed=$(echo "$done_line" | awk '{print $2}')
    seconds=$(echo "$done_line" | awk '{print $5}')
    rate=$(awk -v n="$executed" -v s="$seconds" 'BEGIN { printf "%.0f", (s > 0 ? n / s : n) }')
    units=$(find "$corpus" -type f | wc -l)
    results+=("$(printf '%-11s %12s runs %7ss %9s/s  0 findings  corpus %s' "$target" "$executed" "$seconds" "$rate" "$units")")

    if [ "$mode" = long ] && [ "${FUZZ_MERGE:-0}" = 1 ]; then
        mkdir -p "$committed"
        "$exe" -merge=1 "$committed" "$corpus" ${options[$target]} >/dev/null 2>&1
        echo "[fuzz] $target: corpus merged into $committed ($(find "$committed" -type f | wc -l) files)" >&2
    fi
done

printf '%s\n' "${results[@]}"
if printf '%s\n' "${results[@]}" | grep -q FAILED; then exit 1; fi
