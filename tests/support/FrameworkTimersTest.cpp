// The framework's timer thread is built patched (cmake/JucePatches.cmake): it posts the due timers
// and sleeps until they come round again, without waiting for the callback between. What every
// timer of the product relies on must still hold: timers started, restarted or stopped inside a
// callback, and a message thread that falls behind.

#include "support/MessagePump.h"
#include "support/ThreadWakeups.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using dravo::test::pumpMessagesUntil;
using dravo::test::ThreadWakeups;

struct Counting : juce::Timer
{
    std::function<void (Counting&)> onTick;
    int ticks = 0;

    ~Counting() override { stopTimer(); }

    void timerCallback() override
    {
        ++ticks;

        if (onTick)
            onTick (*this);
    }
};

/** Runs messages until a fresh timer has ticked the given number of times. */
bool runTicks (int ticks)
{
    Counting other;
    other.startTimer (5);
    return pumpMessagesUntil ([&] { return other.ticks >= ticks; });
}
} // namespace

TEST (FrameworkTimers, StartsRestartsAndStopsInsideCallbacksTakeEffect)
{
    Counting started, shortened, stopped;

    // A short timer started from a long one's first callback runs at its own pace.
    Counting starter;
    starter.onTick = [&] (Counting& self)
    {
        if (self.ticks == 1)
            started.startTimer (5);
    };
    starter.startTimer (40);

    // A long timer restarted shorter in its own callback runs at the new pace.
    shortened.onTick = [] (Counting& self)
    {
        if (self.ticks == 1)
            self.startTimer (5);
    };
    shortened.startTimer (40);

    // A timer stopped in its own callback is not called again.
    stopped.onTick = [] (Counting& self) { self.stopTimer(); };
    stopped.startTimer (5);

    ASSERT_TRUE (pumpMessagesUntil ([&] { return started.ticks >= 5 && shortened.ticks >= 6; }));
    ASSERT_TRUE (runTicks (5));
    EXPECT_EQ (stopped.ticks, 1);
}

TEST (FrameworkTimers, AMessageThreadThatFallsBehindKeepsEveryTimerGoing)
{
    // Each of its callbacks holds the message thread for several periods of both timers.
    Counting slow;
    slow.onTick = [] (Counting&) { juce::Thread::sleep (30); };
    slow.startTimer (5);

    Counting quick;
    quick.startTimer (1);

    EXPECT_TRUE (pumpMessagesUntil ([&] { return slow.ticks >= 5 && quick.ticks >= 20; }));
}

TEST (FrameworkTimers, ATimerStartedLongAfterTheLastOneStoppedStillRuns)
{
    {
        Counting first;
        first.startTimer (5);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return first.ticks >= 2; }));
    }

    // With no timer left the thread sleeps (it has gone to sleep twice since: after the last
    // call, and then with nothing to wait for); a new one wakes it.
    const auto timerThread = []
    {
        const auto threads = ThreadWakeups::take();
        return threads.at (ThreadWakeups::idOf (threads, "JUCE Timer"));
    };
    const auto slept = timerThread().voluntary;
    ASSERT_TRUE (pumpMessagesUntil ([&]
    {
        const auto thread = timerThread();
        return thread.voluntary >= slept + 2 && thread.state == 'S';
    }, 10000));

    Counting later;
    later.startTimer (5);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return later.ticks >= 3; }));
}
