# Corrects the LV2 bundle's description after the framework's helper has written it.
# Run as: cmake -DBUNDLE=/path/to/Orlenza.lv2 -P Lv2BundleMetadata.cmake
#
# The helper writes an empty IRI for a maker website and e-mail we do not have (hosts then show the
# address of dsp.ttl as both), lists two UI features under the wrong heading, uses doap terms that
# belong to doap:Project without saying the plug-in is one, and refers to a program property in
# the presets without defining it. It also gives every parameter a plain float range and nothing
# else, so generic host views show a colour or a switch as a number on a slider; the parameters'
# units, switches and named choices are added below, from ParameterList.h and the editor's names.
# Each edit is checked: when the helper's text changes, the build stops here instead of shipping a
# half-corrected bundle. Safe to run again on a corrected bundle.
cmake_minimum_required(VERSION 3.22)

if(NOT BUNDLE OR NOT IS_DIRECTORY "${BUNDLE}")
    message(FATAL_ERROR "Lv2BundleMetadata: BUNDLE must name the .lv2 folder (got '${BUNDLE}')")
endif()

# Replaces `from` with `to` in the text held by variable `text_var`; fails when neither is there.
function(orlenza_lv2_edit text_var file from to)
    string(FIND "${${text_var}}" "${from}" at)
    if(at GREATER -1)
        string(REPLACE "${from}" "${to}" edited "${${text_var}}")
        set(${text_var} "${edited}" PARENT_SCOPE)
        return()
    endif()
    string(FIND "${${text_var}}" "${to}" done)
    if(done GREATER -1)
        return()
    endif()
    message(FATAL_ERROR "Lv2BundleMetadata: ${file} does not hold the text this script corrects:\n${from}")
endfunction()

# dsp.ttl: no empty website or e-mail; the plug-in is the doap:Project its maintainer and release belong to.
set(file "${BUNDLE}/dsp.ttl")
file(READ "${file}" text)
string(REPLACE "\t\tfoaf:homepage <> ;\n" "" text "${text}")
string(REPLACE "\t\tfoaf:mbox <> ;\n" "" text "${text}")
orlenza_lv2_edit(text "${file}" "\ta lv2:Plugin ;\n\tdoap:name" "\ta lv2:Plugin , doap:Project ;\n\tdoap:name")
if(text MATCHES "<>")
    message(FATAL_ERROR "Lv2BundleMetadata: ${file} still holds an empty IRI")
endif()

# dsp.ttl, parameters: what a generic host needs to show each one as the editor does. Port
# properties (lv2:integer, lv2:toggled, lv2:enumeration) belong to ports, and lv2_validate rejects
# them on a parameter, so for a parameter the range says it: a switch is an atom:Bool, a selector an
# atom:Int with a scale point for every value. The plug-in reads any numeric atom in a patch:Set.
set(parameter_list "${CMAKE_CURRENT_LIST_DIR}/../Source/ParameterList.h")
set(names_source "${CMAKE_CURRENT_LIST_DIR}/../Source/Parameters.h")

# Identifiers and range kinds in catalogue order, with the strip rows expanded for each strip.
file(READ "${parameter_list}" list_text)
string(REGEX REPLACE "//[^\n]*" "" list_text "${list_text}")
string(FIND "${list_text}" "#define ORLENZA_PARAMETERS(X)" catalogue_at)
if(catalogue_at EQUAL -1)
    message(FATAL_ERROR "Lv2BundleMetadata: ${parameter_list} does not define ORLENZA_PARAMETERS(X)")
endif()
string(SUBSTRING "${list_text}" 0 ${catalogue_at} strip_text)
string(SUBSTRING "${list_text}" ${catalogue_at} -1 catalogue_text)
string(REGEX MATCHALL "X\\(s##[A-Za-z0-9]+, *S \"[^\"]*\", *[A-Za-z]+," strip_rows "${strip_text}")
string(REGEX MATCHALL "X\\([A-Za-z0-9]+, *\"[^\"]*\", *[A-Za-z]+,|ORLENZA_STRIP_PARAMETERS\\(X, *[A-Za-z0-9]+,"
    catalogue_rows "${catalogue_text}")
set(parameter_ids)
set(parameter_kinds)
foreach(row IN LISTS catalogue_rows)
    if(row MATCHES "^ORLENZA_STRIP_PARAMETERS\\(X, *([A-Za-z0-9]+),")
        set(strip "${CMAKE_MATCH_1}")
        foreach(strip_row IN LISTS strip_rows)
            string(REGEX MATCH "s##([A-Za-z0-9]+), *S \"[^\"]*\", *([A-Za-z]+)," unused "${strip_row}")
            list(APPEND parameter_ids "${strip}${CMAKE_MATCH_1}")
            list(APPEND parameter_kinds "${CMAKE_MATCH_2}")
        endforeach()
    else()
        string(REGEX MATCH "X\\(([A-Za-z0-9]+), *\"[^\"]*\", *([A-Za-z]+)," unused "${row}")
        list(APPEND parameter_ids "${CMAKE_MATCH_1}")
        list(APPEND parameter_kinds "${CMAKE_MATCH_2}")
    endif()
