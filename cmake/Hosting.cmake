# orlenza_hosting: the framework with hosting switched on, compiled once for every program that
# loads the built bundles as a host does (the format tests, the host-side hardening tests, the
# host benchmark). A host is not a plug-in, so it cannot use the plug-in's own copy. Built only
# as a dependency of those programs.
if(NOT (TARGET Orlenza_VST3 AND TARGET Orlenza_LV2))
    return()
endif()

add_library(orlenza_hosting STATIC EXCLUDE_FROM_ALL)
target_link_libraries(orlenza_hosting
    PRIVATE juce::juce_audio_utils
    PUBLIC PkgConfig::ORLENZA_SYSTEM_LIBS juce::juce_recommended_config_flags)
target_compile_definitions(orlenza_hosting PRIVATE
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LV2=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_JACK=0
    JUCE_STANDALONE_APPLICATION=1)
# Users see the framework as this library was compiled: same headers, same switches.
target_include_directories(orlenza_hosting INTERFACE $<TARGET_PROPERTY:orlenza_hosting,INCLUDE_DIRECTORIES>)
target_compile_definitions(orlenza_hosting INTERFACE $<TARGET_PROPERTY:orlenza_hosting,COMPILE_DEFINITIONS>)
