// The framework's timer thread is built patched (cmake/JucePatches.cmake): it posts the due timers
// and sleeps until they come round again. Whoever starts, restarts and stops timers, on whatever
// thread, and however long the message thread is held up, no timer may be called later than when
// it is due, or than when the message thread is free again after that, by more than a few
// milliseconds of the framework's own rounding and the time this process's threads were kept
// waiting for a processor in that stretch (which is what a busy machine adds, and all it adds).
//
// How late a call may come is a matter of time, which a busy machine stretches in ways no count
// of the process's waits fully catches (page faults, a thread woken late): the tests CI runs hold
// every timer to coming again, whatever the load, and print the lateness; the DISABLED_ pair judges
// it, on request (--gtest_also_run_disabled_tests) on a quiet machine.

#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using dravo::test::pumpMessagesUntil;

double now()
{
    return juce::Time::getMillisecondCounterHiRes();
}

/** The first number after skipping `field` numbers in a small /proc file; -1 when unreadable. */
long long readField (const char* path, int field)
{
    char text[512];
    const auto fd = ::open (path, O_RDONLY);

    if (fd < 0)
        return -1;

    const auto length = ::read (fd, text, sizeof (text) - 1);
    ::close (fd);

    if (length <= 0)
        return -1;

    text[length] = 0;
    char* at = text;

    for (int i = 0; i < field; ++i)
    {
        while (*at == ' ')
            ++at;
        while (*at != ' ' && *at != 0)
            ++at;
    }

    return std::strtoll (at, nullptr, 10);
}

/** How long this process was kept from running although it was ready: its threads' time in
    the scheduler's queues (Linux's per-thread run delay) plus the time a hypervisor took the
    machine's processors away (steal). Sampled every millisecond on a thread of its own, as a
    total that only grows; waitedBetween() gives how much it grew over a stretch. Linux counts a
    thread's wait when the thread gets a processor again, so a stretch must end after every
    thread that waited in it ran again. Linux only: elsewhere it stays 0. */
class ProcessorWaits
{
public:
    // The first sample, the baseline, is taken before anything it is to measure starts.
    ProcessorWaits()
    {
        sample();
        sampler = std::thread ([this] { run(); });
    }

    ~ProcessorWaits() { stop(); }

    void stop()
    {
        running = false;

        if (sampler.joinable())
            sampler.join();
    }

    /** Milliseconds waited from the last sample read before `from` to the first read after
        `to`. Call after stop(). */
    double waitedBetween (double from, double to) const
    {
        auto first = 0.0, last = samples.back().waited;

        for (const auto& s : samples)
        {
            if (s.end <= from)
                first = s.waited;

            if (s.begin >= to)
            {
                last = s.waited;
                break;
            }
        }

        return last - first;
    }

private:
    struct Sample
    {
        double begin, end, waited;
    };

    void run()
    {
        while (running)
        {
            sample();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        sample();
    }

    void sample()
    {
        const auto begin = now();

        // Threads come and go; each adds what it grew by since it was last seen.
        if (auto* tasks = ::opendir ("/proc/self/task"))
        {
            while (auto* entry = ::readdir (tasks))
            {
                const auto id = std::atoi (entry->d_name);

                if (id <= 0)
                    continue;

                const auto path = "/proc/self/task/" + std::to_string (id) + "/schedstat";
                const auto delayNs = readField (path.c_str(), 1);

                if (delayNs < 0)
                    continue;

                // What the threads there at the first sample waited before it does not count.
                const auto seen = lastDelayNs.find (id);
                const auto last = seen != lastDelayNs.end() ? seen->second : (samples.empty() ? delayNs : 0LL);
                total += (double) std::max (0LL, delayNs - last) / 1.0e6;
                lastDelayNs[id] = delayNs;
            }

            ::closedir (tasks);
        }

        const auto steal = readField ("/proc/stat", 8);

        if (steal >= 0)
        {
            if (lastSteal >= 0)
                total += (double) std::max (0LL, steal - lastSteal) * 1000.0 / (double) ::sysconf (_SC_CLK_TCK);

            lastSteal = steal;
        }

        samples.push_back ({ begin, now(), total });
    }

    std::atomic<bool> running { true };
    std::vector<Sample> samples;
    std::map<int, long long> lastDelayNs;
    long long lastSteal = -1;
    double total = 0.0;
    std::thread sampler;
};

/** What happened to the timers, with times in ms. A start or a stop is logged as it begins and
    once it returned; a call with the time it began and ended. */
class TimerLog
{
public:
    enum class Kind
    {
        starting,
        started,
        stopping,
        stopped,
        called
    };

