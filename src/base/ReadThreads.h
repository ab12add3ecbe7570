#pragma once

#include "base/CountedThreads.h"

#include <functional>

namespace dravo
{
/** The threads that wait on the file system for the program ("Dravo read"): each runs one
    body to its end on a detached thread of its own, so that a file system that does not
    answer blocks that thread and nothing else.

    A body owns everything it touches (plain standard types, nothing of the framework's and
    nothing of whoever started it): it may outlive the plug-in and the framework. The
    program's code is kept loaded before the first thread starts, so a thread still ending
    after a host unloaded the plug-in runs code that is there.

    Counted across the process and bounded: while maxThreads live (the rest of a file call is
    quick, so these are as a rule stuck in the kernel), nothing new starts.

    Any thread; never waits.
*/
class ReadThreads
{
public:
    static constexpr int maxThreads = 8;

    /** Runs the body on a new read thread, unless maxThreads live or the system gives no thread
        (then nothing runs). The body and what it holds are destroyed on that thread, before it
        stops counting as alive. */
    static CountedThreads::Start start (std::function<void()> body);

    /** Read threads alive now, across the process. */
    static int live() noexcept;

    ReadThreads() = delete;
};
} // namespace dravo
