#!/usr/bin/env bash
# Runs a 64-bit Windows console program under Wine: the emulator of cmake/x86_64-w64-mingw32.cmake.
#   wine-run.sh STATE_DIR PROGRAM.exe [ARGUMENTS...]
# STATE_DIR (the build folder's wine/) holds everything Wine writes: a private prefix, made on first
# use, a home of its own (a new prefix links its user folders to $HOME) and wine.log. The program's
# stdout comes through with Unix line ends (the C runtime writes CRLF, which line-anchored readers
# of gtest's output would not match); stderr goes to wine.log, because Wine's own messages (the
# loader's `wine: ...` lines are not silenced by WINEDEBUG) share it with the program's, and test
# output must be the program's only. The environment reaches the program; its exit status is the
# wrapper's.
# No display is used: DISPLAY is dropped and the prefix has Wine's null graphics driver.
#   ORLENZA_WINE64: the wine64 loader to use (default /usr/lib/wine/wine64, Debian's wine64 package)
set -uo pipefail

if [ $# -lt 2 ]; then
    echo "usage: $0 STATE_DIR PROGRAM.exe [ARGUMENTS...]" >&2
    exit 2
fi
state=$1
shift
mkdir -p "$state/home" || exit 2
state=$(cd "$state" && pwd) || exit 2
log="$state/wine.log"

wine="${ORLENZA_WINE64:-}"
if [ -z "$wine" ]; then
    if [ -x /usr/lib/wine/wine64 ]; then
        wine=/usr/lib/wine/wine64
    else
        wine=$(command -v wine64) || { echo "wine-run: no wine64 (scripts/setup-ports.sh installs it)" >&2; exit 2; }
    fi
fi

export WINEPREFIX="$state/prefix" WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko installers (they would ask, and download) and no menu entries or file
# associations written for the desktop.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export HOME="$state/home"
unset DISPLAY WAYLAND_DISPLAY XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME

# The prefix, once: under a lock, as CTest may start several programs at a time, and marked only when
# complete, so an interrupted set-up is done again.
if [ ! -e "$WINEPREFIX/.orlenza-ready" ]; then
    exec 9>"$state/prefix.lock"
    flock 9
    if [ ! -e "$WINEPREFIX/.orlenza-ready" ]; then
        rm -rf "$WINEPREFIX"
        {
            echo "== $(date '+%F %T') new prefix"
            "$wine" wineboot --init &&
                "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f
        } >>"$log" 2>&1 </dev/null || { echo "wine-run: could not make a Wine prefix in $WINEPREFIX (see $log)" >&2; exit 2; }
        touch "$WINEPREFIX/.orlenza-ready"
    fi
    flock -u 9
    exec 9>&-
fi

echo "== $(date '+%F %T') $*" >>"$log"
"$wine" "$@" 2>>"$log" | sed -u 's/\r$//'
status=${PIPESTATUS[0]}
[ "$status" = 0 ] || echo "wine-run: ${1##*/} exited with status $status (its stderr and Wine's: $log)" >&2
exit "$status"
