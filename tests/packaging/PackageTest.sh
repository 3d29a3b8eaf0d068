#!/usr/bin/env bash
# Builds the Debian package, checks its contents and lintian's verdict, installs it with apt,
# loads the installed plug-ins through the framework's hosting classes, runs the installed
# programs, then purges the package and checks that nothing of it is left.
#
#   PackageTest.sh BUILD_DIR FORMAT_TESTS WORK_DIR VERSION HAS_PRESETS(0|1)
#
# Exit 77 (reported by CTest as skipped): no root and no passwordless sudo, or an orlenza
# package or its files are already on this machine (the test would change what it found).
set -euo pipefail

build_dir=$1
format_tests=$2
work=$3
expected_version=$4
has_presets=$5 # the project defines the OrlenzaPresets target
skipped=77
marker=/var/lib/orlenza-package-test.installed # written while this test has the package installed

say() { printf '[package-test %3ss] %s\n' "$SECONDS" "$*"; }
fail() { say "FAILED: $*"; exit 1; }
skip() { say "SKIPPED: $*"; exit "$skipped"; }

if [ "$(id -u)" = 0 ]; then
    as_root=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    as_root=(sudo -n)
else
    skip "installing a package needs root or passwordless sudo"
fi
apt=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -q -y)
for tool in cpack dpkg-deb lintian apt-get; do
    command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing (scripts/setup.sh test installs it)"
done

# One run at a time on this machine, whichever checkout it comes from: the package is global.
exec 9>/run/lock/orlenza-package-test.lock
flock -w 1200 9 || fail "another run of this test holds /run/lock/orlenza-package-test.lock"

installed() { dpkg-query -W -f='${Status}' orlenza 2>/dev/null | grep -q 'install ok installed'; }

# A run that was interrupted after installing leaves its marker: finish its clean-up first.
if installed && [ -f "$marker" ]; then
    say "removing the package left by an interrupted run of this test"
    "${apt[@]}" remove --purge orlenza >/dev/null
    "${as_root[@]}" rm -f "$marker"
fi
if installed || dpkg-query -W orlenza >/dev/null 2>&1; then
    skip "the orlenza package is already on this machine ($(dpkg-query -W -f='${Version} ${Status}' orlenza)); remove it with 'apt-get remove --purge orlenza' to run this test"
fi

rm -rf "$work"
mkdir -p "$work"

