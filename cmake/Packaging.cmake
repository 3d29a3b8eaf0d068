# Installation and the Debian package.
#
# Two install components:
#   user    `make install` / `cmake --install <build>`: the bundles and presets under the user's
#           home (~/.vst3, ~/.lv2), where Linux hosts look for them. The default.
#   system  the Debian package (`make package`, CPack with prefix /usr): plug-ins, presets, the
#           Standalone app, the renderer, manual pages, desktop entry, icons and documents.
#           EXCLUDE_FROM_ALL, so a plain `cmake --install` never writes /usr-style folders
#           into the home folder.

# Sizes of the application icon in packaging/icons (drawn by Resources' orlenza_icons target).
set(ORLENZA_ICON_SIZES 32 48 64 128 256)
set(ORLENZA_PACKAGING OFF)

if(NOT (CMAKE_SYSTEM_NAME STREQUAL "Linux" AND ORLENZA_BUILD_PLUGINS))
    return()
endif()

# The user component goes into the home folder of whoever installs, read when installing: a prefix
# cached from the HOME of the first configure would put a second user's plug-ins into the first
# one's folders. A prefix chosen by hand (-DCMAKE_INSTALL_PREFIX, `cmake --install --prefix`,
# `make install PREFIX=`) still wins.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
    set(CMAKE_INSTALL_PREFIX "$ENV{HOME}" CACHE PATH "Install prefix: plug-ins go to PREFIX/.vst3 and PREFIX/.lv2" FORCE)
    set(orlenza_home_prefix "$ENV{HOME}" CACHE INTERNAL "The install prefix the build chose: the configuring user's home")
