#!/usr/bin/env bash
# Installs what the build needs on a Debian 12 machine and fetches JUCE 8.0.6 and the DM Sans font
# into .deps/ (ignored by git). Safe to run again: finished steps are skipped.
#   scripts/setup.sh [GROUP...]: with no group, what the plug-ins, the renderer and the demo need;
#   each group adds what one kind of check needs:
#     unit     GoogleTest (the engine tests of make check-ports)
#     bench    Google Benchmark (make bench)
#     package  the Debian package's tools (make package)
#     test     everything make test runs: unit, bench, package, the virtual display and a window
#              manager, JACK, the LV2 tools and host (jalv), lintian, man and python3
#     hard     test, and the sanitizer toolchains (make check-hard, soak, fuzz-long)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deps="$root/.deps"
mkdir -p "$deps"

juce_version=8.0.6
font_pkg="@expo-google-fonts/dm-sans@0.4.2"
font_sha256=20ccb90498d8ca511bb0be31a74eccd5f29fbe1161852ef72781b703929e98ec

log() { printf '[setup] %s\n' "$*" >&2; }

sudo_if_needed() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

packages=(build-essential cmake ninja-build pkg-config ccache patch xz-utils
  libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev
  libxext-dev libxcursor-dev libxcomposite-dev libgl-dev libpng-dev libjpeg-dev zlib1g-dev
  libflac-dev libvorbis-dev libjack-jackd2-dev libebur128-dev libsndfile1-dev)
# Node.js may come from elsewhere with its own npm; Debian's npm would conflict with it.
command -v npm >/dev/null 2>&1 || packages+=(npm)

add_group() {
  case "$1" in
    unit) packages+=(libgtest-dev libgmock-dev) ;;
    bench) packages+=(libbenchmark-dev) ;;
    package) packages+=(dpkg-dev help2man file) ;;
    test)
      add_group unit; add_group bench; add_group package
      packages+=(xvfb xauth x11-utils openbox jackd2 jalv lv2-dev sordi liblilv-dev lilv-utils lintian desktop-file-utils)
      # The documentation tests: the manual page read through man, the manual's figures measured,
      # examples that pipe through sox.
      packages+=(man-db python3)
      # Audio files made by independent tools, for the renderer's reading and metadata tests.
      packages+=(sox ffmpeg) ;;
    hard)
      add_group test
      packages+=(clang libclang-rt-dev)
      # RealtimeSanitizer needs clang 20 or newer: Debian 12 has clang-22 in its security suite.
      if apt-cache show clang-22 libclang-rt-22-dev >/dev/null 2>&1; then packages+=(clang-22 libclang-rt-22-dev); fi ;;
    *) log "unknown group $1 (unit, bench, package, test, hard)"; exit 2 ;;
  esac
}
for group in "$@"; do add_group "$group"; done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  log "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # Other builds on the machine may be installing at the same moment: wait for their lock.
  sudo_if_needed apt-get -o DPkg::Lock::Timeout=600 update -qq
  sudo_if_needed apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# --- JUCE from Debian's trixie source package --------------------------------------------------
