#!/usr/bin/env bash
# The LV2 UI in jalv, the plain LV2 host of most Linux desktops, on a virtual display of its own
# with a window manager: jalv's window must offer the window manager one size (its minimum is its
# maximum, 800 pixels wide), and the window manager must then refuse to resize or maximise it.
# Exit 77 (skipped) without jalv, Xvfb, openbox, jackd or xprop.
#   lv2-host-window.sh LV2_FOLDER
set -uo pipefail

lv2_folder="$(cd "$1" && pwd)" || exit 1
for tool in jalv.gtk3 Xvfb openbox jackd xprop xwininfo; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed (scripts/setup.sh test)"; exit 77; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/orlenza-jalv.XXXXXX")"
pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; wait "${pids[i]}" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT

# The server picks a free display number and prints it once it accepts connections.
exec 3> >(cat >"$work/display")
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null &
pids+=($!)
exec 3>&-
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")" HOME="$work"

# jalv plays through JACK: a private server on the dummy driver.
export JACK_DEFAULT_SERVER="orlenza-jalv-$$"
jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
pids+=($!)
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
sleep 1

LV2_PATH="$lv2_folder" jalv.gtk3 urn:brindlecap:orlenza >"$work/jalv.log" 2>&1 &
pids+=($!)

window=""
for _ in $(seq 150); do
    sleep 0.1
    window=$(xwininfo -root -tree 2>/dev/null | awk '/"Orlenza": \(/ && $NF ~ /^\+/ {print $1; exit}')
    [ -n "$window" ] && xwininfo -id "$window" | grep -q 'Width: 8[0-9][0-9]' && break
    window=""
done
if [ -z "$window" ]; then
    echo "FAIL: no Orlenza window from jalv"
    cat "$work/jalv.log"
    exit 1
fi
sleep 0.5

hints=$(xprop -id "$window" WM_NORMAL_HINTS)
actions=$(xprop -id "$window" _NET_WM_ALLOWED_ACTIONS)
echo "$hints"
echo "$actions"

minimum=$(sed -n 's/.*minimum size: \([0-9]* by [0-9]*\).*/\1/p' <<<"$hints")
maximum=$(sed -n 's/.*maximum size: \([0-9]* by [0-9]*\).*/\1/p' <<<"$hints")
status=0
[ -n "$minimum" ] && [ "$minimum" = "$maximum" ] || { echo "FAIL: the window's minimum ($minimum) is not its maximum (${maximum:-none})"; status=1; }
[[ "$minimum" == 800\ by\ * ]] || { echo "FAIL: the window is not 800 pixels wide ($minimum)"; status=1; }
if grep -Eq '_NET_WM_ACTION_RESIZE|_NET_WM_ACTION_MAXIMIZE' <<<"$actions"; then
    echo "FAIL: the window manager lets the window be resized"
    status=1
fi
exit $status
