# Installs a build into a fresh prefix and checks that both bundles land where hosts look:
# PREFIX/.vst3/Orlenza.vst3 and PREFIX/.lv2/Orlenza.lv2, each with its plug-in library, and the
# factory presets beside them.
#   cmake -DBUILD_DIR=... -DCONFIG=... -DPREFIX=... -DPRESETS=0|1 -P CheckInstall.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --config "${CONFIG}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed (${result}):\n${output}")
endif()

set(expected
    .vst3/Orlenza.vst3/Contents/x86_64-linux/Orlenza.so
    .vst3/Orlenza.vst3/Contents/Resources/moduleinfo.json
    .lv2/Orlenza.lv2/libOrlenza.so
    .lv2/Orlenza.lv2/manifest.ttl
    .lv2/Orlenza.lv2/dsp.ttl)
# The factory presets, when the build makes them: the LV2 preset bundle and every .vstpreset.
if(PRESETS)
    list(APPEND expected .lv2/Orlenza-presets.lv2/manifest.ttl)
    file(GLOB vst3_presets RELATIVE "${BUILD_DIR}/presets/vst3" "${BUILD_DIR}/presets/vst3/*.vstpreset")
    if(NOT vst3_presets)
        message(FATAL_ERROR "no .vstpreset in ${BUILD_DIR}/presets/vst3")
    endif()
    foreach(preset IN LISTS vst3_presets)
        list(APPEND expected ".vst3/presets/Brindlecap/Orlenza/${preset}")
    endforeach()
endif()
foreach(path IN LISTS expected)
    if(NOT EXISTS "${PREFIX}/${path}")
        file(GLOB_RECURSE found RELATIVE "${PREFIX}" "${PREFIX}/*")
        message(FATAL_ERROR "missing ${PREFIX}/${path}; installed:\n${found}")
    endif()
endforeach()

# Nothing else: no stray build files next to the bundles.
file(GLOB top RELATIVE "${PREFIX}" "${PREFIX}/*" "${PREFIX}/.*")
list(SORT top)
if(NOT top STREQUAL ".lv2;.vst3")
    message(FATAL_ERROR "unexpected top-level entries in ${PREFIX}: ${top}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
message(STATUS "installed and checked ${expected}")