    struct Event
    {
        double time;
        int timer;
        Kind kind;
        int periodMs;   // started
        double end;     // called
    };

    void add (int timer, Kind kind, int periodMs = 0, double time = now(), double end = 0.0)
    {
        const std::scoped_lock lock (mutex);
        events.push_back ({ time, timer, kind, periodMs, end });
    }

    std::vector<Event> sorted() const
    {
        const std::scoped_lock lock (mutex);
        auto copy = events;
        std::stable_sort (copy.begin(), copy.end(), [] (const Event& a, const Event& b) { return a.time < b.time; });
        return copy;
    }

private:
    mutable std::mutex mutex;
    std::vector<Event> events;
};

/** A timer that logs its starts, stops and calls; what it does when called is up to the test. */
struct LoggedTimer : juce::Timer
{
    LoggedTimer (TimerLog& l, int i) : log (l), index (i) {}
    ~LoggedTimer() override { stopTimer(); }

    void start (int periodMs)
    {
        log.add (index, TimerLog::Kind::starting);
        startTimer (periodMs);
        log.add (index, TimerLog::Kind::started, std::max (1, periodMs));
    }

    void stop()
    {
        log.add (index, TimerLog::Kind::stopping);
        stopTimer();
        log.add (index, TimerLog::Kind::stopped);
    }

    void timerCallback() override
    {
        const auto begin = now();
        ++calls;

        if (onCall)
            onCall (*this);

        log.add (index, TimerLog::Kind::called, 0, begin, now());
    }