# Our own changes to the framework (scripts/juce-patches) go on after Debian's series; the tree is
# made again whenever they change, from the source package already downloaded.
juce_dir="$deps/JUCE"
juce_patches=("$root"/scripts/juce-patches/*.patch)
juce_stamp="juce $juce_version $(cat "${juce_patches[@]}" | sha256sum | cut -d' ' -f1)"
if [ "$(cat "$juce_dir/.orlenza-ready" 2>/dev/null)" != "$juce_stamp" ]; then
  # The mirror is whatever this machine already uses for Debian; no host is written into the repo.
  mirror=""
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    mirror=$(awk '/^URIs:/{u=$2} /^Suites:/{ if ($0 ~ /bookworm( |$)/ && u !~ /security/) {print u; exit} }' "$f")
    [ -n "$mirror" ] && break
  done
  if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
    mirror=$(awk '$1 ~ /^deb(-src)?$/ && $0 !~ /security/ {for (i=2;i<=NF;i++) if ($i ~ /^(https?|ftp|file):/) {print $i; exit}}' /etc/apt/sources.list)
  fi
  [ -n "$mirror" ] || { log "no Debian mirror found in /etc/apt"; exit 1; }

  apt_dir="$deps/apt"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/src"
  keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  echo "deb-src [signed-by=$keyring] $mirror trixie main" > "$apt_dir/sources.list"
  : > "$apt_dir/empty.list"
  apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/none"
            -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
            -o "Dir::State::Status=/var/lib/dpkg/status" -o "APT::Sandbox::User=root")
  if ! ls "$apt_dir/src"/juce_"$juce_version"*.debian.tar.* >/dev/null 2>&1; then
    log "fetching the juce source package from trixie"
    apt-get "${apt_opts[@]}" update -qq
    (cd "$apt_dir/src" && apt-get "${apt_opts[@]}" source --download-only -qq juce)
  fi
  orig=$(ls "$apt_dir/src"/juce_"$juce_version"*.orig.tar.* | head -n1)
  debtar=$(ls "$apt_dir/src"/juce_"$juce_version"*.debian.tar.* | head -n1)
  rm -rf "$juce_dir" "$deps/juce-unpack"
  mkdir -p "$deps/juce-unpack"
  tar -xf "$orig" -C "$deps/juce-unpack"
  top=$(find "$deps/juce-unpack" -mindepth 1 -maxdepth 1 -type d | head -n1)
  mv "$top" "$juce_dir"
  rm -rf "$deps/juce-unpack"
  tar -xf "$debtar" -C "$juce_dir"
  if [ -f "$juce_dir/debian/patches/series" ]; then
    while read -r p; do
      case "$p" in ''|'#'*) continue;; esac
      p=${p%% *}
      log "patch $p"
      patch -d "$juce_dir" -p1 -s < "$juce_dir/debian/patches/$p"
    done < "$juce_dir/debian/patches/series"
  fi
  for p in "${juce_patches[@]}"; do
    log "patch $(basename "$p")"
    patch -d "$juce_dir" -p1 -s --fuzz=0 < "$p"
  done
  echo "$juce_stamp" > "$juce_dir/.orlenza-ready"
fi

# --- JUCE for the RealtimeSanitizer build ------------------------------------------------------
# clang 22 rejects one constructor template in JUCE 8.0.6 (AudioPluginInstance from a layout array:
# its parameter never depends on the template argument). The RealtimeSanitizer build compiles with
# clang 22, so it gets a copy of the tree with that constructor taking the initializer list the base
# class takes; every other build keeps the untouched tree.
rtsan_juce="$deps/JUCE-rtsan"
if command -v clang++-22 >/dev/null 2>&1 && [ "$(cat "$rtsan_juce/.orlenza-rtsan-ready" 2>/dev/null)" != "$juce_stamp" ]; then
  log "making $rtsan_juce for clang 22"
  rm -rf "$rtsan_juce"
  cp -a "$juce_dir" "$rtsan_juce"
  header="$rtsan_juce/modules/juce_audio_processors/processors/juce_AudioPluginInstance.h"
  perl -0pi -e 's/([ \t]*)template <size_t numLayouts>\r?\n\s*AudioPluginInstance \(const short channelLayoutList\[numLayouts\]\[2\]\)/$1AudioPluginInstance (const std::initializer_list<const short[2]>\& channelLayoutList)/' "$header"
  grep -q 'AudioPluginInstance (const std::initializer_list<const short\[2\]>& channelLayoutList)' "$header" \
    || { log "could not adapt $header for clang 22"; exit 1; }
  echo "$juce_stamp" > "$rtsan_juce/.orlenza-rtsan-ready"
fi

# --- DM Sans Regular -----------------------------------------------------------------------------
font="$deps/font/DMSans_400Regular.ttf"
if [ ! -f "$font" ]; then
  mkdir -p "$deps/font/pack"
  log "fetching $font_pkg"
  (cd "$deps/font/pack" && npm pack --silent "$font_pkg" >/dev/null)
  tar -xzf "$deps/font/pack"/*.tgz -C "$deps/font/pack"
  got=$(sha256sum "$deps/font/pack/package/400Regular/DMSans_400Regular.ttf" | cut -d' ' -f1)
  if [ "$got" != "$font_sha256" ]; then
    log "DM Sans checksum mismatch: expected $font_sha256, got $got"
    exit 1
  fi
  # The font's own licence (SIL OFL 1.1); the npm package's LICENSE is its wrapper's MIT licence.
  cp "$deps/font/pack/package/LICENSE_FONT" "$deps/font/LICENSE_FONT"
  cp "$deps/font/pack/package/400Regular/DMSans_400Regular.ttf" "$font"
fi
log "ready: JUCE in $juce_dir, font in $font"
