#pragma once

#include "base/CountedThreads.h"

#include <cstdint>
#include <functional>
#include <string>

namespace dravo
{
/** The threads that wait on the file system for the program ("Dravo read"): each runs one
    body to its end on a detached thread of its own, so that a file system that does not
    answer blocks that thread and nothing else.

    A body owns everything it touches (plain standard types, nothing of the framework's and
    nothing of whoever started it): it may outlive the plug-in and the framework. The
    program's code is kept loaded before the first thread starts, so a thread still ending
    after a host unloaded the plug-in runs code that is there.

    Counted per device (one mounted file system) and bounded there: while maxThreads wait on the
    device of the path a thread is for (the rest of a file call is quick, so these are as a rule
    stuck in the kernel on a file system that does not answer), nothing new starts for that
    device; files elsewhere go on. A process-wide ceiling bounds them all.

    The device is what was last learned of the path's folder: at start nothing is asked of the
    file system (the caller may be the message thread). The thread itself then walks its path
    (MountTable: the mount table, and symbolic links on local disks only, never inside a share),
    is counted on the device it found from then on, and remembers it for the next ask in that
    folder. A path not learned yet is counted on its device as written.

    A thread that waits on no file system (a desktop dialog waits on the user) is counted apart,
    on a count of its own name, bounded as a device is and within the process-wide ceiling.

    Any thread; never waits.
*/
class ReadThreads
{
public:
    /** Read threads that may live at once for one device. */
    static constexpr int maxThreads = 8;

    /** Read threads that may live at once across the process, whatever their devices. */
    static constexpr int processCeiling = 64;

    /** Runs the body on a new read thread for the file or folder at the path, unless maxThreads
        live for its device, processCeiling live in all, or the system gives no thread (then
        nothing runs). The body and what it holds are destroyed on that thread, before it stops
        counting as alive. */
    static CountedThreads::Start start (const std::string& path, std::function<void()> body);

    /** A count apart from every device, known by its name. */
    struct Apart
    {
        std::string name;
    };

    /** Runs the body on a new read thread counted apart, unless maxThreads live on that count,
        processCeiling live in all, or the system gives no thread. Nothing is learned of a path. */
    static CountedThreads::Start start (const Apart& count, std::function<void()> body);

    /** Read threads alive now, across the process. */
    static int live() noexcept;

    /** Read threads alive now counted on the device the path is known to lie on. */
    static int liveOn (const std::string& path);

    /** Read threads alive now on the count apart. */
    static int liveOn (const Apart& count);

    ReadThreads() = delete;
};
} // namespace dravo
