#include "core/JobPool.h"

namespace dravo
{
JobPool::JobPool (int numberOfThreads) : threads (juce::jmax (1, numberOfThreads)) {}

JobPool::~JobPool()
{
    removeAllJobs (defaultStopTimeoutMs);
}

void JobPool::addJob (std::function<void()> job)
{
    const juce::ScopedLock sl (lock);

    if (pool == nullptr)
        pool = std::make_unique<juce::ThreadPool> (threads);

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

    return taken == nullptr || taken->removeAllJobs (true, timeoutMs);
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
} // namespace dravo
