#pragma once

#include "WaitUntil.h"

#include <juce_events/juce_events.h>

#include <functional>

// JUCE's own one-step dispatcher (the plug-in is built without modal loops, so
// runDispatchLoopUntil is not there); linked from the shared code.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace dravo::test
{
/** Runs the message loop on the test thread, which is the message thread, until done()
    or the timeout. Worker threads that lock the message thread need this to get on. */
inline bool pumpMessagesUntil (const std::function<bool()>& done, int timeoutMs = hangGuardMs)
{
    const auto start = juce::Time::getMillisecondCounter();

    while (! done())
    {
        if (juce::Time::getMillisecondCounter() - start > (juce::uint32) timeoutMs)
            return false;

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }

    return true;
}

/** Runs what the message loop has queued (e.g. a text editor's Return and focus-loss
    messages), until nothing is left. */
inline void pumpPendingMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}
} // namespace dravo::test
