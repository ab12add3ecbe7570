# Two fixes to JUCE 7.0.5's VST3 client, compiled from build-tree copies of the files they touch;
# everything else comes from the installed JUCE:
# - patches/juce-vst3-state-trailer.patch: the wrapper believed the size in the private-data
#   trailer of a state the host hands it, and a forged size made it pass the plug-in a length
#   past the end of the data.
# - patches/juce-plugin-message-thread.patch: the plug-in's own message thread on Linux (it runs
#   the plug-in's messages and timers until a host attaches its event loop) looked for messages
#   every millisecond; it now sleeps until one comes. Its header then names the event loop's
#   internals itself, so the wrapper no longer includes them.
#
# Configuring fails when a patch does not apply exactly (another JUCE version): check whether
# that version still needs the fix, then refresh the patch or drop it here.
#
# Needs: find_package(JUCE) done (juce_audio_plugin_client_VST3 and JUCE_MODULES_DIR exist).

set(DRAVO_VST3_CLIENT_PATCHES
    "${CMAKE_CURRENT_LIST_DIR}/../patches/juce-vst3-state-trailer.patch"
    "${CMAKE_CURRENT_LIST_DIR}/../patches/juce-plugin-message-thread.patch")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${DRAVO_VST3_CLIENT_PATCHES})

function(dravo_patch_vst3_wrapper)
    set(client "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
    set(wrapper "VST3/juce_VST3_Wrapper.cpp")
    set(messageThread "utility/juce_LinuxMessageThread.h")
    set(unit "${client}/juce_audio_plugin_client_VST3.cpp")
    set(work "${CMAKE_BINARY_DIR}/juce_patched/work")
    set(patched "${CMAKE_BINARY_DIR}/juce_patched/juce_audio_plugin_client")

    if(NOT TARGET juce_audio_plugin_client_VST3 OR NOT EXISTS "${client}/${wrapper}"
       OR NOT EXISTS "${client}/${messageThread}" OR NOT EXISTS "${unit}")
        message(FATAL_ERROR "JUCE's VST3 client was not found where the fixes expect it (${client}).")
    endif()

    find_program(DRAVO_PATCH_PROGRAM patch)
    if(NOT DRAVO_PATCH_PROGRAM)
        message(FATAL_ERROR "The 'patch' program is needed to build the VST3 client (Debian package 'patch').")
    endif()

    file(REMOVE_RECURSE "${work}")
    file(COPY "${client}/${wrapper}" DESTINATION "${work}/juce_audio_plugin_client/VST3")
    file(COPY "${client}/${messageThread}" DESTINATION "${work}/juce_audio_plugin_client/utility")

    foreach(fix ${DRAVO_VST3_CLIENT_PATCHES})
        execute_process(
            COMMAND "${DRAVO_PATCH_PROGRAM}" -p1 --batch --forward --fuzz=0 --no-backup-if-mismatch -i "${fix}"
            WORKING_DIRECTORY "${work}"
            RESULT_VARIABLE result
            OUTPUT_VARIABLE output
            ERROR_VARIABLE output)

        if(NOT result EQUAL 0)
            get_filename_component(name "${fix}" NAME)
            message(FATAL_ERROR
                "patches/${name} no longer applies to JUCE's VST3 client in ${client} "
                "(JUCE ${JUCE_VERSION}). See cmake/JuceVst3WrapperPatch.cmake.\n${output}")
        endif()
    endforeach()

    # Copied only when changed, so a new configure does not rebuild the client. The wrapper's
    # "../utility/juce_LinuxMessageThread.h" finds the patched header next to it first.
    file(MAKE_DIRECTORY "${patched}/VST3" "${patched}/utility")
    foreach(file ${wrapper} ${messageThread})
        file(COPY_FILE "${work}/juce_audio_plugin_client/${file}" "${patched}/${file}" ONLY_IF_DIFFERENT)
    endforeach()
    file(COPY_FILE "${unit}" "${patched}/juce_audio_plugin_client_VST3.cpp" ONLY_IF_DIFFERENT)
    file(REMOVE_RECURSE "${work}")

    # The copies' other "../utility/..." includes resolve through the installed client folder.
    set_property(SOURCE "${patched}/juce_audio_plugin_client_VST3.cpp" APPEND
                 PROPERTY INCLUDE_DIRECTORIES "${client}/VST3")

    get_target_property(sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
    list(FIND sources "${unit}" position)
    if(position EQUAL -1)
        message(FATAL_ERROR "juce_audio_plugin_client_VST3 no longer compiles ${unit}; see cmake/JuceVst3WrapperPatch.cmake.")
    endif()
    list(REMOVE_AT sources ${position})
    list(INSERT sources ${position} "${patched}/juce_audio_plugin_client_VST3.cpp")
    set_target_properties(juce_audio_plugin_client_VST3 PROPERTIES INTERFACE_SOURCES "${sources}")
endfunction()

dravo_patch_vst3_wrapper()