endforeach()

# The helper marks the switches and selectors as enumerations with port properties and its own
# scale points; parameters take neither, so they go, and the ranges below say it instead.
string(REGEX REPLACE
    "\t ;\n\tlv2:portProperty lv2:enumeration [^\n]*\n\tlv2:scalePoint (\\[\n\t\trdfs:label \"[^\"]*\" ;\n\t\trdf:value [^ ;\n]+ ;\n\t\\](, )?)+ \\.\n"
    " .\n" text "${text}")
if(text MATCHES "lv2:enumeration")
    message(FATAL_ERROR "Lv2BundleMetadata: ${file} marks a parameter as an enumeration in a form this script does not read")
endif()

string(REGEX MATCHALL "\ta lv2:Parameter " described "${text}")
list(LENGTH described described_count)
list(LENGTH parameter_ids parameter_count)
if(NOT parameter_count EQUAL described_count OR strip_rows STREQUAL "")
    message(FATAL_ERROR "Lv2BundleMetadata: ${parameter_list} yields ${parameter_count} parameters, "
                        "${file} describes ${described_count}")
endif()

# The editor's names for the colours and compressor types, in value order.
file(READ "${names_source}" names_text)
foreach(names colourNames typeNames)
    if(NOT names_text MATCHES "${names}\\[\\] *{([^}]*)}")
        message(FATAL_ERROR "Lv2BundleMetadata: ${names_source} does not define ${names}[]")
    endif()
    string(REGEX MATCHALL "\"[^\"]*\"" quoted "${CMAKE_MATCH_1}")
    string(REPLACE "\"" "" ${names} "${quoted}")
endforeach()

# Adds `additions` after the helper's last line (its maximum) of the block describing `id`, and
# sets its range to atom:`range`. Selectors must run from 0 to one less than their names.
function(orlenza_lv2_describe_parameter text_var file id range additions point_count)
    string(FIND "${${text_var}}" "plug:${id}\n\ta lv2:Parameter ;\n" start)
    if(start EQUAL -1)
        message(FATAL_ERROR "Lv2BundleMetadata: ${file} does not describe the parameter ${id}")
    endif()
    string(SUBSTRING "${${text_var}}" ${start} -1 rest)
    string(FIND "${rest}" " .\n" end)
    if(end EQUAL -1)
        message(FATAL_ERROR "Lv2BundleMetadata: ${file} does not end the description of ${id}")
    endif()
    math(EXPR end "${end} + 3")
    string(SUBSTRING "${rest}" 0 ${end} block)
    if(NOT block MATCHES "\tlv2:minimum ([^ ;\n]+) ;\n\tlv2:maximum ([^ ;\n]+) [.;]\n")
        message(FATAL_ERROR "Lv2BundleMetadata: ${file} gives ${id} no minimum and maximum:\n${block}")
    endif()
    set(minimum "${CMAKE_MATCH_1}")
    set(maximum "${CMAKE_MATCH_2}")
    if(point_count GREATER 0)
        math(EXPR last "${point_count} - 1")
        if(NOT minimum STREQUAL "0" OR NOT maximum STREQUAL "${last}")
            message(FATAL_ERROR "Lv2BundleMetadata: ${id} runs from ${minimum} to ${maximum} but has ${point_count} names")
        endif()
    endif()

    set(corrected "${block}")
    orlenza_lv2_edit(corrected "${file}" "\trdfs:range atom:Float ;\n" "\trdfs:range atom:${range} ;\n")
    if(NOT additions STREQUAL "")
        orlenza_lv2_edit(corrected "${file}" "\tlv2:maximum ${maximum} .\n" "\tlv2:maximum ${maximum} ;\n${additions} .\n")
    endif()
    string(REPLACE "${block}" "${corrected}" edited "${${text_var}}")
    set(${text_var} "${edited}" PARENT_SCOPE)
endfunction()

# Scale points for `labels`, valued 0, 1, ... in order.
function(orlenza_lv2_scale_points out_var)
    set(points "")
    set(value 0)
    foreach(label IN LISTS ARGN)
        if(value EQUAL 0)
            string(APPEND points "\tlv2:scalePoint [ rdfs:label \"${label}\" ; rdf:value ${value} ]")
        else()
            string(APPEND points " ,\n\t\t[ rdfs:label \"${label}\" ; rdf:value ${value} ]")
        endif()
        math(EXPR value "${value} + 1")
    endforeach()
    set(${out_var} "${points}" PARENT_SCOPE)
endfunction()

# Units as the editor shows them: gains and drives in dB, frequencies in Hz, pan and percentages in %.
set(unit_Frequency hz)
set(unit_Gain db)
set(unit_Drive db)
set(unit_Pan pc)
set(unit_Percent pc)
set(unit_Quality "")
# Which of the editor's name lists a mode selector shows, by the end of its identifier.
set(names_DistColor colourNames)
set(names_CompressType typeNames)
# The band selector picks the editor's band buttons, which are numbered from 1.
set(band_names 1 2 3 4)

