# The editor's five typefaces, compiled into the plug-in unmodified (target dravo_fonts, header
# DravoFonts.h). Nothing reads a font from the system at run time, so every file is checked here:
# a missing, truncated or different file stops the configuration with a message naming the
# package it comes from.
#
#   faces 0-3  Manrope Medium, SemiBold, Bold, ExtraBold   Debian's fonts-manrope (4.504)
#   face 4     Unbounded Bold                               npm @expo-google-fonts/unbounded 0.4.1,
#                                                           fetched by scripts/dravo.sh into build/fonts
#
# Both are under the SIL Open Font License; its texts (licences/) go next to the built plug-in.
#
# Script mode checks one file, for the set-up and the tests:
#   cmake -DFONT_FILE=<file> -DFONT_SHA256=<hash> -DFONT_SOURCE=<package> -P cmake/DravoFonts.cmake

function(dravo_check_font file sha256 source)
    set(how "scripts/dravo.sh fonts installs and fetches the editor's fonts")

    if(NOT EXISTS "${file}")
        message(FATAL_ERROR "Font file ${file} is missing. It comes from ${source}; ${how}.")
    endif()

    file(SHA256 "${file}" actual)

    if(NOT actual STREQUAL sha256)
        file(SIZE "${file}" size)
        message(FATAL_ERROR "Font file ${file} (${size} bytes, SHA-256 ${actual}) is not the one the "
                            "editor is built with (SHA-256 ${sha256}). It comes from ${source}; ${how}.")
    endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
    dravo_check_font("${FONT_FILE}" "${FONT_SHA256}" "${FONT_SOURCE}")
    return()
endif()

set(DRAVO_MANROPE_DIR /usr/share/fonts/truetype/manrope CACHE PATH
    "Folder of Debian's fonts-manrope TTF files")
set(DRAVO_FETCHED_FONTS_DIR "${CMAKE_CURRENT_LIST_DIR}/../build/fonts" CACHE PATH
    "Folder where scripts/dravo.sh puts the fonts fetched from npm")

set(dravo_manrope "Debian's package fonts-manrope 4.504")
set(dravo_unbounded "the npm package @expo-google-fonts/unbounded 0.4.1")

# Face order: the index of each file in this list is its typeface index.
set(dravo_font_table
    "${DRAVO_MANROPE_DIR}/Manrope-Medium.ttf|5bbd9075fa903394c1e928541e90a04805bb75ee7aff95125216cb7e46eae524|${dravo_manrope}"
    "${DRAVO_MANROPE_DIR}/Manrope-SemiBold.ttf|163a1fe8ed7de0baa6bb74f1ff6136c5d70bec20c777da5085cb61777c9a8066|${dravo_manrope}"
    "${DRAVO_MANROPE_DIR}/Manrope-Bold.ttf|f6e7b96c6e5919ef4187cd5c4dfeff707776fd7076380e2b4655981b90ab8a10|${dravo_manrope}"
    "${DRAVO_MANROPE_DIR}/Manrope-ExtraBold.ttf|83603db1b19ee25b5ec8590100465314280ae16ce2c443eeb9dc914427c1bf24|${dravo_manrope}"
    "${DRAVO_FETCHED_FONTS_DIR}/Unbounded_700Bold.ttf|a9f663beb8f7e99e94e61a775c742486a09f53fe7f90e1af7997ee317b199f66|${dravo_unbounded}")

set(dravo_font_files)

foreach(entry IN LISTS dravo_font_table)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 file)
    list(GET fields 1 sha256)
    list(GET fields 2 source)
    get_filename_component(file "${file}" ABSOLUTE)
    dravo_check_font("${file}" "${sha256}" "${source}")
    list(APPEND dravo_font_files "${file}")
endforeach()

# A font replaced after configuring is checked again before it is embedded.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${dravo_font_files})

juce_add_binary_data(dravo_fonts HEADER_NAME DravoFonts.h NAMESPACE DravoFonts SOURCES ${dravo_font_files})

# The OFL asks for its text to travel with the fonts: into the VST3 bundle's resources and
# next to the Standalone.
set(dravo_font_licences
    "${CMAKE_CURRENT_LIST_DIR}/../licences/OFL-Manrope.txt"
    "${CMAKE_CURRENT_LIST_DIR}/../licences/OFL-Unbounded.txt")

if(TARGET Dravo_VST3)
    add_custom_command(TARGET Dravo_VST3 POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E make_directory "$<TARGET_FILE_DIR:Dravo_VST3>/../Resources"
        COMMAND ${CMAKE_COMMAND} -E copy ${dravo_font_licences} "$<TARGET_FILE_DIR:Dravo_VST3>/../Resources/"
        VERBATIM)
endif()

if(TARGET Dravo_Standalone)
    add_custom_command(TARGET Dravo_Standalone POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy ${dravo_font_licences} "$<TARGET_FILE_DIR:Dravo_Standalone>/"
        VERBATIM)
endif()

# Missing, truncated and foreign font files each stop the configuration with a clear message.
list(GET dravo_font_table 2 probe)
string(REPLACE "|" ";" probe "${probe}")
add_test(NAME FontCheck.RejectsBadFiles
    COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/../tests/ui/frame/FontCheckTest.sh"
            "${CMAKE_COMMAND}" "${CMAKE_CURRENT_LIST_FILE}" ${probe})
