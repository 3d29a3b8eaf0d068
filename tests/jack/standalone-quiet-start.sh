#!/usr/bin/env bash
# The Standalone app started where no JACK server runs: it probes for JACK devices at every start
# and must not fill the console with libjack's connection errors. Exit 77 (skipped) without a
# display or without libjack to load.
#   standalone-quiet-start.sh STANDALONE
set -uo pipefail

app="$1"
[ -n "${DISPLAY:-}" ] || { echo "SKIP: no display for the app's window"; exit 77; }
# Read whole first: grep -q leaving early would make ldconfig's pipe fail under pipefail.
libraries="$(ldconfig -p 2>/dev/null)"
grep -q 'libjack\.so\.0' <<<"$libraries" || { echo "SKIP: libjack is not installed"; exit 77; }

work="$(mktemp -d "${TMPDIR:-/tmp}/orlenza-quiet.XXXXXX")"
trap 'kill -KILL "$pid" 2>/dev/null; rm -rf "$work"' EXIT

# A server name nobody runs, and a home without settings: the app scans every device type.
export JACK_DEFAULT_SERVER="orlenza-none-$$"
HOME="$work" "$app" >"$work/app.log" 2>&1 &
pid=$!

# The scan happens while the window opens; give it time, then close the app.
sleep 4
kill -TERM "$pid" 2>/dev/null
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done

if grep -Eq 'jack server is not running|Cannot connect to server|JackShmReadWritePtr' "$work/app.log"; then
    echo "FAIL: libjack's messages on the console:"
    cat "$work/app.log"
    exit 1
fi
echo "quiet start: $(wc -l <"$work/app.log") line(s) of output"
cat "$work/app.log"
