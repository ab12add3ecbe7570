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

TEST (JobPoolTest, AnOffThreadCallIsWalkedAwayFromWhenTheJobIsStoppedOrGivesUp)
{
    auto blocked = std::make_shared<Blocked>();
    auto pool = std::make_unique<JobPool> (1);
    std::atomic<int> outcome { -1 };   // -1 running, 0 walked away, 1 a result
    std::atomic<bool> givingUp { false };

    const auto waitFor = [&]
    {
        const auto result = JobPool::awaitOffThread ("Test call", [blocked] { jobThatBlocks (blocked)(); return 42; },
                                                     [&givingUp] { return givingUp.load(); });
        outcome = result.has_value() ? 1 : 0;
    };

    // Stopped: the job ends at once, the call waits on.
    pool->addJob (waitFor);
    ASSERT_TRUE (blocked->entered.wait (20000));
    EXPECT_TRUE (pool->removeAllJobs (20000)) << "the job ended when asked";
    EXPECT_EQ (outcome.load(), 0);
    pool.reset();
    blocked->release.signal();
    ASSERT_TRUE (waitUntil ([&] { return blocked->returned.load(); }));
    ASSERT_TRUE (waitUntil ([] { return JobPool::getUnfinishedThreads() == 0; }));

    // Given up on: the same, from the job's own test.
    blocked = std::make_shared<Blocked>();
    pool = std::make_unique<JobPool> (1);
    outcome = -1;
    pool->addJob (waitFor);
    ASSERT_TRUE (blocked->entered.wait (20000));
    givingUp = true;
    ASSERT_TRUE (waitUntil ([&] { return outcome.load() >= 0; }));
    EXPECT_EQ (outcome.load(), 0);
    EXPECT_FALSE (blocked->returned.load());
    blocked->release.signal();
    ASSERT_TRUE (waitUntil ([] { return JobPool::getUnfinishedThreads() == 0; }));
    EXPECT_TRUE (blocked->returned.load());

    // Let be: the call's result.
    givingUp = false;
    outcome = -1;
    blocked = std::make_shared<Blocked>();
    blocked->release.signal();
    pool->addJob (waitFor);
    ASSERT_TRUE (waitUntil ([&] { return outcome.load() >= 0; }));
    EXPECT_EQ (outcome.load(), 1);
    pool.reset();
    EXPECT_TRUE (waitUntil ([] { return JobPool::getUnfinishedThreads() == 0; }));
}
