#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace dravo::test
{
/** How long a test waits for a state before calling it a hang. It bounds only a hang, never
    measures: generous enough for the sanitizer build on a machine kept busy by other work. */
inline constexpr int hangGuardMs = 120000;

/** Polls, a millisecond apart, until the condition holds; false when it still does not after
    the timeout, which only bounds a hang. For states other threads bring about; a state that
    needs the message loop wants pumpMessagesUntil (MessagePump.h). Any thread. */
inline bool waitUntil (const std::function<bool()>& condition, int timeoutMs = hangGuardMs)
{
    const auto start = juce::Time::getMillisecondCounter();

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() - start > (juce::uint32) timeoutMs)
            return false;

        juce::Thread::sleep (1);
    }

    return true;
}
} // namespace dravo::test
