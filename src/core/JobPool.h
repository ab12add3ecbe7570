#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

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
    outlive the pool's owner, so an owner whose jobs touch it stops with no time limit (-1) and
    gives its jobs a stop check that ends them soon.
*/
class JobPool
{
public:
    /** With a thread name, each job names its thread so first (the framework's pool names its
        threads "Pool"). */
    explicit JobPool (int numberOfThreads = 1, const char* threadName = nullptr);

    /** Removes the queued jobs and waits for a running one as removeAllJobs does, for up to
        defaultStopTimeoutMs. */
    ~JobPool();

    static constexpr int defaultStopTimeoutMs = 5000;

    void addJob (std::function<void()> job);

    /** Jobs queued or running. */
    int getNumJobs() const;

    /** Removes the queued jobs, asks a running one to stop (currentJobShouldExit) and waits up
        to timeoutMs for it (-1: as long as it takes), then lets the threads go. False when it
        did not end: it then runs on to its end on its own thread, which goes after it; the pool
        takes new jobs at once, on new threads. */
    bool removeAllJobs (int timeoutMs);

    /** Lets the threads go when no job is queued or running. */
    void releaseIfIdle();

    /** Whether the pool has threads now. */
    bool hasThreads() const;

    /** True inside a job that its pool has asked to stop (it is being stopped). */
    static bool currentJobShouldExit();

    /** Threads the pools started that have not ended yet: those that let a pool go once its
        stalled job has returned. Tests wait for none before they end. */
    static int getUnfinishedThreads() noexcept;

private:
    /** Lets a pool go once its running job has returned, on a thread of its own. */
    static void letGoOnceDone (std::unique_ptr<juce::ThreadPool> pool);

    const int threads;
    const char* const threadName;
    mutable juce::CriticalSection lock;
    std::unique_ptr<juce::ThreadPool> pool;

    JUCE_DECLARE_NON_COPYABLE (JobPool)
};
} // namespace dravo