# --- the package ----------------------------------------------------------------------------
# gzip instead of the package's xz: the same contents in a tenth of the time on two cores.
say "building the package"
cpack --config "$build_dir/CPackConfig.cmake" -B "$work" -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log"; fail "cpack failed"; }
debs=("$work"/orlenza_*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "expected one orlenza_*.deb in $work, found: ${debs[*]}"
deb=${debs[0]}
arch=$(dpkg --print-architecture)
version=$(dpkg-deb -f "$deb" Version)
[ "$version" = "$expected_version" ] || fail "package version $version, the project's is $expected_version"
[ "$(basename "$deb")" = "orlenza_${version}_${arch}.deb" ] || fail "unexpected file name $(basename "$deb")"
say "$(basename "$deb"): $(stat -c %s "$deb") bytes"

# --- its contents ---------------------------------------------------------------------------
# Every file, with its mode and owner; folders are checked for mode and owner only.
dpkg-deb -c "$deb" >"$work/contents.txt"
# Tab-separated mode, owner and path; paths may hold spaces (the VST3 presets' file names do).
awk '{ path = $0; for (i = 0; i < 5; i++) sub(/^[^ ]+ +/, "", path); sub(/^\./, "", path); print $1 "\t" $2 "\t" path }' \
    "$work/contents.txt" >"$work/entries.txt"
vst3_arch="$(uname -m)-linux"
{
    cat <<EOF
-rwxr-xr-x /usr/bin/orlenza
-rwxr-xr-x /usr/bin/orlenza-render
-rw-r--r-- /usr/lib/lv2/Orlenza.lv2/dsp.ttl
-rw-r--r-- /usr/lib/lv2/Orlenza.lv2/libOrlenza.so
-rw-r--r-- /usr/lib/lv2/Orlenza.lv2/manifest.ttl
-rw-r--r-- /usr/lib/lv2/Orlenza.lv2/ui.ttl
-rw-r--r-- /usr/lib/vst3/Orlenza.vst3/Contents/Resources/moduleinfo.json
-rw-r--r-- /usr/lib/vst3/Orlenza.vst3/Contents/$vst3_arch/Orlenza.so
-rw-r--r-- /usr/share/applications/orlenza.desktop
-rw-r--r-- /usr/share/doc/orlenza/DM-Sans-OFL.txt
-rw-r--r-- /usr/share/doc/orlenza/changelog.gz
-rw-r--r-- /usr/share/doc/orlenza/copyright
-rw-r--r-- /usr/share/man/man1/orlenza-render.1.gz
-rw-r--r-- /usr/share/man/man1/orlenza.1.gz
EOF
    for size in 32 48 64 128 256; do
        echo "-rw-r--r-- /usr/share/icons/hicolor/${size}x${size}/apps/orlenza.png"
    done
    # The factory presets, when the build makes them: exactly the built files.
    if [ "$has_presets" = 1 ]; then
        (cd "$build_dir/presets/lv2" && find Orlenza-presets.lv2 -type f) | sed 's|^|-rw-r--r-- /usr/lib/lv2/|'
        (cd "$build_dir/presets/vst3" && find . -type f) | sed 's|^\./|-rw-r--r-- /usr/share/vst3/presets/Brindlecap/Orlenza/|'
    fi
} | sort >"$work/expected.txt"
grep -v '^d' "$work/entries.txt" | awk -F'\t' '{ print $1 " " $3 }' | sort >"$work/files.txt"
diff -u "$work/expected.txt" "$work/files.txt" >"$work/files.diff" \
    || { cat "$work/files.diff"; fail "the package's files differ from the expected list (- expected, + packaged)"; }
bad_owner=$(awk -F'\t' '$2 != "root/root"' "$work/entries.txt")
[ -z "$bad_owner" ] || fail "entries not owned by root: $bad_owner"
bad_folders=$(awk -F'\t' '$1 ~ /^d/ && $1 != "drwxr-xr-x"' "$work/entries.txt")
[ -z "$bad_folders" ] || fail "folders without mode 755: $bad_folders"
[ -n "$(dpkg-deb -f "$deb" Depends)" ] || fail "no Depends: dpkg-shlibdeps did not run"
say "contents: $(wc -l <"$work/files.txt") files as expected"

# --- lintian --------------------------------------------------------------------------------
# Errors and warnings fail; informational tags are printed only.
lintian --display-info --fail-on error,warning "$deb" >"$work/lintian.txt" 2>&1 \
    || { cat "$work/lintian.txt"; fail "lintian reports errors or warnings"; }
grep -v 'running with root privileges' "$work/lintian.txt" | sed 's/^/[lintian] /' || true

# --- install --------------------------------------------------------------------------------
# The paths that exist before the install: after the purge, exactly these may remain.
awk -F'\t' '{ print $3 }' "$work/entries.txt" | sed 's|/$||' >"$work/paths.txt"
while read -r path; do
    if [ -e "$path" ]; then echo "$path"; fi
done <"$work/paths.txt" >"$work/existing-before.txt"
clashes=$(grep -Fxf <(grep -v '^d' "$work/entries.txt" | awk -F'\t' '{ print $3 }') "$work/existing-before.txt" || true)
[ -z "$clashes" ] || skip "files the package would install are already on this machine: $clashes"

cleanup() {
    if dpkg-query -W orlenza >/dev/null 2>&1; then
        say "purging the package after a failure"
        "${apt[@]}" remove --purge orlenza >/dev/null 2>&1 || true
    fi
    "${as_root[@]}" rm -f "$marker"
}
trap cleanup EXIT
echo "$version" | "${as_root[@]}" tee "$marker" >/dev/null
say "installing with apt-get"
"${apt[@]}" install "$deb" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "apt-get install failed"; }
installed || fail "dpkg does not list orlenza as installed"
[ "$(dpkg-query -W -f='${Version}' orlenza)" = "$version" ] || fail "installed version is not $version"