endif()
if(DEFINED orlenza_home_prefix AND CMAKE_INSTALL_PREFIX STREQUAL orlenza_home_prefix)
    install(CODE "
        if(CMAKE_INSTALL_PREFIX STREQUAL \"${orlenza_home_prefix}\")
            if(\"\$ENV{HOME}\" STREQUAL \"\")
                message(FATAL_ERROR \"HOME is not set: give the folder to install into with --prefix\")
            endif()
            set(CMAKE_INSTALL_PREFIX \"\$ENV{HOME}\")
        endif()" COMPONENT user)
endif()

# The bundles' own folders (the targets' output directories hold nested expressions that
# install() does not evaluate).
set(orlenza_artefacts "${CMAKE_BINARY_DIR}/Orlenza_artefacts/$<CONFIG>")
set(orlenza_presets_dir "${CMAKE_BINARY_DIR}/presets")
set(orlenza_vendor_preset_path "Brindlecap/Orlenza")

# --- user: the home folder -----------------------------------------------------------------
install(DIRECTORY "${orlenza_artefacts}/VST3/Orlenza.vst3" DESTINATION .vst3 USE_SOURCE_PERMISSIONS COMPONENT user)
install(DIRECTORY "${orlenza_artefacts}/LV2/Orlenza.lv2" DESTINATION .lv2 USE_SOURCE_PERMISSIONS COMPONENT user)

# --- system: the Debian package ------------------------------------------------------------
set(orlenza_package_files "${CMAKE_BINARY_DIR}/packaging")
set(orlenza_font_license "" CACHE FILEPATH "Licence text of the DM Sans font (found under .deps/font when empty)")
find_program(ORLENZA_HELP2MAN help2man)
find_program(ORLENZA_GZIP gzip)

# The font's own licence (SIL OFL 1.1). Older set-ups kept the npm wrapper's MIT licence under
# that name, so the text is checked rather than trusted.
set(orlenza_font_license_text "${orlenza_font_license}")
if(NOT orlenza_font_license_text)
    foreach(candidate "${CMAKE_SOURCE_DIR}/.deps/font/LICENSE_FONT" "${CMAKE_SOURCE_DIR}/.deps/font/pack/package/LICENSE_FONT")
        if(EXISTS "${candidate}")
            file(STRINGS "${candidate}" ofl_lines REGEX "SIL OPEN FONT LICENSE" LIMIT_COUNT 1)
            if(ofl_lines)
                set(orlenza_font_license_text "${candidate}")
                break()
            endif()
        endif()
    endforeach()
endif()
set(orlenza_juce_copyright "${ORLENZA_JUCE_DIR}/debian/copyright")

set(ORLENZA_PACKAGING ON)
foreach(need ORLENZA_HELP2MAN ORLENZA_GZIP orlenza_font_license_text)
    if(NOT ${need})
        message(STATUS "No Debian package: ${need} not found (scripts/setup.sh installs and fetches what it needs)")
        set(ORLENZA_PACKAGING OFF)
    endif()
endforeach()
if(NOT EXISTS "${orlenza_juce_copyright}")
    message(STATUS "No Debian package: ${orlenza_juce_copyright} is missing (the licence texts come from it)")
    set(ORLENZA_PACKAGING OFF)
endif()

if(ORLENZA_PACKAGING)
    # Documents made at build time: manual pages from the programs, the copyright file with the
    # licence texts of what the binaries contain, and the compressed changelog.
    set(orlenza_render_summary "render audio files through the Orlenza stereo processor, offline")
    add_custom_command(
        OUTPUT "${orlenza_package_files}/orlenza-render.1.gz"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${orlenza_package_files}"
        COMMAND "${ORLENZA_HELP2MAN}" --no-info --section=1 --name=${orlenza_render_summary}
                --include=${CMAKE_SOURCE_DIR}/packaging/orlenza-render.h2m
                --output=${orlenza_package_files}/orlenza-render.1 $<TARGET_FILE:orlenza-render>
        COMMAND "${ORLENZA_GZIP}" -9nf "${orlenza_package_files}/orlenza-render.1"
        DEPENDS orlenza-render "${CMAKE_SOURCE_DIR}/packaging/orlenza-render.h2m"
        COMMENT "Manual page of orlenza-render (help2man)"
        VERBATIM)
    # The project is its own upstream (a native package, version without a Debian revision), so
    # its one changelog is changelog.gz, as Debian's policy and lintian want.
    add_custom_command(
        OUTPUT "${orlenza_package_files}/orlenza.1.gz" "${orlenza_package_files}/changelog.gz"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${orlenza_package_files}"
        COMMAND ${CMAKE_COMMAND} -E copy "${CMAKE_SOURCE_DIR}/packaging/orlenza.1" "${orlenza_package_files}/orlenza.1"
        COMMAND ${CMAKE_COMMAND} -E copy "${CMAKE_SOURCE_DIR}/packaging/changelog" "${orlenza_package_files}/changelog"
        COMMAND "${ORLENZA_GZIP}" -9nf "${orlenza_package_files}/orlenza.1" "${orlenza_package_files}/changelog"
        DEPENDS "${CMAKE_SOURCE_DIR}/packaging/orlenza.1" "${CMAKE_SOURCE_DIR}/packaging/changelog"
        COMMENT "Manual page of the Standalone app and the package's changelog"
        VERBATIM)
    add_custom_command(
        OUTPUT "${orlenza_package_files}/copyright"
        COMMAND ${CMAKE_COMMAND}
                -DTEMPLATE=${CMAKE_SOURCE_DIR}/packaging/copyright.in
                -DJUCE_COPYRIGHT=${orlenza_juce_copyright}
                -DFONT_LICENSE=${orlenza_font_license_text}
                -DOUTPUT=${orlenza_package_files}/copyright
                -P "${CMAKE_SOURCE_DIR}/cmake/MakeCopyright.cmake"
        DEPENDS "${CMAKE_SOURCE_DIR}/packaging/copyright.in" "${CMAKE_SOURCE_DIR}/cmake/MakeCopyright.cmake"
                "${orlenza_juce_copyright}" "${orlenza_font_license_text}"
        COMMENT "Copyright file of the Debian package"
        VERBATIM)
    add_custom_target(orlenza_package_files ALL
        DEPENDS "${orlenza_package_files}/orlenza-render.1.gz" "${orlenza_package_files}/orlenza.1.gz"
                "${orlenza_package_files}/changelog.gz" "${orlenza_package_files}/copyright")

    set(orlenza_system COMPONENT system EXCLUDE_FROM_ALL)
    set(orlenza_data_files OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    set(orlenza_folders OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

    # Plug-ins are loaded, not run: their libraries need no execute bit.
    install(DIRECTORY "${orlenza_artefacts}/VST3/Orlenza.vst3" DESTINATION lib/vst3
            FILE_PERMISSIONS ${orlenza_data_files} DIRECTORY_PERMISSIONS ${orlenza_folders} ${orlenza_system})
    install(DIRECTORY "${orlenza_artefacts}/LV2/Orlenza.lv2" DESTINATION lib/lv2
            FILE_PERMISSIONS ${orlenza_data_files} DIRECTORY_PERMISSIONS ${orlenza_folders} ${orlenza_system})
    install(PROGRAMS "${orlenza_artefacts}/Standalone/Orlenza" DESTINATION bin RENAME orlenza ${orlenza_system})
    install(PROGRAMS "$<TARGET_FILE:orlenza-render>" DESTINATION bin ${orlenza_system})

    install(FILES "${orlenza_package_files}/orlenza.1.gz" "${orlenza_package_files}/orlenza-render.1.gz"
            DESTINATION share/man/man1 ${orlenza_system})
    install(FILES "${CMAKE_SOURCE_DIR}/packaging/orlenza.desktop" DESTINATION share/applications ${orlenza_system})
    foreach(size IN LISTS ORLENZA_ICON_SIZES)
        install(FILES "${CMAKE_SOURCE_DIR}/packaging/icons/orlenza-${size}.png"
                DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME orlenza.png ${orlenza_system})
    endforeach()
    install(FILES "${orlenza_package_files}/copyright" "${orlenza_package_files}/changelog.gz"
            DESTINATION share/doc/orlenza ${orlenza_system})
    install(FILES "${orlenza_font_license_text}" DESTINATION share/doc/orlenza RENAME DM-Sans-OFL.txt ${orlenza_system})

    # Stripped as Debian's dh_strip does: the debugging data stays in the build tree.
    install(CODE "
        set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
        file(GLOB_RECURSE plugin_libraries \"\${root}/lib/vst3/Orlenza.vst3/*.so\" \"\${root}/lib/lv2/Orlenza.lv2/*.so\")
        foreach(binary \"\${root}/bin/orlenza\" \"\${root}/bin/orlenza-render\" \${plugin_libraries})
            set(unneeded)
            if(binary MATCHES [[\\.so$]])
                set(unneeded --strip-unneeded)
            endif()
            execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note \${unneeded} \"\${binary}\"
                            RESULT_VARIABLE stripped)
            if(NOT stripped EQUAL 0)
                message(FATAL_ERROR \"could not strip \${binary}\")
            endif()
        endforeach()" ${orlenza_system})
endif()

# Rules for targets defined elsewhere in the project (the renderer, the factory presets), added
# once the whole project has been read.
function(orlenza_finish_installation)
    if(ORLENZA_PACKAGING)
        # Symbols bound at load time, so the relocation tables can be made read-only (lintian's
        # hardening-no-bindnow); only a relink of the shipped binaries.
        foreach(shipped Orlenza_VST3 Orlenza_LV2 Orlenza_Standalone orlenza-render)
            target_link_options(${shipped} PRIVATE LINKER:-z,relro LINKER:-z,now)
        endforeach()
    endif()

    # The factory presets are build output of the OrlenzaPresets target.
    if(NOT TARGET OrlenzaPresets)
        return()
    endif()
    install(DIRECTORY "${orlenza_presets_dir}/lv2/Orlenza-presets.lv2" DESTINATION .lv2 COMPONENT user)
    install(DIRECTORY "${orlenza_presets_dir}/vst3/" DESTINATION .vst3/presets/${orlenza_vendor_preset_path} COMPONENT user)
    if(ORLENZA_PACKAGING)
        install(DIRECTORY "${orlenza_presets_dir}/lv2/Orlenza-presets.lv2" DESTINATION lib/lv2
                FILE_PERMISSIONS ${orlenza_data_files} DIRECTORY_PERMISSIONS ${orlenza_folders} ${orlenza_system})
        install(DIRECTORY "${orlenza_presets_dir}/vst3/" DESTINATION share/vst3/presets/${orlenza_vendor_preset_path}
                FILE_PERMISSIONS ${orlenza_data_files} DIRECTORY_PERMISSIONS ${orlenza_folders} ${orlenza_system})
    endif()
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL orlenza_finish_installation)

if(NOT ORLENZA_PACKAGING)
    return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orlenza)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR Brindlecap)
set(CPACK_PACKAGE_CONTACT "Brindlecap <packaging@brindlecap.invalid>")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_COMPONENTS_ALL system)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${orlenza_folders})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "mid/side triple strip processor (VST3, LV2, Standalone)")
# The long description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Orlenza is an audio effect that converts stereo (or mono) to mid/side and runs
three strips, Left, Mid and Right, each with phase, mute, volume, pan, a
four-band filter, a waveshaper with five colours and a compressor with five
types; a width stage, input gain, dry/wet mix and output gain frame it.
.
This package holds the VST3 and LV2 plug-ins with their factory presets, the
Standalone app (orlenza) and orlenza-render, a command-line renderer that runs
the same processor offline on audio files.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The framework opens the X11 libraries itself (dlopen) for every window, so dpkg-shlibdeps
# cannot see them; without them no editor opens.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2, libxrender1")
# JACK is opened the same way, and only when a JACK server is wanted: the Standalone app works
# through ALSA without it.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libjack-jackd2-0 | libjack0")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_THREADS 0)
include(CPack)
