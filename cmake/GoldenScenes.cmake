# The committed scene hashes compiled into a test as a string (a program under an emulator or Wine
# may not see the source tree), remade when the file changes.
function(orlenza_embed_golden_scenes target golden_file)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${golden_file}")
    file(READ "${golden_file}" text)
    set(header "${CMAKE_CURRENT_BINARY_DIR}/${target}-golden/GoldenScenesText.h")
    file(CONFIGURE OUTPUT "${header}" CONTENT "R\"golden(@text@)golden\"\n" @ONLY)
    target_include_directories(${target} PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/${target}-golden")
endfunction()
