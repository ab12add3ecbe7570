#include "core/ArrangementFixtures.h"
#include "core/JobPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace
{
using dravo::JobPool;
using dravo::test::waitUntil;

/** What a blocked job and the test share: the job owns its part, so it may outlive the pool. */
struct Blocked
{
    juce::WaitableEvent entered, release;
    std::atomic<bool> returned { false };
    std::vector<int> written;   // touched only after the release
};

std::function<void()> jobThatBlocks (std::shared_ptr<Blocked> blocked)
{
    return [blocked]
    {
        blocked->entered.signal();
        blocked->release.wait();   // deaf to the pool's stop request, as a stalled read is
        blocked->written.assign (1000, 7);
        blocked->returned = true;
    };
}
} // namespace

// The framework's pool cancels a job's thread by force when a stop times out, and the forced
// unwind aborts the process. Here the job is left to end on its own thread instead.
TEST (JobPoolTest, AJobThatDoesNotEndIsLeftToEndNotKilled)
{
    auto blocked = std::make_shared<Blocked>();
    auto pool = std::make_unique<JobPool> (1);
    pool->addJob (jobThatBlocks (blocked));
    ASSERT_TRUE (blocked->entered.wait (20000));

    EXPECT_FALSE (pool->removeAllJobs (10)) << "the job did not end";
    EXPECT_FALSE (pool->hasThreads());
    EXPECT_EQ (pool->getNumJobs(), 0);

    // The pool takes new work at once, on a thread of its own.
    std::atomic<bool> ran { false };
    pool->addJob ([&ran] { ran = true; });
    EXPECT_TRUE (waitUntil ([&] { return ran.load(); }));
    pool.reset();   // the owner goes while the job still waits

    EXPECT_FALSE (blocked->returned.load());
    blocked->release.signal();
    ASSERT_TRUE (waitUntil ([&] { return blocked->returned.load(); })) << "its thread was not cancelled";
    EXPECT_EQ (blocked->written.size(), 1000u);
    EXPECT_TRUE (waitUntil ([] { return JobPool::getUnfinishedThreads() == 0; })) << "its pool went after it";
}
