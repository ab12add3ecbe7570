// The framework's message-thread lock is built patched (cmake/JucePatches.cmake): the message
// thread marked a lock gained before it signalled it, so the waiting thread could take the lock,
// release it and destroy it while the message thread was still inside that signal. A worker here
// gains and gives up the lock round after round, as the export runner does with its job as the
// abort signal, while this thread (the message thread) dispatches. Each lock is on the heap and
// deleted as soon as it is given up, so a sanitizer sees any later touch.

#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

namespace
{
// Only bounds a hang: a round takes microseconds.
constexpr auto hangCap = std::chrono::seconds (60);

enum class Round
{
    released,           // gained, then released at once
    abortedWhileBusy,   // the job told to stop while the message thread runs a slow message
    abortedAsGained     // the job told to stop, from a third thread, as the message thread gains
};

// Half the rounds aim at the moment of the gain, where the fault's window is.
constexpr std::array<Round, 4> roundKinds { Round::released, Round::abortedAsGained,
                                            Round::abortedWhileBusy, Round::abortedAsGained };
constexpr int cycles = 5000;
constexpr int totalRounds = cycles * (int) roundKinds.size();
constexpr int lastRound = std::numeric_limits<int>::max();

Round kindOf (int round) { return roundKinds[(size_t) round % roundKinds.size()]; }

/** The abort signal of one round. */
struct RoundJob final : juce::ThreadPoolJob
{
    RoundJob() : juce::ThreadPoolJob ("Message lock round") {}
    JobStatus runJob() override { return jobHasFinished; }
};

/** The last round in which a thread has passed some point; other threads wait for it. */
class ReachedRound
{
public:
    void reach (int round)
    {
        {
            const std::lock_guard<std::mutex> hold (mutex);
            reached = round;
        }
        changed.notify_all();
    }

    bool waitFor (int round)
    {
        std::unique_lock<std::mutex> hold (mutex);
        return changed.wait_for (hold, hangCap, [&] { return reached >= round; });
    }

    /** Looks out for a while before it sleeps: a wake-up comes late, by a time that varies. */
    bool watchFor (int round)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds (200);

        do
        {
            if (reached >= round)
                return true;
        }
        while (std::chrono::steady_clock::now() < until);

        return waitFor (round);
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<int> reached { -1 };
};

/** Spins a while, so that aborts land at varying moments. */
void spinFor (int steps)
{
    for (volatile int i = 0; i < steps; i = i + 1)
    {
    }
}

/** Posts a message that runs fn on the message thread. */
void onMessageThread (std::function<void()> fn)
{
    juce::MessageManager::callAsync (std::move (fn));
}

class LockRounds
{
public:
    LockRounds()
    {
        aborter = std::thread ([this] { abortRounds(); });
        worker = std::thread ([this] { runRounds(); });
    }

    ~LockRounds()
    {
        worker.join();
        aborter.join();
    }

    std::atomic<int> roundsDone { 0 };
    std::atomic<int> gained { 0 }, givenUp { 0 }, gainedWhileBusy { 0 }, gainedAsAborted { 0 }, stuck { 0 };
    std::atomic<bool> finished { false };

private:
    void runRounds()
    {
        for (int round = 0; round < totalRounds; ++round)
        {
            if (! runRound (round, kindOf (round)))
            {
                ++stuck;
                break;
            }

            ++roundsDone;
        }

        aborterArmed.reach (lastRound);   // lets the aborter go if the rounds stopped early
        finished = true;
        onMessageThread ([] {});   // wakes the dispatch loop to see it
    }

