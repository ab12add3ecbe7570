# Fixes to JUCE 7.0.5, each compiled from build-tree copies of the files it touches; everything
# else comes from the installed JUCE:
# - patches/juce-vst3-state-trailer.patch: the VST3 wrapper believed the size in the private-data
#   trailer of a state the host hands it, and a forged size made it pass the plug-in a length
#   past the end of the data.
# - patches/juce-vst3-edit-announcements.patch: the VST3 wrapper called the host from the
#   plug-in's own message thread, from inside the host's own calls (a restored state, with a
#   restart Ardour 7 waits on from inside loading one of its presets) and, terminating, waited
#   for a thread that could be inside such a call; and it kept a program's values for the next
#   process call, after a restored state too. Now the host is called only on a thread of its
#   own, and from inside one of its calls only to tell it the values of a program it chose, as
#   hosts read them right after the choice: the plug-in's own changes are announced from the
#   message loop while the host's run loop drives it, and otherwise go out in the next process
#   call's output parameter changes; a restored state is held by the controller when the host's
#   call returns and told after it (every value in the next process call; a restart on the
#   host's message thread where it drives it), without gestures. Once a restore has begun
#   nothing from before it reaches the host, what the host was announced before it is announced
#   again, restored, and what it was told before it and sends back after it is dropped. The
#   patch's head says what it guarantees.
# - patches/juce-plugin-message-thread.patch: the plug-in's own message thread on Linux (it runs
#   the plug-in's messages and timers until a host attaches its event loop) looked for messages
#   every millisecond; it now sleeps until one comes, or until it is asked to stop, which wakes
#   it whatever the framework stopped before (ending the last instance waited out its wait).
#   Its header then names the event loop's internals itself, so the wrapper no longer includes
#   them.
# - patches/juce-linux-idle-repaint-timer.patch: every Linux window ran a timer at the display's
#   rate (100 Hz when the display names none) to hand out repaints, also while nothing was to be
#   painted; it now stops while nothing is, and the next repaint starts it.
# - patches/juce-timer-thread-idle-wait.patch: the timer thread woke at least every 100 ms to
#   look for due timers, also when the next one was seconds away, and woke several times for
#   each call of the due timers (at the due time, then when the callback had run). It now posts
#   the due timers and sleeps until they come round again (or the next other one is due, a
#   second at most): one wake per call. A timer started or brought forward wakes it as before,
#   and so does a round of calls that JUCE cut short after 100 ms, for the timers it left due.
# - patches/juce-mp3-intensity-stereo.patch: the MP3 decoder's intensity-stereo step, on a
#   crafted frame whose last long band is past the last, copied band 20 into band 21 from the
#   end of its array on, writing past it. Such a frame now has no intensity stereo applied; a
#   valid one never gets there.
# - patches/juce-message-manager-lock.patch: the message thread marked a MessageManager::Lock
#   gained before it signalled the waiting thread, which could see the mark, release the lock and
#   destroy it while the message thread was still signalling it (a destroyed mutex: exceptions,
#   aborts, hangs). The waiting thread now waits for the message thread to leave the lock's
#   callback, under the critical section the message already holds around it.
# - patches/juce-parameter-state-build-lock.patch: the parameter state starts its timer before it
#   adds the parameters, so when a host built the plug-in off the message thread the timer could
#   flush parameters whose value trees did not exist yet: those never wrote their value into a
#   saved state (and debug builds asserted). Building now holds the lock the flush takes.
# - patches/juce-thread-pool-idle-stop.patch: a thread pool being destroyed gave each of its idle
#   threads 500 ms to leave and then killed it by force, which aborts the process; on a busy
#   machine an idle thread may not be scheduled in that time. Idle threads are now waited for.
#
# Configuring fails when a patch does not apply exactly (another JUCE version): check whether
# that version still needs the fix, then refresh the patch or drop it here.
#
# The codec fix comes first: a build of the decoders alone (tests/fuzz) sets
# DRAVO_JUCE_CODEC_PATCHES_ONLY and takes only it. DRAVO_JUCE_AUDIO_FORMATS_UNIT names the
# patched copy of the codecs' unit, for compile options of its own.
#
# Needs: find_package(JUCE) done (the module targets and JUCE_MODULES_DIR exist).

set(DRAVO_JUCE_PATCHES_DIR "${CMAKE_CURRENT_LIST_DIR}/../patches")

find_program(DRAVO_PATCH_PROGRAM patch)
if(NOT DRAVO_PATCH_PROGRAM)
    message(FATAL_ERROR "The 'patch' program is needed to build JUCE's patched files (Debian package 'patch').")
endif()