# --- the installed programs and plug-ins ----------------------------------------------------
for binary in /usr/bin/orlenza /usr/bin/orlenza-render /usr/lib/lv2/Orlenza.lv2/libOrlenza.so \
              "/usr/lib/vst3/Orlenza.vst3/Contents/$vst3_arch/Orlenza.so"; do
    missing=$(ldd "$binary" | grep 'not found' || true)
    [ -z "$missing" ] || fail "$binary: libraries not found: $missing"
done

/usr/bin/orlenza-render --help >"$work/help.txt" || fail "orlenza-render --help failed"
grep -q '^Usage:' "$work/help.txt" || fail "orlenza-render --help printed no usage"
[ "$(/usr/bin/orlenza-render --version)" = "orlenza-render $version" ] || fail "orlenza-render --version does not print $version"
if command -v man >/dev/null 2>&1; then
    for page in orlenza orlenza-render; do
        man -l "/usr/share/man/man1/$page.1.gz" >/dev/null 2>&1 || fail "the manual page $page.1 does not format"
    done
fi
desktop-file-validate /usr/share/applications/orlenza.desktop || fail "the desktop entry does not validate"

say "loading the installed plug-ins"
ORLENZA_VST3_PATH=/usr/lib/vst3/Orlenza.vst3 ORLENZA_LV2_PATH=/usr/lib/lv2/Orlenza.lv2 \
    "$format_tests" --gtest_filter='Formats/FormatTest.*' >"$work/hosted.txt" 2>&1 \
    || { cat "$work/hosted.txt"; fail "the installed plug-ins failed the hosting tests"; }
# Loaded, parameters counted and audio processed, in both formats.
for format in VST3 LV2; do
    for test in IdentityAndParametersAsTheHostSeesThem ProcessesStereoAudio StateSavedInOneInstanceRestoresInAnother; do
        grep -q "^\[       OK \] Formats/FormatTest.$test/$format " "$work/hosted.txt" \
            || { cat "$work/hosted.txt"; fail "hosting test $test did not pass for the installed $format"; }
    done
done
grep -E '^\[  PASSED  \]' "$work/hosted.txt"

# An LV2 host on the default search path lists the installed factory presets by their labels.
if [ "$has_presets" = 1 ] && command -v lv2info >/dev/null 2>&1; then
    env -u LV2_PATH HOME="$work" lv2info urn:brindlecap:orlenza >"$work/lv2info.txt" 2>&1 || true
    while IFS=$'\t' read -r id label; do
        grep -Fxq "$(printf '\t         %s' "$label")" "$work/lv2info.txt" \
            || { cat "$work/lv2info.txt"; fail "lv2info does not list the installed preset \"$label\" ($id)"; }
    done <"$build_dir/presets/check/presets.txt"
    say "lv2info lists the $(wc -l <"$build_dir/presets/check/presets.txt") installed factory presets"
fi

# --- purge ----------------------------------------------------------------------------------
say "purging with apt-get"
"${apt[@]}" remove --purge orlenza >"$work/remove.log" 2>&1 || { cat "$work/remove.log"; fail "apt-get remove --purge failed"; }
"${as_root[@]}" rm -f "$marker"
trap - EXIT
if dpkg -s orlenza >/dev/null 2>&1; then fail "dpkg still knows the package after the purge"; fi
while read -r path; do
    if [ -e "$path" ] && ! grep -Fxq "$path" "$work/existing-before.txt"; then echo "$path"; fi
done <"$work/paths.txt" >"$work/left.txt"
[ ! -s "$work/left.txt" ] || fail "left after the purge: $(tr '\n' ' ' <"$work/left.txt")"
say "purged: none of the package's $(wc -l <"$work/paths.txt") paths is left"
say "passed"
