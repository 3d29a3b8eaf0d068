#!/usr/bin/env bash
# Sound-path benchmark: seconds of CPU per second of stereo 48 kHz audio and the real-time factor,
# for the product path and the literal reading, with the speed-up between them; then the
# distribution of thread CPU per 64-sample block (benchmarks/BlockCost.cpp); then the built VST3
# and LV2 through the framework's hosting classes (benchmarks/HostCost.cpp).
set -euo pipefail
build_dir="${1:-build/release}"
cd "$(dirname "${BASH_SOURCE[0]}")/.."

binary="$build_dir/bin/orlenza_benchmarks"
if [ ! -x "$binary" ]; then
    echo "bench: $binary not found; build the target orlenza_benchmarks first" >&2
    exit 1
fi

json="$(mktemp)"
trap 'rm -f "$json"' EXIT

# One core, as a plug-in gets from its host; the median of five runs, as other work on the
# machine slows single runs down by up to a third. Each benchmark first runs for two seconds
# unmeasured: an idle core can take that long to come up to its clock (measured on a virtual
# machine: the first two seconds about 1.5 times slower).
taskset -c 0 "$binary" --benchmark_filter='Path/' --benchmark_min_warmup_time=2 --benchmark_min_time=0.5 --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_format=json --benchmark_out="$json" --benchmark_out_format=json >/dev/null

python3 - "$json" <<'PY'
import json, sys
runs = {b["run_name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("aggregate_name") == "median"}
unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
def seconds(path, scene):
    b = runs[f"{path}/{scene}"]
    return b["cpu_time"] * unit[b["time_unit"]]
scenes = [("defaults", "default settings"), ("worstCase", "worst case"), ("worstCaseAutomated", "worst case, automated every 64 samples")]
print("CPU seconds per second of stereo 48 kHz audio (one core, median of 5 runs); x real time in brackets")
print(f"{'scene':40} {'product':>22} {'literal':>22} {'speed-up':>9}")
for key, label in scenes:
    p, l = seconds("productPath", key), seconds("literalPath", key)
    print(f"{label:40} {p:12.6f} ({1/p:7.0f}x) {l:12.6f} ({1/l:7.1f}x) {l/p:8.1f}x")
PY

# The tail of the per-callback cost, which the means above hide: thread CPU of each 64-sample
# processBlock call, on the same core.
block_cost="$build_dir/bin/orlenza_block_cost"
if [ -x "$block_cost" ]; then
    taskset -c 0 "$block_cost"
else
    echo "bench: $block_cost not found; build the target orlenza_block_cost for the per-block table" >&2
fi

# Where users run it: the built bundles loaded as a host loads them, one instance and a session
# of 64, so the formats' and the host's per-call work is counted in.
host_cost="$build_dir/bin/orlenza_host_cost"
if [ -x "$host_cost" ]; then
    taskset -c 0 "$host_cost" "${HOST_COST_SECONDS:-2}"
else
    echo "bench: $host_cost not found; build the target orlenza_host_cost for the host-level table" >&2
fi
