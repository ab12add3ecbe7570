#include "core/JobPool.h"

#include "base/CountedThreads.h"
#include "base/Platform.h"

namespace dravo
{
namespace
{
/** Threads that let a pool go once its stalled job has returned. */
CountedThreads endingThreads;
} // namespace

JobPool::JobPool (int numberOfThreads, const char* name) : threads (juce::jmax (1, numberOfThreads)), threadName (name) {}

JobPool::~JobPool()
{
    removeAllJobs (defaultStopTimeoutMs);
}

void JobPool::addJob (std::function<void()> job)
{
    const juce::ScopedLock sl (lock);

    if (pool == nullptr)
        pool = std::make_unique<juce::ThreadPool> (threads);

    if (threadName != nullptr)
        job = [name = threadName, job = std::move (job)]
        {
            juce::Thread::setCurrentThreadName (name);
            job();
        };

    pool->addJob (std::move (job));
}

int JobPool::getNumJobs() const
{
    const juce::ScopedLock sl (lock);
    return pool != nullptr ? pool->getNumJobs() : 0;
}

bool JobPool::removeAllJobs (int timeoutMs)
{
    std::unique_ptr<juce::ThreadPool> taken;
    {
        // Waited for outside the lock: a job that asks how many jobs there are gets on.
        const juce::ScopedLock sl (lock);
        taken = std::move (pool);
    }

    if (taken == nullptr || taken->removeAllJobs (true, timeoutMs))
        return true;

    letGoOnceDone (std::move (taken));
    return false;
}

void JobPool::letGoOnceDone (std::unique_ptr<juce::ThreadPool> stuck)
{
    // Destroying the framework's pool now would cancel the job's thread by force. Its thread
    // still runs this program's code when the job returns, whether or not the host still
    // holds the plug-in.
    Platform::keepCodeLoaded();
    std::shared_ptr<juce::ThreadPool> shared (std::move (stuck));

    const auto started = endingThreads.start ([shared]() mutable
    {
        juce::Thread::setCurrentThreadName ("Pool ending");
        shared->removeAllJobs (true, -1);
        shared.reset();
    });

    // No thread to wait with: the pool is kept for good rather than cancelled.
    if (started != CountedThreads::Start::started)
        new std::shared_ptr<juce::ThreadPool> (std::move (shared));
}

void JobPool::releaseIfIdle()
{
    std::unique_ptr<juce::ThreadPool> gone;

    {
        const juce::ScopedLock sl (lock);

        if (pool != nullptr && pool->getNumJobs() == 0)
            gone = std::move (pool);
    }

    // Joined outside the lock: its threads only wait for work.
}

bool JobPool::hasThreads() const
{
    const juce::ScopedLock sl (lock);
    return pool != nullptr;
}

bool JobPool::currentJobShouldExit()
{
    const auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
    return job != nullptr && job->shouldExit();
}

int JobPool::getUnfinishedThreads() noexcept
{
    return endingThreads.live();
}
} // namespace dravo
