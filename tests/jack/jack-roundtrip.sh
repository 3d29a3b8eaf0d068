#!/usr/bin/env bash
# The Standalone app on a JACK server: a private server on the dummy driver, the app told through
# its settings file to use JACK, and the probe playing a signal through the app's ports and checking
# what comes back. Exit 77 (skipped) when there is no display or no JACK server can be started.
#   jack-roundtrip.sh STANDALONE PROBE
set -uo pipefail

app="$1"
probe="$2"
skip=77

[ -n "${DISPLAY:-}" ] || { echo "SKIP: no display for the app's window"; exit $skip; }
command -v jackd >/dev/null 2>&1 || { echo "SKIP: jackd is not installed"; exit $skip; }

work="$(mktemp -d "${TMPDIR:-/tmp}/orlenza-jack.XXXXXX")"
jackd_pid=""
app_pid=""

# A private server: a name of its own, so that a running JACK (or PipeWire's) and tests of other
# build folders are left alone. The name stays the same for one build folder: JACK keeps at most
# eight servers in its registry and frees the entry of a server that died only when a server of
# the same name starts again.
export JACK_DEFAULT_SERVER="orlenza-test-$(printf '%s' "$probe" | cksum | cut -d ' ' -f 1)"
export JACK_NO_AUDIO_RESERVATION=1

# Stops one process: TERM, then KILL if it is still there after five seconds.
stop() {
    local pid="$1"
    [ -n "$pid" ] || return 0
    kill -TERM "$pid" 2>/dev/null || return 0
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}

# The server goes first: a synchronous server waits for ever on a client that was killed. The app
# then keeps its client's semaphore, which the server's name makes ours to remove.
cleanup() {
    stop "$jackd_pid"
    stop "$app_pid"
    rm -f /dev/shm/jack_sem.*_"$JACK_DEFAULT_SERVER"_*
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

show_logs() {
    echo "--- app output"; cat "$work/app.log" 2>/dev/null
    echo "--- jackd output"; cat "$work/jackd.log" 2>/dev/null
}

# Synchronous, with a generous client timeout: on a busy machine without real-time scheduling a
# late client then delays the cycle instead of losing its block.
jackd --no-realtime --sync --timeout 2000 --name "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
jackd_pid=$!
if ! "$probe" wait-server 10; then
    echo "SKIP: jackd did not start on the dummy driver"
    show_logs
    exit $skip
fi

# The app reads its settings from $HOME/.config/Orlenza.settings: a temporary home keeps the
# user's own settings untouched. The X authority stays where it was.
export XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}"
export HOME="$work/home"
"$probe" settings "$HOME/.config/Orlenza.settings" || exit 1

"$app" >"$work/app.log" 2>&1 &
app_pid=$!

"$probe" run 15
status=$?

if ! kill -0 "$app_pid" 2>/dev/null; then
    echo "FAIL: the app exited during the test"
    status=1
fi
[ $status -eq 0 ] || show_logs
exit $status
