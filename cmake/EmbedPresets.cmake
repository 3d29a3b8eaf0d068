# Writes a C++ source holding the text of every factory preset file, so the programs carry the
# presets with them. Run as a build step: cmake -DOUTPUT=<file.cpp> -DPRESETS="<a.preset|b.preset>" -P EmbedPresets.cmake
string(REPLACE "|" ";" PRESETS "${PRESETS}")
set(content "// Generated from Resources/presets at build time; edit the preset files instead.\n")
string(APPEND content "#include \"presets/FactoryPresets.h\"\n\nconst std::vector<orlenza::FactoryPresetText> orlenza::factoryPresetTexts {\n")
foreach(file IN LISTS PRESETS)
    get_filename_component(id "${file}" NAME_WE)
    file(READ "${file}" text)
    if(text MATCHES "\\)orlenza_preset\"")
        message(FATAL_ERROR "${file} contains the text delimiter )orlenza_preset\"")
    endif()
    string(APPEND content "    { \"${id}\", R\"orlenza_preset(${text})orlenza_preset\" },\n")
endforeach()
string(APPEND content "};\n")
# Rewritten only when it changes, so an unchanged preset folder rebuilds nothing.
file(WRITE "${OUTPUT}.new" "${content}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
