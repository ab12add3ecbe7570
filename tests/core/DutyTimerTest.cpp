#include "core/DutyTimer.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using dravo::DutyTimer;
using dravo::test::pumpMessagesUntil;

/** A duty timer whose work the test sets, with a helper that only records that it was asked
    (as the start-up thread's semaphore post does) and passes the wake on when told to. */
struct Rig
{
    std::atomic<int> dutiesRun { 0 }, helperCalls { 0 };
    std::atomic<bool> work { false };
    DutyTimer timer { 10, [this] { ++dutiesRun; }, [this] { return work.load(); }, [this] { ++helperCalls; } };

    /** Runs messages until the timer has fallen asleep. */
    bool sleeps() { return pumpMessagesUntil ([this] { return timer.isAsleep(); }); }
};

/** Runs messages while another timer ticks the given number of times, so that anything the
    rig's timer had posted or due would have run. */
bool runOtherMessages (int ticks)
{
    struct Other : juce::Timer { void timerCallback() override { ++count; } int count = 0; } other;
    other.startTimer (5);
    return pumpMessagesUntil ([&] { return other.count >= ticks; });
}
} // namespace

// A timer with nothing to do ticks once and sleeps; while it has work it keeps ticking, and it
// sleeps again at the first tick after the work is done.
TEST (DutyTimer, SleepsWhileItHasNothingToDo)
{
    Rig rig;
    rig.timer.start();
    ASSERT_TRUE (rig.sleeps());
    EXPECT_EQ (rig.dutiesRun.load(), 1);

    rig.work = true;
    rig.timer.wake();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.dutiesRun.load() >= 5; }));
    EXPECT_FALSE (rig.timer.isAsleep());

    rig.work = false;
    ASSERT_TRUE (rig.sleeps());
    const auto ran = rig.dutiesRun.load();

    // Asleep, it stays so: messages come and go without a tick.
    ASSERT_TRUE (runOtherMessages (10));
    EXPECT_EQ (rig.dutiesRun.load(), ran);
    EXPECT_EQ (rig.helperCalls.load(), 0);
}

// A wake on the message thread posts the tick itself; one on another thread (the audio thread,
// a host's thread) only calls the helper, whose thread then posts it. Either way the duties run
// again and the timer falls asleep afterwards.
TEST (DutyTimer, AWakeFromAnyThreadRunsTheDutiesAgain)
{
    Rig rig;
    rig.timer.start();
    ASSERT_TRUE (rig.sleeps());

    rig.timer.wake();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.dutiesRun.load() == 2; }));
    ASSERT_TRUE (rig.sleeps());
    EXPECT_EQ (rig.helperCalls.load(), 0);

    std::thread ([&] { rig.timer.wake(); }).join();
    EXPECT_EQ (rig.helperCalls.load(), 1);
    EXPECT_TRUE (rig.timer.isAsleep());   // nothing posted yet: the helper's thread does that

    std::thread ([&] { rig.timer.postWake(); rig.timer.postWake(); }).join();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.dutiesRun.load() == 3; }));
    ASSERT_TRUE (rig.sleeps());

    // The second post found no wake left to pass on.
    ASSERT_TRUE (runOtherMessages (10));
    EXPECT_EQ (rig.dutiesRun.load(), 3);

    // A wake while the timer runs needs no helper: the next tick sees it.
    rig.work = true;
    rig.timer.wake();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! rig.timer.isAsleep(); }));
    std::thread ([&] { rig.timer.wake(); }).join();
    EXPECT_EQ (rig.helperCalls.load(), 1);
}

// While an editor drives the duties, the timer's own ticks stop and wakes post nothing; the
// editor's ticks run the duties; when it lets go, the timer ticks and sleeps on its own again.
TEST (DutyTimer, AnOutsideDriverTakesTheTicksOver)
{
    Rig rig;
    rig.work = true;
    rig.timer.start();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.dutiesRun.load() >= 2; }));

    rig.timer.driveFromOutside (true);
    const auto ran = rig.dutiesRun.load();
    std::thread ([&] { rig.timer.wake(); }).join();
    ASSERT_TRUE (runOtherMessages (10));
    EXPECT_EQ (rig.dutiesRun.load(), ran);
    EXPECT_EQ (rig.helperCalls.load(), 0);
    EXPECT_FALSE (rig.timer.isAsleep());

    rig.work = false;
    rig.timer.tickFromOutside();
    EXPECT_EQ (rig.dutiesRun.load(), ran + 1);
    EXPECT_FALSE (rig.timer.isAsleep());   // an outside driver never puts it to sleep

    rig.timer.driveFromOutside (false);
    ASSERT_TRUE (rig.sleeps());
    EXPECT_EQ (rig.dutiesRun.load(), ran + 2);
}

// Not started (a timer that is never to run) or stopped for good, nothing runs: not a posted
// wake, not a tick, not an outside driver's tick.
TEST (DutyTimer, StoppedItRunsNothing)
{
    Rig rig;
    rig.timer.driveFromOutside (true);
    rig.timer.tickFromOutside();
    EXPECT_EQ (rig.dutiesRun.load(), 0);
    rig.timer.driveFromOutside (false);

    rig.timer.start();
    ASSERT_TRUE (rig.sleeps());

    rig.timer.wake();   // posted, not yet delivered
    rig.timer.stop();
    std::thread ([&] { rig.timer.wake(); rig.timer.postWake(); }).join();
    ASSERT_TRUE (runOtherMessages (10));
    EXPECT_EQ (rig.dutiesRun.load(), 1);
    EXPECT_EQ (rig.helperCalls.load(), 0);

    rig.timer.driveFromOutside (true);
    rig.timer.tickFromOutside();
    EXPECT_EQ (rig.dutiesRun.load(), 1);
}
