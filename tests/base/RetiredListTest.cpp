/*
 * Checks when a retired object is let go, and that a spin lock excludes. The retired objects count
 * their living instances, so a test sees the real destruction and not just a shorter list. Clock
 * and epoch are plain numbers handed to the list, so no test waits for time to pass.
 */
#include "core/LoopSpinLock.h"
#include "base/RetiredList.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <thread>

namespace
{
// Counts through a reference to the test's own int, which must outlive every pointer; the tests
// declare it first, so it is destroyed last.
struct Tracked : juce::ReferenceCountedObject
{
    using Ptr = juce::ReferenceCountedObjectPtr<Tracked>;
    explicit Tracked (int& liveCount) : live (liveCount) { ++live; }
    ~Tracked() override { --live; }
    int& live;
};
} // namespace

TEST (RetiredList, ReleasesOnlyWhenOldEnoughAndTheAudioThreadHasMovedOn)
{
    struct Case { std::uint32_t stamp, now, retiredEpoch, epochNow, movesNeeded; bool released; };
    // Ages are taken modulo 2^32: from 0xffffff00 to 2000 is 256 + 2000 = 2256, past the hold of
    // 2000, while to 1000 it is only 1256. Epochs wrap alike: 0xffffffff to 1 is two moves.
    const Case cases[] = {
        { 1000, 3000, 5, 6, 1, false },            // exactly the hold time: not yet
        { 1000, 3001, 5, 6, 1, true },
        { 1000, 60000, 5, 5, 1, false },           // host paused: the callback may still hold it
        { 1000, 60000, 5, 7, 1, true },
        { 0xffffff00u, 2000, 1, 2, 1, true },      // stamped just before the counter wrapped
        { 0xffffff00u, 1000, 1, 2, 1, false },
        { 1000, 60000, 5, 6, 2, false },           // an owner that waits for two moves
        { 1000, 60000, 5, 7, 2, true },
        { 1000, 60000, 0xffffffffu, 1, 2, true },  // the epoch wrapped
        { 1000, 60000, 5, 6, 0, true },            // 0 counts as 1
    };

    for (const auto& c : cases)
    {
        int live = 0;
        dravo::RetiredList<Tracked::Ptr> list (c.movesNeeded);
        list.retire (new Tracked (live), c.stamp, c.retiredEpoch);
        ASSERT_EQ (live, 1);

        std::vector<Tracked::Ptr> released;
        list.collect (c.now, c.epochNow, released);
        EXPECT_EQ (released.size(), c.released ? 1u : 0u) << c.stamp << " -> " << c.now;
        // The vector holds the last reference, so the object dies here and not inside collect.
        released.clear();
        EXPECT_EQ (live, c.released ? 0 : 1);
    }
}

TEST (RetiredList, KeepsTheOrderOfWhatStays)
{
    int live = 0;
    dravo::RetiredList<Tracked::Ptr> list;
    Tracked::Ptr a (new Tracked (live)), b (new Tracked (live)), c (new Tracked (live));
    list.retire (a, 100, 1);
    list.retire (b, 1000, 1);
    list.retire (c, 200, 1);
    // A null pointer is not kept: the size stays 3.
    list.retire (nullptr, 0, 1);
    EXPECT_EQ (list.size(), 3u);

    std::vector<Tracked::Ptr> released;
    // The ages are 2150, 1250 and 2050, so a and c go, in the order they were retired, and b
    // between them stays.
    list.collect (2250, 2, released);
    ASSERT_EQ (released.size(), 2u);
    EXPECT_EQ (released[0], a);
    EXPECT_EQ (released[1], c);
    EXPECT_EQ (list.size(), 1u);

    released.clear();
    a = nullptr;
    c = nullptr;
    EXPECT_EQ (live, 1);
}

TEST (LoopSpinLock, ExcludesAndTryEnterNeverWaits)
{
    dravo::LoopSpinLock lock;
    ASSERT_TRUE (lock.tryEnter());
    // Not re-entrant: even the thread that holds the lock is refused.
    EXPECT_FALSE (lock.tryEnter());
    lock.exit();

    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&]
        {
            for (int i = 0; i < 20000; ++i)
            {
                const dravo::LoopSpinLock::ScopedLock sl (lock);
                // A plain int, so only the lock keeps the 4 * 20000 increments from being lost.
                ++counter;
            }
        });
    for (auto& t : threads)
        t.join();

    EXPECT_EQ (counter, 80000);
    EXPECT_TRUE (lock.tryEnter());
}
