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

    /** Removes the queued jobs, asks a running one to stop (ThreadPoolJob::shouldExit) and
        waits up to timeoutMs for it, then lets the threads go. False when it did not end. */
    bool removeAllJobs (int timeoutMs);

    /** Lets the threads go when no job is queued or running. */
    void releaseIfIdle();

    /** Whether the pool has threads now. */
    bool hasThreads() const;

private:
    const int threads;
    mutable juce::CriticalSection lock;
    std::unique_ptr<juce::ThreadPool> pool;

    JUCE_DECLARE_NON_COPYABLE (JobPool)
};
} // namespace dravo
