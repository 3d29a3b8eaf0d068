# Corrects the LV2 bundle's description after the framework's helper has written it.
# Run as: cmake -DBUNDLE=/path/to/Orlenza.lv2 -P Lv2BundleMetadata.cmake
#
# The helper writes an empty IRI for a maker website and e-mail we do not have (hosts then show the
# address of dsp.ttl as both), lists two UI features under the wrong heading, uses doap terms that
# belong to doap:Project without saying the plug-in is one, and refers to a program property in
# the presets without defining it. Each edit is checked: when the helper's text changes, the build
# stops here instead of shipping a half-corrected bundle. Safe to run again on a corrected bundle.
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

# manifest.ttl: the presets store the program index under this property; say what it is.
set(file "${BUNDLE}/manifest.ttl")
file(READ "${file}" text)
string(REGEX MATCH "<([^<>]+):Program>" program_ref "${text}")
if(program_ref)
    set(definition "${program_ref}\n\ta <http://www.w3.org/1999/02/22-rdf-syntax-ns#Property> ;\n\trdfs:label \"program\" ;\n\trdfs:comment \"Index of the plug-in's program that a preset selects.\" .\n")
    string(FIND "${text}" "${definition}" done)
    if(done EQUAL -1)
        string(APPEND text "\n${definition}")
    endif()
endif()
file(WRITE "${file}" "${text}")
