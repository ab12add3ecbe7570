# The program's layers, lowest first. Each builds into a static library that may include only
# itself and the layers below it (scripts/check-includes.sh keeps it so):
#   dravo_base      src/base/: leaf helpers that include no project header but each other
#   dravo_dsp       src/dsp/
#   dravo_loop      src/loop/
#   dravo_playback  src/playback/
#   dravo_engine    src/core/
# On top, in the plug-in's own shared-code target: the processor (src/core/DravoProcessor*),
# the export runner (src/playback/PrintRunner.*) and the editor (src/ui/).
#
# New files in a folder land in its layer by themselves. The JUCE modules are compiled once, in
# the target named by DRAVO_JUCE_TARGET (the plug-in's shared-code target, Dravo, unless the
# includer says otherwise); the layer libraries take JUCE's headers and definitions from it and
# link back to it for JUCE's code. The libFuzzer build (tests/fuzz) includes this file too,
# with a JUCE target of its own, so both build the same layers from the same lists.

if(NOT DRAVO_JUCE_TARGET)
    set(DRAVO_JUCE_TARGET Dravo)
endif()

get_filename_component(DRAVO_SRC ${CMAKE_CURRENT_LIST_DIR}/../src ABSOLUTE)

macro(dravo_glob out folder)
    file(GLOB_RECURSE ${out} CONFIGURE_DEPENDS ${DRAVO_SRC}/${folder}/*.cpp ${DRAVO_SRC}/${folder}/*.h)
endmacro()

dravo_glob(DRAVO_BASE_SOURCES base)
dravo_glob(DRAVO_DSP_SOURCES dsp)
dravo_glob(DRAVO_LOOP_SOURCES loop)
dravo_glob(DRAVO_PLAYBACK_SOURCES playback)
dravo_glob(DRAVO_ENGINE_SOURCES core)
dravo_glob(DRAVO_TOP_SOURCES ui)

set(DRAVO_TOP_FROM_PLAYBACK ${DRAVO_PLAYBACK_SOURCES})
list(FILTER DRAVO_TOP_FROM_PLAYBACK INCLUDE REGEX "/playback/PrintRunner\\.[^/]*$")
list(REMOVE_ITEM DRAVO_PLAYBACK_SOURCES ${DRAVO_TOP_FROM_PLAYBACK})
set(DRAVO_TOP_FROM_CORE ${DRAVO_ENGINE_SOURCES})
list(FILTER DRAVO_TOP_FROM_CORE INCLUDE REGEX "/core/DravoProcessor[^/]*$")
list(REMOVE_ITEM DRAVO_ENGINE_SOURCES ${DRAVO_TOP_FROM_CORE})
list(APPEND DRAVO_TOP_SOURCES ${DRAVO_TOP_FROM_CORE} ${DRAVO_TOP_FROM_PLAYBACK})

# JUCE's include folders and definitions as the plug-in target compiles with them, with none
# of JUCE's sources.
add_library(dravo_juce_headers INTERFACE)
target_include_directories(dravo_juce_headers INTERFACE $<TARGET_PROPERTY:${DRAVO_JUCE_TARGET},INCLUDE_DIRECTORIES>)
target_compile_definitions(dravo_juce_headers INTERFACE $<TARGET_PROPERTY:${DRAVO_JUCE_TARGET},COMPILE_DEFINITIONS>)
target_link_libraries(dravo_juce_headers INTERFACE
    juce::juce_recommended_config_flags
    juce::juce_recommended_warning_flags)

function(dravo_add_layer name)
    add_library(${name} STATIC ${ARGN})
    set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    target_link_libraries(${name} PRIVATE dravo_juce_headers)

    # Nothing here reads errno after a maths function. Not setting it makes a square root one
    # instruction with no branch beside it; every result keeps its bits.
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        target_compile_options(${name} PRIVATE -fno-math-errno)
    endif()
endfunction()

dravo_add_layer(dravo_base ${DRAVO_BASE_SOURCES})
dravo_add_layer(dravo_dsp ${DRAVO_DSP_SOURCES})
dravo_add_layer(dravo_loop ${DRAVO_LOOP_SOURCES})
dravo_add_layer(dravo_playback ${DRAVO_PLAYBACK_SOURCES})
dravo_add_layer(dravo_engine ${DRAVO_ENGINE_SOURCES})

target_link_libraries(dravo_dsp PUBLIC dravo_base)
target_link_libraries(dravo_loop PUBLIC dravo_dsp PkgConfig::CODECS)
target_link_libraries(dravo_playback PUBLIC dravo_loop)
target_link_libraries(dravo_engine PUBLIC dravo_playback)

# JUCE's code sits in the JUCE target: the lowest layer links back to it (a cycle of static
# libraries, which the linker is given twice).
target_link_libraries(dravo_base INTERFACE $<LINK_ONLY:${DRAVO_JUCE_TARGET}>)

# The top sits in the plug-in's own target, which the libFuzzer build has none of.
if(DRAVO_JUCE_TARGET STREQUAL "Dravo")
    target_sources(Dravo PRIVATE ${DRAVO_TOP_SOURCES})
    target_link_libraries(Dravo PUBLIC dravo_engine)
endif()
