# What the test suite needs besides the build itself, looked up in one place: the top level decides
# from it whether AUTO builds the tests, and tests/ uses what it found. A lookup added to tests/
# without a line here would make AUTO turn the tests on and the configure fail where it is missing.
#
# ORLENZA_TEST_TOOLS_ABSENT names prerequisites to treat as missing (e.g. "lv2_validate;lilv"), so
# that a test can configure the project as a machine without them sees it.
set(ORLENZA_TEST_TOOLS_ABSENT "" CACHE STRING "Test prerequisites to treat as not installed (checks the AUTO choice)")

# orlenza_find_test_prerequisites(MISSING): MISSING lists what is not installed, as package names.
macro(orlenza_find_test_prerequisites missing_var)
    set(${missing_var})

    if(NOT "GoogleTest" IN_LIST ORLENZA_TEST_TOOLS_ABSENT)
        find_package(GTest QUIET)
    endif()
    if(NOT GTest_FOUND OR "GoogleTest" IN_LIST ORLENZA_TEST_TOOLS_ABSENT)
        list(APPEND ${missing_var} "googletest (libgtest-dev, libgmock-dev)")
    endif()

    # Programs the suite runs: the virtual display the window tests use, the manual page read
    # through man, the manual's figures measured by a Python script.
    foreach(program xvfb-run man python3)
        string(MAKE_C_IDENTIFIER "ORLENZA_TEST_TOOL_${program}" found_var)
        find_program(${found_var} ${program})
        if(NOT ${found_var} OR "${program}" IN_LIST ORLENZA_TEST_TOOLS_ABSENT)
            list(APPEND ${missing_var} "${program}")
        endif()
    endforeach()

    # The editor and host tests open windows on a (virtual) display.
    find_package(X11 QUIET)
    if(NOT X11_FOUND OR "X11" IN_LIST ORLENZA_TEST_TOOLS_ABSENT)
        list(APPEND ${missing_var} "libx11-dev")
    endif()

    # The LV2 bundle checked against the LV2 schemas and run by a plain lilv host.
    if(TARGET Orlenza_LV2)
        find_program(ORLENZA_LV2_VALIDATE lv2_validate)
        if(NOT ORLENZA_LV2_VALIDATE OR "lv2_validate" IN_LIST ORLENZA_TEST_TOOLS_ABSENT)
            list(APPEND ${missing_var} "lv2_validate (lv2-dev, sordi)")
        endif()
        if(NOT "lilv" IN_LIST ORLENZA_TEST_TOOLS_ABSENT)
            pkg_check_modules(ORLENZA_LILV QUIET IMPORTED_TARGET lilv-0)
        endif()
        if(NOT ORLENZA_LILV_FOUND OR "lilv" IN_LIST ORLENZA_TEST_TOOLS_ABSENT)
            list(APPEND ${missing_var} "lilv (liblilv-dev)")
        endif()
    endif()

    # The Standalone app's JACK round trip has a JACK client of its own.
    if(ORLENZA_JACK AND TARGET Orlenza_Standalone)
        if(NOT "jack" IN_LIST ORLENZA_TEST_TOOLS_ABSENT)
            pkg_check_modules(ORLENZA_LIBJACK QUIET IMPORTED_TARGET jack)
        endif()
        if(NOT ORLENZA_LIBJACK_FOUND OR "jack" IN_LIST ORLENZA_TEST_TOOLS_ABSENT)
            list(APPEND ${missing_var} "libjack-jackd2-dev")
        endif()
    endif()
endmacro()
