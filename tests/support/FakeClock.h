#pragma once

#include "base/Platform.h"

#include <atomic>

namespace dravo::test
{
/** Replaces the platform's millisecond clock while alive, so that time rules (debounces, hold
    times) can be stepped by hand. One at a time. */
struct FakeClock
{
    explicit FakeClock (juce::uint32 start = 1000)
    {
        now().store (start);
        Platform::setMillisecondClock (&read);
    }

    ~FakeClock() { Platform::setMillisecondClock (nullptr); }

    void advance (juce::uint32 ms) { now().fetch_add (ms); }

    static std::atomic<juce::uint32>& now()
    {
        static std::atomic<juce::uint32> time { 0 };
        return time;
    }

    static juce::uint32 read() { return now().load(); }

    FakeClock (const FakeClock&) = delete;
    FakeClock& operator= (const FakeClock&) = delete;
};
} // namespace dravo::test