    bool runRound (int round, Round kind)
    {
        RoundJob job;

        if (kind == Round::abortedWhileBusy)
        {
            // What the runner's owner does when it removes the job: tell it to stop from the
            // message thread, which dispatches nothing else until the worker has given up.
            onMessageThread ([this, round, &job]
            {
                if (! aboutToLock.waitFor (round))
                    return;

                // Some before the worker has posted its lock's message, most after.
                spinFor ((round % 16) * 50);
                job.signalJobShouldExit();
                aborted.reach (round);
                roundOver.waitFor (round);
            });
        }
        else if (kind == Round::abortedAsGained)
        {
            // The aborter is looking out before the message ahead of the lock's message runs.
            aborting = &job;
            aborterArmed.reach (round);

            if (! aborterLooking.waitFor (round))
                return false;

            onMessageThread ([this, round] { aborterGo.reach (round); });
        }

        aboutToLock.reach (round);
        auto lock = std::make_unique<juce::MessageManagerLock> (&job);
        const auto wasGained = lock->lockWasGained();
        lock.reset();
        roundOver.reach (round);

        ++(wasGained ? gained : givenUp);

        if (wasGained && kind == Round::abortedWhileBusy)
            ++gainedWhileBusy;

        if (kind == Round::abortedAsGained)
            aimNextAbort (wasGained);

        // The job sets its flag before it tells its listeners: whoever told it to stop is done
        // with it before it goes.
        return kind == Round::released || aborted.waitFor (round);
    }

    // An abort that came after the gain comes a little earlier next time, one that came before
    // it a little later: the aborts keep landing where the lock is gained, on any machine and
    // under any load. The delay is bounded, so that a machine too busy to aim at holds nothing up.
    void aimNextAbort (bool wasGained)
    {
        const auto step = std::max (delayStep, abortDelay / 4);
        abortDelay = wasGained ? std::max (0, abortDelay - step) : std::min (maxDelay, abortDelay + step);

        if (wasGained)
            ++gainedAsAborted;
    }

    void abortRounds()
    {
        for (int round = 0; round < totalRounds; ++round)
        {
            if (kindOf (round) != Round::abortedAsGained)
                continue;

            if (! aborterArmed.waitFor (round) || ! aborting.load())
                return;

            aborterLooking.reach (round);

            if (! aborterGo.watchFor (round))
                return;

            spinFor (abortDelay + (round % 7) * delayStep / 2);
            aborting.exchange (nullptr)->signalJobShouldExit();
            aborted.reach (round);
        }
    }

    ReachedRound aboutToLock, roundOver, aborterArmed, aborterLooking, aborterGo, aborted;
    static constexpr int delayStep = 40, maxDelay = 20000;
    std::atomic<int> abortDelay { 0 };
    std::atomic<RoundJob*> aborting { nullptr };
    std::thread aborter, worker;
};

/** Stops the test where the rounds stopped coming: a lock that never comes back cannot be
    cleaned up. Its timer also wakes the dispatch loop now and then. */
class HangWatch final : private juce::Timer
{
public:
    explicit HangWatch (const std::atomic<int>& roundsDone) : rounds (roundsDone) { startTimer (1000); }
    ~HangWatch() override { stopTimer(); }

private:
    void timerCallback() override
    {
        const auto now = std::chrono::steady_clock::now();

        if (rounds != lastRounds)
        {
            lastRounds = rounds;
            lastProgress = now;
        }
        else if (now - lastProgress > hangCap)
        {
            std::fprintf (stderr, "The message-thread lock hung in round %d.\n", lastRounds);
            std::fflush (stderr);
            std::abort();
        }
    }

    const std::atomic<int>& rounds;
    int lastRounds = -1;
    std::chrono::steady_clock::time_point lastProgress = std::chrono::steady_clock::now();
};
} // namespace

TEST (FrameworkMessageLock, AThreadGainsAndGivesUpTheLockRoundAfterRoundWhileMessagesRun)
{
    {
        LockRounds rounds;
        HangWatch watch (rounds.roundsDone);

        while (! rounds.finished)
            juce::dispatchNextMessageOnSystemQueue (false);

        EXPECT_EQ (rounds.stuck, 0);
        EXPECT_EQ (rounds.roundsDone, totalRounds);
        EXPECT_EQ (rounds.gainedWhileBusy, 0);
        // Every plain round gains the lock; some of those aborted as it is gained do too.
        EXPECT_GE (rounds.gained, cycles);
        EXPECT_GE (rounds.givenUp, cycles);
        std::printf ("%d rounds, %d gained, %d given up; of the rounds aborted as gained, %d gained\n",
                     rounds.roundsDone.load(), rounds.gained.load(), rounds.givenUp.load(),
                     rounds.gainedAsAborted.load());
    }

    dravo::test::pumpPendingMessages();
}
