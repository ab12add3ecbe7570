#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

namespace dravo
{
/** A thread pool (juce::ThreadPool, threads named "Pool") whose threads exist only while it
    has work: they are made when a job is added to an idle pool, and releaseIfIdle() lets them
    go once no job is queued or running. An idle juce::ThreadPool thread wakes every half
    second to look for work; a released pool has no thread to wake.

    Jobs run in the order they were added when the pool has one thread. addJob, getNumJobs and
    releaseIfIdle may be called from different threads (the message thread, a host's thread,
    a job); releaseIfIdle and removeAllJobs join the threads, so never from a job.

    No thread is ever cancelled by force (the framework's pool does that to a job that does not
    end in time, and the forced unwind aborts the process): a job that does not end within a
    stop's wait is left to end on its own thread. Whatever such a job touches after that must
    outlive the pool's owner; a job that may stall in the system (a read from a stalled network
    share) therefore does that part through awaitOffThread, which it can walk away from.
*/
class JobPool
{
public:
    explicit JobPool (int numberOfThreads = 1);

    /** Removes the queued jobs and waits for a running one as removeAllJobs does, for up to
        defaultStopTimeoutMs. */
    ~JobPool();

    static constexpr int defaultStopTimeoutMs = 5000;

    void addJob (std::function<void()> job);

    /** Jobs queued or running. */
    int getNumJobs() const;

    /** Removes the queued jobs, asks a running one to stop (currentJobShouldExit) and waits up
        to timeoutMs for it, then lets the threads go. False when it did not end: it then runs
        on to its end on its own thread, which goes after it; the pool takes new jobs at once,
        on new threads. */
    bool removeAllJobs (int timeoutMs);

    /** Lets the threads go when no job is queued or running. */
    void releaseIfIdle();

    /** Whether the pool has threads now. */
    bool hasThreads() const;

    /** True inside a job that its pool has asked to stop (it is being stopped). */
    static bool currentJobShouldExit();

    /** Runs call on a thread of its own, named threadName, and waits for it on the job's
        thread until it returns (its result), the job is asked to stop or giveUp() says so
        (nothing). Polled every few milliseconds, on the job's thread. A call walked away from
        is left to end on its own and its result is dropped with it, so the call must own, or
        share, everything it uses. Job thread; also runs outside a job (then only giveUp ends
        the wait). When no thread can be made, the call runs on the calling thread. */
    template <typename Call>
    static auto awaitOffThread (const char* threadName, Call call, const std::function<bool()>& giveUp)
        -> std::optional<std::invoke_result_t<Call&>>
    {
        using Result = std::invoke_result_t<Call&>;

        struct Handoff : OffThreadCall
        {
            std::optional<Result> result;
        };

        auto handoff = std::make_shared<Handoff>();
        auto body = [handoff, call = std::move (call)]() mutable
        {
            auto result = call();
            const std::lock_guard<std::mutex> sl (handoff->lock);

            // Walked away from, the result goes here, on the call's own thread.
            if (! handoff->walkedAway)
                handoff->result = std::move (result);
        };

        if (! runAndAwait (threadName, handoff, std::move (body), giveUp))
            return std::nullopt;

        const std::lock_guard<std::mutex> sl (handoff->lock);
        auto result = std::move (handoff->result);
        handoff->result.reset();
        return result;
    }

    /** Threads the pools started that have not ended yet: off-thread calls, and those that let
        a pool go once its stalled job has returned. Tests wait for none before they end. */
    static int getUnfinishedThreads() noexcept;

private:
    /** What an off-thread call and the job waiting for it share; outlives whichever goes first. */
    struct OffThreadCall
    {
        virtual ~OffThreadCall() = default;
        std::mutex lock;
        std::condition_variable done;
        bool finished = false, walkedAway = false;
    };

    static bool runAndAwait (const char* threadName, std::shared_ptr<OffThreadCall> call, std::function<void()> body,
                             const std::function<bool()>& giveUp);

    /** Lets a pool go once its running job has returned, on a thread of its own. */
    static void letGoOnceDone (std::unique_ptr<juce::ThreadPool> pool);

    const int threads;
    mutable juce::CriticalSection lock;
    std::unique_ptr<juce::ThreadPool> pool;

    JUCE_DECLARE_NON_COPYABLE (JobPool)
};
} // namespace dravo
