#include "base/OffThreadAsk.h"
#include "base/ReadThreads.h"

#include "support/Stall.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Ask = dravo::OffThreadAsk<std::string>;
using State = Ask::State;
using namespace dravo::test;

bool allThreadsEnded()
{
    return waitUntil ([] { return dravo::ReadThreads::live() == 0; });
}
} // namespace

// The asker gets nothing while the call waits, and its answer once it returns; one that walked
// away leaves the call to run to its end on its own.
TEST (OffThreadAskTest, AnswersOnlyOnceTheCallReturnsAndOutlivesTheAsker)
{
    ASSERT_TRUE (allThreadsEnded());
    Stall stall;
    auto ran = std::make_shared<std::atomic<int>> (0);
    const auto call = [wait = stall.waiter(), ran]
    {
        wait();
        ++*ran;
        return std::string ("there");
    };

    Ask ask (call);
    ASSERT_TRUE (stall.waitUntilStalled());
    EXPECT_EQ (ask.getState(), State::asking);
    EXPECT_FALSE (ask.isOver());
    EXPECT_FALSE (ask.getAnswer().has_value());

    // Walked away from while it waits.
    auto left = std::make_unique<Ask> (call);
    ASSERT_TRUE (stall.waitUntilStalled (2));
    left.reset();

    stall.release();
    ASSERT_TRUE (ask.waitUntilOver ({}));
    EXPECT_EQ (ask.getState(), State::answered);
    EXPECT_EQ (ask.getAnswer(), std::optional<std::string> ("there"));
    EXPECT_TRUE (allThreadsEnded());
    EXPECT_EQ (ran->load(), 2) << "the call left behind ran all the same";
}

// While every read thread waits on a silent share, nothing more is asked: the asker learns it at
// once instead of waiting in a queue.
TEST (OffThreadAskTest, NothingIsAskedWhileEveryReadThreadWaits)
{
    ASSERT_TRUE (allThreadsEnded());
    Stall stall;
    std::vector<std::unique_ptr<Ask>> waiting;

    for (int i = 0; i < dravo::ReadThreads::maxThreads; ++i)
        waiting.push_back (std::make_unique<Ask> ([wait = stall.waiter()] { wait(); return std::string(); }));

    ASSERT_TRUE (stall.waitUntilStalled (dravo::ReadThreads::maxThreads));

    Ask refused ([] { return std::string ("never"); });
    EXPECT_EQ (refused.getState(), State::busy);
    EXPECT_TRUE (refused.isOver());
    EXPECT_FALSE (refused.getAnswer().has_value());
    EXPECT_TRUE (refused.waitUntilOver ({}));

    // A stop ends a wait for a call that does not return.
    EXPECT_FALSE (waiting.front()->waitUntilOver ([] { return true; }));

    stall.release();
    waiting.clear();
    EXPECT_TRUE (allThreadsEnded());
}
