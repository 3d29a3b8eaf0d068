# Cross-compiling for 64-bit Windows on a Debian x86-64 machine with Debian's MinGW-w64 compiler
# (scripts/setup-ports.sh installs it). The posix-threads flavour: the win32 one has no std::thread
# in GCC 12. Programs are linked statically (C and C++ runtimes, winpthread), so a built .exe needs no
# DLL beside it, and run through scripts/wine-run.sh under Wine, with the prefix in the build folder.
# Used by tests/portable, the tests that need only the standard library and GoogleTest.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ORLENZA_CROSS_TRIPLET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${ORLENZA_CROSS_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORLENZA_CROSS_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ORLENZA_CROSS_TRIPLET}-windres)

# Headers, libraries and packages from the target's tree only; programs (Wine) from the machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${ORLENZA_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Built programs run under 64-bit Wine, through the wrapper that keeps Wine's files in <build>/wine
# and its messages out of the program's output.
find_program(ORLENZA_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(ORLENZA_WINE64 NAMES wine64)
if(ORLENZA_WINE64)
    cmake_path(ABSOLUTE_PATH CMAKE_CURRENT_LIST_DIR NORMALIZE OUTPUT_VARIABLE orlenza_toolchain_dir)
    cmake_path(GET orlenza_toolchain_dir PARENT_PATH orlenza_repository_root)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${orlenza_repository_root}/scripts/wine-run.sh;${CMAKE_BINARY_DIR}/wine"
        CACHE STRING "Runs ${ORLENZA_CROSS_TRIPLET} programs on the build machine")
endif()
