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

constexpr std::array<Round, 3> roundKinds { Round::released, Round::abortedWhileBusy, Round::abortedAsGained };
constexpr int roundsOfEachKind = 3000;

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

private:
    std::mutex mutex;
    std::condition_variable changed;
    int reached = -1;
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
    std::atomic<int> gained { 0 }, givenUp { 0 }, gainedWhileBusy { 0 }, stuck { 0 };
    std::atomic<int> gainedAsAborted { 0 };
    std::atomic<bool> finished { false };

private:
    void runRounds()
    {
        for (int round = 0; round < roundsOfEachKind * (int) roundKinds.size(); ++round)
        {
            if (! runRound (round, roundKinds[(size_t) round % roundKinds.size()]))
            {
                ++stuck;
                break;
            }

            ++roundsDone;
        }

        stopAborter = true;
        aborterGo.reach (std::numeric_limits<int>::max());
        finished = true;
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
            current = &job;
            onMessageThread ([this, round] { aborterGo.reach (round); });
        }

        aboutToLock.reach (round);
        auto lock = std::make_unique<juce::MessageManagerLock> (&job);
        const auto wasGained = lock->lockWasGained();
        lock.reset();
        roundOver.reach (round);

        if (wasGained)
            ++gained;
        else
            ++givenUp;

        if (wasGained && kind == Round::abortedWhileBusy)
            ++gainedWhileBusy;

        if (kind == Round::abortedAsGained)
        {
            // An abort that came after the gain comes a little earlier next time, one that came
            // before it a little later: the aborts keep landing where the lock is gained, on
            // any machine and under any load.
            const auto step = std::max (delayStep, abortDelay / 4);
            abortDelay = wasGained ? std::max (0, abortDelay - step) : abortDelay + step;

            if (wasGained)
                ++gainedAsAborted;
        }

        // The job sets its flag before it tells its listeners: whoever told it to stop is done
        // with it before it goes.
        return kind == Round::released || aborted.waitFor (round);
    }

    void abortRounds()
    {
        for (int round = 0;; ++round)
        {
            while (round < roundsOfEachKind * (int) roundKinds.size()
                   && roundKinds[(size_t) round % roundKinds.size()] != Round::abortedAsGained)
                ++round;

            if (! aborterGo.waitFor (round) || stopAborter)
                return;

            spinFor (abortDelay + (round % 7) * delayStep / 2);
            current.load()->signalJobShouldExit();
            aborted.reach (round);
        }
    }

    ReachedRound aboutToLock, roundOver, aborterGo, aborted;
    static constexpr int delayStep = 40;
    std::atomic<int> abortDelay { 0 };
    std::atomic<RoundJob*> current { nullptr };
    std::atomic<bool> stopAborter { false };
    std::thread aborter, worker;
};
} // namespace

TEST (FrameworkMessageLock, AThreadGainsAndGivesUpTheLockRoundAfterRoundWhileMessagesRun)
{
    int lastRounds = -1;
    auto lastProgress = std::chrono::steady_clock::now();

    {
        LockRounds rounds;

        while (! rounds.finished)
        {
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                std::this_thread::yield();

            // A lock that never comes back cannot be cleaned up: stop here, with the round.
            const auto now = std::chrono::steady_clock::now();

            if (rounds.roundsDone != lastRounds)
            {
                lastRounds = rounds.roundsDone;
                lastProgress = now;
            }
            else if (now - lastProgress > hangCap)
            {
                std::fprintf (stderr, "The message-thread lock hung in round %d.\n", lastRounds);
                std::fflush (stderr);
                std::abort();
            }
        }

        EXPECT_EQ (rounds.stuck, 0);
        EXPECT_EQ (rounds.roundsDone, roundsOfEachKind * (int) roundKinds.size());
        EXPECT_EQ (rounds.gainedWhileBusy, 0);
        // Every plain round gains the lock; some of the others do too, just before the abort.
        EXPECT_GE (rounds.gained, roundsOfEachKind);
        EXPECT_GE (rounds.givenUp, roundsOfEachKind);
        std::printf ("%d rounds, %d gained, %d given up; of the rounds aborted as gained, %d gained\n",
                     rounds.roundsDone.load(), rounds.gained.load(), rounds.givenUp.load(), rounds.gainedAsAborted.load());
    }

    dravo::test::pumpPendingMessages();
}
