#!/usr/bin/env bash
# `cmake --install BUILD` (what `make install` runs) puts the plug-ins and presets into the home
# folder of whoever installs, read at install time, not the one the build was configured under;
# --prefix and DESTDIR are honoured, and with no HOME it stops and says so.
# Usage: install-home.sh BUILD_DIR WORK_DIR
set -u
build=$1 work=$2
rm -rf "$work"
mkdir -p "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

installed=(.vst3/Orlenza.vst3 .lv2/Orlenza.lv2/manifest.ttl .lv2/Orlenza-presets.lv2/manifest.ttl
           ".vst3/presets/Brindlecap/Orlenza/Wide Pad.vstpreset")
expect_installed() { # ROOT WHAT
  for f in "${installed[@]}"; do
    [ -e "$1/$f" ] || fail "$2: $1/$f is missing"
  done
}
install_user() { cmake --install "$build" --component user "$@" >"$work/install.log" 2>&1; }

HOME="$work/first" install_user || fail "HOME=first: install failed: $(tail -n 3 "$work/install.log")"
expect_installed "$work/first" "HOME=first"

HOME="$work/second" install_user || fail "HOME=second: install failed"
expect_installed "$work/second" "HOME=second"

rm -rf "$work/first"
HOME="$work/third" install_user --prefix "$work/prefix" || fail "--prefix: install failed"
expect_installed "$work/prefix" "--prefix"
[ ! -e "$work/third" ] || fail "--prefix also wrote into HOME"

HOME=/home/someone DESTDIR="$work/staged" install_user || fail "DESTDIR: install failed"
expect_installed "$work/staged/home/someone" "DESTDIR"

if env -u HOME cmake --install "$build" --component user >"$work/install.log" 2>&1; then
  fail "an install without HOME succeeded"
elif ! grep -q "HOME is not set" "$work/install.log"; then
  fail "an install without HOME does not say why: $(tail -n 3 "$work/install.log")"
fi
[ ! -e "$work/first" ] || fail "a later install wrote into the first HOME"

rm -rf "$work"
[ "$failures" -eq 0 ] && echo "installs follow HOME, --prefix and DESTDIR"
exit $((failures > 0))