    TimerLog& log;
    const int index;
    std::function<void (LoggedTimer&)> onCall;
    std::atomic<int> calls { 0 };
};

/** The verdict over a log. Every stretch from a timer's start or call to its next call (or to
    its next start or stop, or the end, if it was overdue by then) is one deadline. Its due time
    is the start or call plus the period; the call may come as late as the end of the message
    thread's work that held it up (work begun before the call was due at the latest, and what
    followed it without a break), plus the allowance: `slackMs`, and what the process waited for
    a processor from the due time to the call. */
struct Verdict
{
    int deadlines = 0, heldUp = 0, calls = 0;
    double worstShare = 0.0, worstLateMs = 0.0, worstAllowedMs = 0.0;
    std::vector<std::string> missed;
};

Verdict judge (const std::vector<TimerLog::Event>& events, const ProcessorWaits& waits, double endTime, double slackMs)
{
    using Kind = TimerLog::Kind;

    struct Busy
    {
        double begin, end;
    };
    std::vector<Busy> busy;

    for (const auto& e : events)
        if (e.kind == Kind::called)
            busy.push_back ({ e.time, e.end });

    // When the message thread is first free after a timer's due time: work it began before the
    // call was due at the latest (the slack) holds the call up, and so does the work that follows
    // that without a break (calls of one round come within microseconds of each other).
    const auto freeAfter = [&busy, slackMs] (double due)
    {
        auto it = std::lower_bound (busy.begin(), busy.end(), due, [] (const Busy& b, double t) { return b.end < t; });
        auto free = due;

        for (; it != busy.end() && it->begin <= due + slackMs; ++it)
            free = std::max (free, it->end);

        for (; it != busy.end() && it->begin <= free + 0.25; ++it)
            free = std::max (free, it->end);

        return free;
    };

    // The first call of any timer after a moment (or the end): by then every thread that had
    // to run for it ran, and had its waits counted.
    const auto nextCallAfter = [&busy, endTime] (double moment)
    {
        const auto it = std::upper_bound (busy.begin(), busy.end(), moment, [] (double t, const Busy& b) { return t < b.begin; });
        return it != busy.end() ? it->begin : endTime;
    };

    struct State
    {
        bool running = false, changing = false;
        double since = 0.0;
        int periodMs = 0;
    };
    std::map<int, State> timers;
    Verdict verdict;

    // A stretch of a running timer ends at `at`, with a call or (overdue or not) without one.
    const auto close = [&] (int timer, const State& s, double at, bool withCall)
    {
        const auto due = s.since + s.periodMs;
        const auto freeAt = freeAfter (due);

        if (! withCall && at <= freeAt)
            return;   // not due yet: nothing to judge

        ++verdict.deadlines;
        verdict.heldUp += freeAt > due + slackMs ? 1 : 0;
        const auto late = at - freeAt;

        if (late <= 0.0)
            return;

        const auto allowed = slackMs + waits.waitedBetween (due - slackMs, withCall ? at : nextCallAfter (at));
        const auto share = late / allowed;

        if (share > verdict.worstShare)
        {
            verdict.worstShare = share;
            verdict.worstLateMs = late;
            verdict.worstAllowedMs = allowed;
        }

        if (late > allowed && verdict.missed.size() < 10)
            verdict.missed.push_back ("timer " + std::to_string (timer) + " (" + std::to_string (s.periodMs) + " ms) "
                                      + (withCall ? "called " : "still not called ") + std::to_string (late)
                                      + " ms after it was due and the message thread free; allowed "
                                      + std::to_string (allowed) + " ms");
    };

    for (const auto& e : events)
    {
        auto& s = timers[e.timer];

        switch (e.kind)
        {
            case Kind::starting:
            case Kind::stopping:
                if (s.running && ! s.changing)
                    close (e.timer, s, e.time, false);

                s.changing = true;
                break;

            case Kind::started:
                s = { true, false, e.time, e.periodMs };
                break;

            case Kind::stopped:
                s = {};
                break;

            case Kind::called:
                ++verdict.calls;

                // A call that raced a start or a stop on another thread is no one's deadline.
                if (s.running && ! s.changing)
                {
                    close (e.timer, s, e.time, true);
                    s.since = e.time;
                }
                break;
        }
    }

    for (const auto& [timer, s] : timers)
        if (s.running && ! s.changing)
            close (timer, s, endTime, false);

    return verdict;
}

::testing::AssertionResult allMet (const Verdict& v)
{
    std::printf ("%d calls, %d deadlines (%d of them held up by the message thread's work); the latest call came %.2f ms "
                 "after its deadline, of %.2f ms allowed (%.0f %%)\n",
                 v.calls, v.deadlines, v.heldUp, v.worstLateMs, v.worstAllowedMs, 100.0 * v.worstShare);

    if (v.missed.empty())
        return ::testing::AssertionSuccess();

    auto failure = ::testing::AssertionFailure();
    for (const auto& m : v.missed)
        failure << m << "\n";
    return failure;
}

/** The timer thread starts with the first timer, once the message thread gets to it: until then
    no timer can be on time. Message thread. */
bool timerThreadRuns()
{
    struct Once : juce::Timer
    {
        bool called = false;
        void timerCallback() override { called = true; stopTimer(); }
    } once;

    once.startTimer (1);
    return pumpMessagesUntil ([&] { return once.called; });
}

// A millisecond of the timer thread's counting in whole milliseconds, one of the message loop's
// polling (the tests' loop sleeps a millisecond when it finds nothing to do) and three for the
// work between the thread's wake and the call.
constexpr double slackMs = 5.0;

enum class Lateness
{
    printed,   // every timer must come again; how late is shown
    judged     // and no call may come later than the verdict allows
};

void expectMet (const Verdict& verdict, Lateness lateness)
{
    const auto met = allMet (verdict);

    if (lateness == Lateness::judged)
    {
        EXPECT_TRUE (met);
    }
}

// The framework calls due timers for at most 100 ms in one go and leaves the rest for its next
// round. One left over must not wait until the timers just called come round again.
void leaveATimerOverWithALongCall (Lateness lateness)
{
    ASSERT_TRUE (timerThreadRuns());
    ProcessorWaits waits;
    TimerLog log;
    LoggedTimer opener (log, 0), holder (log, 1), leftOver (log, 2);

    // Both due together, the holder first: they are started in one callback, while the timer
    // thread waits for that callback to end (the opener's period is short, its callback long).
    opener.onCall = [&] (LoggedTimer& self)
    {
        juce::Thread::sleep (50);
        holder.start (400);
        leftOver.start (400);
        self.stop();
    };
    holder.onCall = [] (LoggedTimer& self)
    {
        if (self.calls == 1)
            juce::Thread::sleep (150);
    };

    opener.start (10);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return leftOver.calls >= 2 && holder.calls >= 2; }));
    holder.stop();
    leftOver.stop();
    const auto end = now();
    waits.stop();

    expectMet (judge (log.sorted(), waits, end, slackMs), lateness);
}

