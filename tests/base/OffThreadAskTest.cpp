#include "base/OffThreadAsk.h"
#include "base/ReadThreads.h"

#include "loop/LoopFixtures.h"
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

/** A path on a file system of its own (as a network share is), for asks held as if it were silent. */
const std::string onShare = "/proc/dravo-silent-share/Loop.wav";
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

    Ask ask (onShare, call);
    ASSERT_TRUE (stall.waitUntilStalled());
    EXPECT_EQ (ask.getState(), State::asking);
    EXPECT_FALSE (ask.isOver());
    EXPECT_FALSE (ask.getAnswer().has_value());

    // Walked away from while it waits.
    auto left = std::make_unique<Ask> (onShare, call);
    ASSERT_TRUE (stall.waitUntilStalled (2));
    left.reset();

    stall.release();
    ASSERT_TRUE (ask.waitUntilOver ({}));
    EXPECT_EQ (ask.getState(), State::answered);
    EXPECT_EQ (ask.getAnswer(), std::optional<std::string> ("there"));
    EXPECT_TRUE (allThreadsEnded());
    EXPECT_EQ (ran->load(), 2) << "the call left behind ran all the same";
}

// While every read thread of a silent share waits, nothing more is asked there: the asker learns
// it at once instead of waiting in a queue. A file elsewhere, and what is counted apart, are
// asked all the same.
TEST (OffThreadAskTest, NothingIsAskedWhereEveryReadThreadWaits)
{
    ASSERT_TRUE (allThreadsEnded());
    TempFolder temp;
    Stall stall;
    std::vector<std::unique_ptr<Ask>> waiting;

    for (int i = 0; i < dravo::ReadThreads::maxThreads; ++i)
        waiting.push_back (std::make_unique<Ask> (onShare, [wait = stall.waiter()] { wait(); return std::string(); }));

    ASSERT_TRUE (stall.waitUntilStalled (dravo::ReadThreads::maxThreads));

    Ask refused (onShare, [] { return std::string ("never"); });
    EXPECT_EQ (refused.getState(), State::busy);
    EXPECT_TRUE (refused.isOver());
    EXPECT_FALSE (refused.getAnswer().has_value());
    EXPECT_TRUE (refused.waitUntilOver ({}));

    Ask local (temp.file ("Local.wav").getFullPathName().toStdString(), [] { return std::string ("local"); });
    ASSERT_TRUE (local.waitUntilOver ({}));
    EXPECT_EQ (local.getAnswer(), std::optional<std::string> ("local"));

    // Counted apart, bounded as a device is.
    const dravo::ReadThreads::Apart apart { "apart" };
    std::vector<std::unique_ptr<Ask>> apartWaiting;

    for (int i = 0; i < dravo::ReadThreads::maxThreads; ++i)
        apartWaiting.push_back (std::make_unique<Ask> (apart, [wait = stall.waiter()] { wait(); return std::string(); }));

    ASSERT_TRUE (stall.waitUntilStalled (2 * dravo::ReadThreads::maxThreads));
    EXPECT_EQ (dravo::ReadThreads::liveOn (apart), dravo::ReadThreads::maxThreads);
    EXPECT_EQ (Ask (apart, [] { return std::string(); }).getState(), State::busy);
    EXPECT_EQ (Ask (dravo::ReadThreads::Apart { "another" }, [] { return std::string ("another"); }).waitUntilOver ({}), true);

    // A stop ends a wait for a call that does not return.
    EXPECT_FALSE (waiting.front()->waitUntilOver ([] { return true; }));

    stall.release();
    waiting.clear();
    apartWaiting.clear();
    EXPECT_TRUE (allThreadsEnded());
}
