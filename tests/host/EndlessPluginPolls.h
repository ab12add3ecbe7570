#pragma once

#include <atomic>

namespace dravo::test
{
/** Makes the timed waits of the plug-in's library endless while one of these lives, so that a
    thread of the plug-in's that nothing wakes shows as a hang rather than as the rest of its
    timeout lost (the plug-in's own message thread looks for new descriptors once a second).

    This program defines poll() and exports it, so the plug-in's library, loaded after it,
    calls this one; calls from elsewhere, and untimed ones, go straight to the system's. An
    endless wait ends when its descriptors have something to read, or once end() is called.

    Thread: any; one at a time. Allocation: none.
*/
class EndlessPluginPolls
{
public:
    EndlessPluginPolls();
    ~EndlessPluginPolls();

    /** Whether one of the plug-in's threads is inside a wait made endless. */
    bool someoneWaits() const noexcept;

    /** Lets every wait end as it would have: a test that saw a hang ends it so. */
    void end() const noexcept;

    EndlessPluginPolls (const EndlessPluginPolls&) = delete;
    EndlessPluginPolls& operator= (const EndlessPluginPolls&) = delete;
};
} // namespace dravo::test
