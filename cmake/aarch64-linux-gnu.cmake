# Cross-compiling for 64-bit Arm Linux (aarch64) on a Debian x86-64 machine with Debian's cross
# compiler and the :arm64 multiarch development packages (scripts/setup-ports.sh installs both).
# The target's libraries and headers live in the machine's own tree (/usr/lib/aarch64-linux-gnu,
# /usr/include), so there is no separate sysroot. Programs built for the target run through
# qemu-user. JUCE builds its host tool (juceaide) with a nested native configure of its own,
# which drops the variables set here, so juceaide stays an x86-64 program.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ORLENZA_CROSS_TRIPLET aarch64-linux-gnu)

set(CMAKE_C_COMPILER ${ORLENZA_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ORLENZA_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${ORLENZA_CROSS_TRIPLET})

# pkg-config reads the arm64 .pc files only. JUCE unsets PKG_CONFIG_LIBDIR in the environment
# before its nested juceaide configure, and that holds for the rest of this configure too, so
# pkg-config is also the target-prefixed one, whose built-in search path is the same.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${ORLENZA_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig")
unset(ENV{PKG_CONFIG_PATH})
unset(ENV{PKG_CONFIG_SYSROOT_DIR})
find_program(ORLENZA_CROSS_PKG_CONFIG ${ORLENZA_CROSS_TRIPLET}-pkg-config)
if(ORLENZA_CROSS_PKG_CONFIG)
    set(PKG_CONFIG_EXECUTABLE "${ORLENZA_CROSS_PKG_CONFIG}" CACHE FILEPATH "pkg-config for ${ORLENZA_CROSS_TRIPLET}")
endif()

# Built test programs run under qemu-user. `-L /`: the loader and the C library both come from
# the multiarch libc6:arm64 (which the -dev:arm64 packages bring), not the cross-compiler's copy
# under /usr/${ORLENZA_CROSS_TRIPLET}, a different build of glibc that must not be mixed with it.
find_program(ORLENZA_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static)
if(ORLENZA_QEMU_AARCH64)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${ORLENZA_QEMU_AARCH64};-L;/" CACHE STRING "Runs ${ORLENZA_CROSS_TRIPLET} programs on the build machine")
endif()
