# Writes the package's machine-readable copyright file: packaging/copyright.in, followed by the
# full text of every licence it names. The texts come from where they are kept, not from the
# repository: the framework's licences from Debian's copyright file of the juce source package,
# the font's licence from the font's own licence file.
#   cmake -DTEMPLATE=... -DJUCE_COPYRIGHT=... -DFONT_LICENSE=... -DOUTPUT=... -P MakeCopyright.cmake
cmake_minimum_required(VERSION 3.22)

foreach(input TEMPLATE JUCE_COPYRIGHT FONT_LICENSE)
    if(NOT EXISTS "${${input}}")
        message(FATAL_ERROR "${input} not found: '${${input}}'")
    endif()
endforeach()

file(READ "${TEMPLATE}" header)
file(READ "${FONT_LICENSE}" font_text)

# The font's copyright line, e.g. "Copyright 2014 The DM Sans Project Authors (...)".
if(NOT font_text MATCHES "Copyright ([^\n]+)")
    message(FATAL_ERROR "no copyright line in ${FONT_LICENSE}")
endif()
set(FONT_COPYRIGHT "${CMAKE_MATCH_1}")
string(CONFIGURE "${header}" header @ONLY)

# Licences the Files paragraphs name, in order of first use, leaving out the one given inline.
string(REGEX MATCHALL "\nLicense: [^\n]+" used "\n${header}")
set(licenses)
foreach(line IN LISTS used)
    string(REGEX REPLACE "^\nLicense: " "" names "${line}")
    string(REPLACE " and " ";" names "${names}")
    string(REPLACE " or " ";" names "${names}")
    list(APPEND licenses ${names})
endforeach()
list(REMOVE_DUPLICATES licenses)
list(REMOVE_ITEM licenses public-domain)

# Stand-alone licence paragraphs of Debian's file: "License: NAME" after a blank line, up to
# the next blank line. (Searched as text: licence texts hold brackets, which CMake lists mangle.)
file(READ "${JUCE_COPYRIGHT}" juce_text)
string(REPLACE "\r\n" "\n" juce_text "${juce_text}")
string(REGEX REPLACE "\n[ \t]+\n" "\n\n" juce_text "${juce_text}")

set(body "")
foreach(name IN LISTS licenses)
    if(name STREQUAL "OFL-1.1")
        # The font's licence file as a paragraph: every line indented, blank lines as " .".
        string(REPLACE "\r\n" "\n" text "${font_text}")
        string(STRIP "${text}" text)
        while(text MATCHES "\n[ \t]*\n")
            string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" text "${text}")
        endwhile()
        string(REPLACE "\n" "\n " text "${text}")
        string(APPEND body "\nLicense: OFL-1.1\n ${text}\n")
        continue()
    endif()
    string(FIND "${juce_text}" "\n\nLicense: ${name}\n" at)
    if(at LESS 0)
        message(FATAL_ERROR "no text of the licence ${name} in ${JUCE_COPYRIGHT}")
    endif()
    math(EXPR at "${at} + 2")
    string(SUBSTRING "${juce_text}" ${at} -1 paragraph)
    string(FIND "${paragraph}" "\n\n" end)
    string(SUBSTRING "${paragraph}" 0 ${end} paragraph)
    string(APPEND body "\n${paragraph}\n")
endforeach()

string(STRIP "${header}" header)
file(WRITE "${OUTPUT}.tmp" "${header}\n${body}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
