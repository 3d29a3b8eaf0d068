#!/usr/bin/env bash
# What `make check-ports` needs beyond scripts/setup.sh: Debian's aarch64 cross compiler, qemu-user
# to run what it builds, and the arm64 multiarch development packages of every library the shared
# code and the engine tests link; MinGW-w64 for 64-bit Windows, Wine to run its programs, and
# GoogleTest's sources to build for it. Safe to run again: it does nothing when all of it is in place.
#
# The :arm64 packages are Multi-Arch: same, so apt keeps each one at the same version as its amd64
# twin: installing them can upgrade installed amd64 libraries (libc6, zlib1g, libpng16-16, ...) to the
# version the mirror serves. Nothing is removed.
set -euo pipefail

log() { printf '[setup-ports] %s\n' "$*" >&2; }

sudo_if_needed() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

arch=arm64
# The build machine's side: the cross compiler and the emulator.
host_packages=(g++-aarch64-linux-gnu)
# qemu-user-static serves as well where it is already installed.
command -v qemu-aarch64-static >/dev/null 2>&1 || host_packages+=(qemu-user)
# Windows x86-64: the posix-threads MinGW-w64 compiler (std::thread needs it), the 64-bit Wine
# loader alone (/usr/lib/wine/wine64; scripts/wine-run.sh runs it without the `wine` wrappers) and
# GoogleTest's sources in /usr/src/googletest, built by tests/portable for the target.
host_packages+=(g++-mingw-w64-x86-64-posix wine64 googletest)
# Clang for the native Clang build of the framework-free tests.
host_packages+=(clang)
# The target's side: headers and libraries the build includes and links. JUCE's modules as the
# shared code uses them (juce_audio_utils, juce_dsp and their dependencies): ALSA, FreeType and
# fontconfig, X11 with XRandR, Xinerama, XShm (Xext) and Xcursor headers; the system libraries of
# CMakeLists.txt's pkg_check_modules and the renderer's loudness meter and sound files (configuring needs them even
# where only the engine tests are built); GoogleTest; and the C++ runtime the test binary runs with.
target_packages=(libasound2-dev libfreetype-dev libfontconfig-dev
  libx11-dev libxrandr-dev libxinerama-dev libxext-dev libxcursor-dev
  zlib1g-dev libpng-dev libjpeg-dev libflac-dev libvorbis-dev libogg-dev libebur128-dev libsndfile1-dev
  libgtest-dev libstdc++6)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

need_update=0
if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
  log "adding the $arch architecture to dpkg"
  sudo_if_needed dpkg --add-architecture "$arch"
  need_update=1
fi

missing=()
for p in "${host_packages[@]}"; do installed "$p" || missing+=("$p"); done
for p in "${target_packages[@]}"; do installed "$p:$arch" || missing+=("$p:$arch"); done

if [ ${#missing[@]} -gt 0 ] || [ "$need_update" = 1 ]; then
  export DEBIAN_FRONTEND=noninteractive
  sudo_if_needed apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  log "installing: ${missing[*]}"
  start=$SECONDS
  sudo_if_needed apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  log "installed in $((SECONDS - start))s"
fi
