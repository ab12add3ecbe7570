# JUCE 7.0.5's VST3 wrapper believes the size in the private-data trailer of a state the host
# hands it: a forged size makes it pass the plug-in a length past the end of the data. The VST3
# client is therefore compiled from a build-tree copy of that one file with the fix in
# patches/juce-vst3-state-trailer.patch applied; everything else comes from the installed JUCE.
#
# Configuring fails when the patch does not apply exactly (another JUCE version): check whether
# that version still needs the fix, then refresh the patch or drop this file.
#
# Needs: find_package(JUCE) done (juce_audio_plugin_client_VST3 and JUCE_MODULES_DIR exist).

set(DRAVO_VST3_WRAPPER_PATCH "${CMAKE_CURRENT_LIST_DIR}/../patches/juce-vst3-state-trailer.patch")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${DRAVO_VST3_WRAPPER_PATCH}")

function(dravo_patch_vst3_wrapper)
    set(client "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
    set(original "${client}/VST3/juce_VST3_Wrapper.cpp")
    set(unit "${client}/juce_audio_plugin_client_VST3.cpp")
    set(work "${CMAKE_BINARY_DIR}/juce_patched/work")
    set(patched "${CMAKE_BINARY_DIR}/juce_patched/juce_audio_plugin_client")

    if(NOT TARGET juce_audio_plugin_client_VST3 OR NOT EXISTS "${original}" OR NOT EXISTS "${unit}")
        message(FATAL_ERROR "JUCE's VST3 client was not found where the wrapper fix expects it (${client}).")
    endif()

    find_program(DRAVO_PATCH_PROGRAM patch)
    if(NOT DRAVO_PATCH_PROGRAM)
        message(FATAL_ERROR "The 'patch' program is needed to build the VST3 client (Debian package 'patch').")
    endif()

    file(REMOVE_RECURSE "${work}")
    file(COPY "${original}" DESTINATION "${work}/juce_audio_plugin_client/VST3")
    execute_process(
        COMMAND "${DRAVO_PATCH_PROGRAM}" -p1 --batch --forward --fuzz=0 --no-backup-if-mismatch
                -i "${DRAVO_VST3_WRAPPER_PATCH}"
        WORKING_DIRECTORY "${work}"
        RESULT_VARIABLE result
        OUTPUT_VARIABLE output
        ERROR_VARIABLE output)

    if(NOT result EQUAL 0)
        message(FATAL_ERROR
            "patches/juce-vst3-state-trailer.patch no longer applies to ${original} "
            "(JUCE ${JUCE_VERSION}). See cmake/JuceVst3WrapperPatch.cmake.\n${output}")
    endif()

    # Copied only when changed, so a new configure does not rebuild the client.
    file(MAKE_DIRECTORY "${patched}/VST3")
    file(COPY_FILE "${work}/juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp"
                   "${patched}/VST3/juce_VST3_Wrapper.cpp" ONLY_IF_DIFFERENT)
    file(COPY_FILE "${unit}" "${patched}/juce_audio_plugin_client_VST3.cpp" ONLY_IF_DIFFERENT)
    file(REMOVE_RECURSE "${work}")

    # The copy's own "../utility/..." includes resolve through the installed client folder.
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