# Compiles a module's unit (module/unit) for every user of target from a build-tree copy, with
# build-tree copies of the given files of the module (paths relative to the module) patched by
# the given patches (paths relative to the modules folder, as "a/module/..."). In the copies,
# a relative include of an installed file that is not patched names it by its full path, so
# they build from any folder without include paths of their own.
function(dravo_patch_juce_unit module target unit)
    cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "FILES;PATCHES")
    set(source "${JUCE_MODULES_DIR}/${module}")
    set(work "${CMAKE_BINARY_DIR}/juce_patched/work")
    set(patched "${CMAKE_BINARY_DIR}/juce_patched/${module}")

    if(NOT TARGET ${target} OR NOT EXISTS "${source}/${unit}")
        message(FATAL_ERROR "JUCE's ${module} was not found where the fixes expect it (${source}).")
    endif()

    # The copies are made again when a patch changes, or an installed file they come from (an
    # update of JUCE); each copy is rewritten only when its text changed.
    set(installed)
    foreach(file ${unit} ${arg_FILES})
        list(APPEND installed "${source}/${file}")
    endforeach()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${arg_PATCHES} ${installed})

    file(REMOVE_RECURSE "${work}")
    foreach(file ${arg_FILES})
        if(NOT EXISTS "${source}/${file}")
            message(FATAL_ERROR "JUCE's ${module} has no ${file}; see cmake/JucePatches.cmake.")
        endif()
        get_filename_component(folder "${work}/${module}/${file}" DIRECTORY)
        file(COPY "${source}/${file}" DESTINATION "${folder}")
    endforeach()

    foreach(fix ${arg_PATCHES})
        execute_process(
            COMMAND "${DRAVO_PATCH_PROGRAM}" -p1 --batch --forward --fuzz=0 --no-backup-if-mismatch -i "${fix}"
            WORKING_DIRECTORY "${work}"
            RESULT_VARIABLE result
            OUTPUT_VARIABLE output
            ERROR_VARIABLE output)

        if(NOT result EQUAL 0)
            get_filename_component(name "${fix}" NAME)
            message(FATAL_ERROR
                "patches/${name} no longer applies to JUCE's ${module} in ${source} "
                "(JUCE ${JUCE_VERSION}). See cmake/JucePatches.cmake.\n${output}")
        endif()
    endforeach()

    file(COPY "${source}/${unit}" DESTINATION "${work}/${module}")

    # Written only when changed, so a new configure does not rebuild the unit.
    foreach(file ${unit} ${arg_FILES})
        file(READ "${work}/${module}/${file}" text)
        get_filename_component(folder "${file}" DIRECTORY)
        string(REGEX MATCHALL "#include \"[^\"]+\"" includes "${text}")
        list(REMOVE_DUPLICATES includes)

        foreach(include ${includes})
            string(REGEX REPLACE "#include \"([^\"]+)\"" "\\1" included "${include}")
            get_filename_component(installed "${source}/${folder}/${included}" ABSOLUTE)
            file(RELATIVE_PATH inModule "${source}" "${installed}")

            if(EXISTS "${installed}" AND NOT inModule IN_LIST arg_FILES)
                string(REPLACE "${include}" "#include \"${installed}\"" text "${text}")
            endif()
        endforeach()

        set(old "")
        if(EXISTS "${patched}/${file}")
            file(READ "${patched}/${file}" old)
        endif()
        if(NOT old STREQUAL text)
            file(WRITE "${patched}/${file}" "${text}")
        endif()
    endforeach()
    file(REMOVE_RECURSE "${work}")

    get_target_property(sources ${target} INTERFACE_SOURCES)
    list(FIND sources "${source}/${unit}" position)
    if(position EQUAL -1)
        message(FATAL_ERROR "${target} no longer compiles ${source}/${unit}; see cmake/JucePatches.cmake.")
    endif()
    list(REMOVE_AT sources ${position})
    list(INSERT sources ${position} "${patched}/${unit}")
    set_target_properties(${target} PROPERTIES INTERFACE_SOURCES "${sources}")
endfunction()

dravo_patch_juce_unit(juce_audio_formats juce_audio_formats juce_audio_formats.cpp
    FILES codecs/juce_MP3AudioFormat.cpp
    PATCHES "${DRAVO_JUCE_PATCHES_DIR}/juce-mp3-intensity-stereo.patch")
set(DRAVO_JUCE_AUDIO_FORMATS_UNIT "${CMAKE_BINARY_DIR}/juce_patched/juce_audio_formats/juce_audio_formats.cpp")

if(DRAVO_JUCE_CODEC_PATCHES_ONLY)
    return()
endif()

dravo_patch_juce_unit(juce_audio_plugin_client juce_audio_plugin_client_VST3 juce_audio_plugin_client_VST3.cpp
    FILES VST3/juce_VST3_Wrapper.cpp utility/juce_LinuxMessageThread.h
    PATCHES "${DRAVO_JUCE_PATCHES_DIR}/juce-vst3-state-trailer.patch"
            "${DRAVO_JUCE_PATCHES_DIR}/juce-plugin-message-thread.patch"
            "${DRAVO_JUCE_PATCHES_DIR}/juce-vst3-edit-announcements.patch")

dravo_patch_juce_unit(juce_gui_basics juce_gui_basics juce_gui_basics.cpp
    FILES native/juce_linux_Windowing.cpp
    PATCHES "${DRAVO_JUCE_PATCHES_DIR}/juce-linux-idle-repaint-timer.patch")

dravo_patch_juce_unit(juce_events juce_events juce_events.cpp
    FILES timers/juce_Timer.cpp messages/juce_MessageManager.cpp
    PATCHES "${DRAVO_JUCE_PATCHES_DIR}/juce-timer-thread-idle-wait.patch"
            "${DRAVO_JUCE_PATCHES_DIR}/juce-message-manager-lock.patch")

dravo_patch_juce_unit(juce_audio_processors juce_audio_processors juce_audio_processors.cpp
    FILES utilities/juce_AudioProcessorValueTreeState.cpp
    PATCHES "${DRAVO_JUCE_PATCHES_DIR}/juce-parameter-state-build-lock.patch")

dravo_patch_juce_unit(juce_core juce_core juce_core.cpp
    FILES threads/juce_ThreadPool.cpp
    PATCHES "${DRAVO_JUCE_PATCHES_DIR}/juce-thread-pool-idle-stop.patch")
