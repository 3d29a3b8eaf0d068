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
# Every install is staged under DESTDIR, so even a wrong prefix never reaches a real home folder.
install_user() { # DESTDIR HOME [cmake --install options]
  local stage=$1 home=$2
  shift 2
  if [ -n "$home" ]; then
    DESTDIR="$stage" HOME="$home" cmake --install "$build" --component user "$@" >"$work/install.log" 2>&1
  else
    DESTDIR="$stage" env -u HOME cmake --install "$build" --component user "$@" >"$work/install.log" 2>&1
  fi
}

install_user "$work/a" /home/first || fail "HOME=/home/first: install failed: $(tail -n 3 "$work/install.log")"
expect_installed "$work/a/home/first" "HOME=/home/first"
[ "$(ls "$work/a")" = home ] || fail "HOME=/home/first also wrote $(ls "$work/a")"

install_user "$work/b" /home/second || fail "HOME=/home/second: install failed"
expect_installed "$work/b/home/second" "HOME=/home/second"
[ "$(ls "$work/b/home")" = second ] || fail "HOME=/home/second also wrote into $(ls "$work/b/home")"

install_user "$work/c" /home/third --prefix /opt/plugins || fail "--prefix: install failed"
expect_installed "$work/c/opt/plugins" "--prefix"
[ "$(ls "$work/c")" = opt ] || fail "--prefix also wrote $(ls "$work/c")"

if install_user "$work/d" ""; then
  fail "an install without HOME succeeded"
elif ! grep -q "HOME is not set" "$work/install.log"; then
  fail "an install without HOME does not say why: $(tail -n 3 "$work/install.log")"
fi

rm -rf "$work"
[ "$failures" -eq 0 ] && echo "installs follow HOME at install time, --prefix and DESTDIR"
exit $((failures > 0))