foreach(id kind IN ZIP_LISTS parameter_ids parameter_kinds)
    set(points "")
    set(names "")
    if(kind STREQUAL "Switch")
        orlenza_lv2_describe_parameter(text "${file}" ${id} Bool "" 0)
        continue()
    elseif(kind STREQUAL "BandSelector")
        set(names ${band_names})
    elseif(kind STREQUAL "ModeSelector")
        if(NOT id MATCHES "(DistColor|CompressType)$")
            message(FATAL_ERROR "Lv2BundleMetadata: no names for the mode selector ${id}")
        endif()
        set(names ${${names_${CMAKE_MATCH_1}}})
    elseif(NOT DEFINED unit_${kind})
        message(FATAL_ERROR "Lv2BundleMetadata: ${parameter_list} has a range kind this script does not describe: ${kind}")
    endif()

    if(NOT names STREQUAL "")
        list(LENGTH names count)
        orlenza_lv2_scale_points(points ${names})
        orlenza_lv2_describe_parameter(text "${file}" ${id} Int "${points}" ${count})
    elseif(unit_${kind} STREQUAL "")
        orlenza_lv2_describe_parameter(text "${file}" ${id} Float "" 0)
    else()
        orlenza_lv2_describe_parameter(text "${file}" ${id} Float "\tunits:unit units:${unit_${kind}}" 0)
    endif()
endforeach()
file(WRITE "${file}" "${text}")

# ui.ttl: ui:noUserResize is a feature, opts:interface is extension data; each is listed as both.
set(file "${BUNDLE}/ui.ttl")
file(READ "${file}" text)
orlenza_lv2_edit(text "${file}"
    "\tlv2:extensionData\n\t\tui:idleInterface ,\n\t\topts:interface ,\n\t\tui:noUserResize ,\n\t\tui:resize ;\n"
    "\tlv2:extensionData\n\t\tui:idleInterface ,\n\t\topts:interface ,\n\t\tui:resize ;\n")
orlenza_lv2_edit(text "${file}"
    "\tlv2:optionalFeature\n\t\tui:noUserResize ,\n\t\topts:interface ,\n\t\topts:options ;\n"
    "\tlv2:optionalFeature\n\t\tui:noUserResize ,\n\t\topts:options ;\n")
file(WRITE "${file}" "${text}")

# manifest.ttl
set(file "${BUNDLE}/manifest.ttl")
file(READ "${file}" text)
# The UI's one size, said where every host reads: lilv loads ui.ttl only for hosts that ask for
# the UI's own data, and jalv, which does not, otherwise lets the window be resized.
orlenza_lv2_edit(text "${file}"
    "\ta ui:X11UI ;\n\tlv2:binary <libOrlenza.so> ;\n\trdfs:seeAlso <ui.ttl> .\n"
    "\ta ui:X11UI ;\n\tlv2:binary <libOrlenza.so> ;\n\tlv2:optionalFeature ui:noUserResize ;\n\trdfs:seeAlso <ui.ttl> .\n")
# The helper's "Default" preset holds only a program index, and choosing the one program changes
# nothing; it carries the whole state at the defaults instead (DEFAULT_STATE, the state string the
# plug-in reads back), so choosing it after another preset resets everything.
if(DEFAULT_STATE)
    file(READ "${DEFAULT_STATE}" default_state)
    string(STRIP "${default_state}" default_state)
    string(REGEX MATCH "\tstate:state \\[ <([^<>]+):Program> \"0\"\\^\\^xsd:int ; \\] \\.\n" program_state "${text}")
    if(program_state)
        string(REPLACE "${program_state}" "\tstate:state [\n\t\t<${CMAKE_MATCH_1}:StateString> \"${default_state}\"\n\t] .\n" text "${text}")
    elseif(NOT text MATCHES ":StateString> \"")
        message(FATAL_ERROR "Lv2BundleMetadata: ${file} has no \"Default\" preset this script recognises")
    endif()
    if(text MATCHES ":Program>")
        message(FATAL_ERROR "Lv2BundleMetadata: ${file} selects programs this script does not replace")
    endif()
    # The property the state is stored under, described so that validators know it.
    string(REGEX MATCH "<([^<>]+):StateString>" state_ref "${text}")
    set(definition "${state_ref}\n\ta <http://www.w3.org/1999/02/22-rdf-syntax-ns#Property> ;\n\trdfs:label \"Orlenza state\" ;\n\trdfs:comment \"The plug-in's whole state, as the plug-in saves it.\" .\n")
    string(FIND "${text}" "${definition}" done)
    if(done EQUAL -1)
        string(APPEND text "\n${definition}")
    endif()
endif()

# The presets that still store a program index: say what the property is.
string(REGEX MATCH "<([^<>]+):Program>" program_ref "${text}")
if(program_ref)
    set(definition "${program_ref}\n\ta <http://www.w3.org/1999/02/22-rdf-syntax-ns#Property> ;\n\trdfs:label \"program\" ;\n\trdfs:comment \"Index of the plug-in's program that a preset selects.\" .\n")
    string(FIND "${text}" "${definition}" done)
    if(done EQUAL -1)
        string(APPEND text "\n${definition}")
    endif()
endif()
file(WRITE "${file}" "${text}")