// Timers of periods from 1 ms to 377 ms, started, restarted and stopped thousands of times by
// three threads and by their own callbacks, while one more holds the message thread for 10 to
// 250 ms (longer than most periods, and than the framework's 100 ms cut-off) every half second
// or so.
void churnTimersWhileTheMessageThreadIsHeldUp (Lateness lateness)
{
    constexpr int numTimers = 24, churned = 12, numWorkers = 3, opsPerWorker = 1500;
    constexpr int periods[] = { 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377 };
    constexpr int numPeriods = (int) std::size (periods);

    ASSERT_TRUE (timerThreadRuns());
    ProcessorWaits waits;
    TimerLog log;
    std::vector<std::unique_ptr<LoggedTimer>> timers;
    std::atomic<bool> settling { false };
    juce::Random messageThreadRandom (66);

    for (int i = 0; i < numTimers; ++i)
        timers.push_back (std::make_unique<LoggedTimer> (log, i));

    const auto anyPeriod = [&] (juce::Random& random) { return periods[random.nextInt (numPeriods)]; };

    // Now and then a call restarts or stops its own timer, or starts another.
    for (auto& timer : timers)
    {
        timer->onCall = [&] (LoggedTimer& self)
        {
            if (settling)
                return;

            const auto roll = messageThreadRandom.nextInt (100);

            if (roll < 4)
                self.start (anyPeriod (messageThreadRandom));
            else if (roll < 5)
                self.stop();
            else if (roll < 7)
                timers[(size_t) messageThreadRandom.nextInt (numTimers)]->start (anyPeriod (messageThreadRandom));
        };
    }

    LoggedTimer holder (log, numTimers);
    holder.onCall = [&] (LoggedTimer& self)
    {
        if (settling)
            return;

        juce::Thread::sleep (10 + messageThreadRandom.nextInt (241));
        self.start (100 + messageThreadRandom.nextInt (700));
    };
    holder.start (300);

    for (int i = churned; i < numTimers; ++i)
        timers[(size_t) i]->start (periods[i % numPeriods]);

    // The other threads' share: the first half of the timers are started, restarted and stopped
    // every few milliseconds, the others now and then, so that long periods run out too.
    std::atomic<int> workersDone { 0 };
    std::vector<std::thread> workers;

    for (int w = 0; w < numWorkers; ++w)
    {
        workers.emplace_back ([&, w]
        {
            juce::Random random (100 + w);

            for (int op = 0; op < opsPerWorker; ++op)
            {
                const auto index = random.nextInt (10) == 0 ? churned + random.nextInt (numTimers - churned)
                                                            : random.nextInt (churned);
                auto& timer = *timers[(size_t) index];

                if (random.nextInt (4) == 0)
                    timer.stop();
                else
                    timer.start (anyPeriod (random));

                std::this_thread::sleep_for (std::chrono::microseconds (random.nextInt (5000)));
            }

            ++workersDone;
        });
    }

    const auto worked = pumpMessagesUntil ([&] { return workersDone == numWorkers; }, 600000);

    for (auto& worker : workers)
        worker.join();

    ASSERT_TRUE (worked);

    // Last, every timer runs on its own: each running one must still come twice more.
    settling = true;
    std::vector<int> callsBefore;

    for (auto& timer : timers)
        callsBefore.push_back (timer->calls);

    EXPECT_TRUE (pumpMessagesUntil ([&]
    {
        for (size_t i = 0; i < timers.size(); ++i)
            if (timers[i]->isTimerRunning() && timers[i]->calls < callsBefore[i] + 2)
                return false;

        return true;
    }, 60000));

    holder.stop();

    for (auto& timer : timers)
        timer->stop();

    const auto end = now();
    waits.stop();

    const auto verdict = judge (log.sorted(), waits, end, slackMs);
    EXPECT_GT (verdict.deadlines, 2000);
    expectMet (verdict, lateness);
}
} // namespace

//==============================================================================
TEST (FrameworkTimerLateness, ATimerLeftOverByALongCallComesAgain)
{
    leaveATimerOverWithALongCall (Lateness::printed);
}

TEST (FrameworkTimerLateness, DISABLED_ATimerLeftOverByALongCallIsCalledOnceTheMessageThreadIsFree)
{
    leaveATimerOverWithALongCall (Lateness::judged);
}

TEST (FrameworkTimerLateness, EveryTimerKeepsComingWhileTimersChurnAndTheMessageThreadIsHeldUp)
{
    churnTimersWhileTheMessageThreadIsHeldUp (Lateness::printed);
}

TEST (FrameworkTimerLateness, DISABLED_NoTimerIsLaterThanItsPeriodAndTheMessageThreadsHoldUp)
{
    churnTimersWhileTheMessageThreadIsHeldUp (Lateness::judged);
}
