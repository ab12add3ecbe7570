#include "core/LoopExchange.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST (LoopExchange, PublishesAndRetiresReplacedLoops)
{
    dravo::LoopExchange exchange;
    dravo::Loop::Ptr a (new dravo::Loop()), b (new dravo::Loop());

    EXPECT_TRUE (exchange.publishSource (a, 0));
    EXPECT_FALSE (exchange.publishSource (a, 10)); // the same loop again retires nothing
    EXPECT_EQ (exchange.numRetired(), 0u);
    EXPECT_EQ (exchange.getSource(), a);

    EXPECT_TRUE (exchange.publishSource (b, 100));
    EXPECT_EQ (exchange.numRetired(), 1u);
    EXPECT_EQ (a->getReferenceCount(), 2); // ours and the retired list's

    EXPECT_TRUE (exchange.publishSource (nullptr, 200)); // no loop retires the old one too
    EXPECT_EQ (exchange.getSource(), nullptr);
    EXPECT_EQ (exchange.numRetired(), 2u);
}

TEST (LoopExchange, ARetiredLoopOutlivesAPausedAudioThread)
{
    dravo::LoopExchange exchange;
    const dravo::Loop* source = nullptr;
    const dravo::Loop* arranged = nullptr;

    dravo::Loop::Ptr first (new dravo::Loop());
    exchange.publishArranged (first, 0);
    ASSERT_TRUE (exchange.tryPickUp (source, arranged));
    ASSERT_EQ (arranged, first.get());

    const auto* firstRaw = first.get();
    exchange.publishArranged (new dravo::Loop(), 1000);
    first = nullptr;

    // The host stops calling back: however old, the loop its last block read stays alive.
    EXPECT_EQ (exchange.releaseRetired (60000), 0);
    EXPECT_EQ (arranged, firstRaw);
    EXPECT_EQ (firstRaw->getReferenceCount(), 1);

    // The callback runs again and picks up the new loop: now the old one may go, once old enough.
    ASSERT_TRUE (exchange.tryPickUp (source, arranged));
    EXPECT_NE (arranged, firstRaw);
    EXPECT_EQ (exchange.releaseRetired (2500), 0);
    EXPECT_EQ (exchange.releaseRetired (3001), 1);
    EXPECT_EQ (exchange.numRetired(), 0u);
}

TEST (LoopExchange, DroppedPointersLetRetiredLoopsGo)
{
    dravo::LoopExchange exchange;
    exchange.publishSource (new dravo::Loop(), 0);
    exchange.publishSource (new dravo::Loop(), 0);
    EXPECT_EQ (exchange.releaseRetired (5000), 0);

    exchange.audioDroppedPointers(); // e.g. prepareToPlay cleared the block's pointers
    EXPECT_EQ (exchange.releaseRetired (5000), 1);
}

TEST (LoopExchange, AudioThreadNeverSeesAFreedLoop)
{
    dravo::LoopExchange exchange;
    std::atomic<bool> done { false };
    std::atomic<std::uint32_t> clock { 0 };

    std::thread audio ([&]
    {
        const dravo::Loop* source = nullptr;
        const dravo::Loop* arranged = nullptr;
        while (! done)
        {
            exchange.tryPickUp (source, arranged);
            if (arranged != nullptr)
            {
                EXPECT_GT (arranged->getReferenceCount(), 0); // ASan flags a freed read
            }
            std::this_thread::yield();
        }
    });

    for (int i = 0; i < 2000; ++i)
    {
        exchange.publishArranged (new dravo::Loop(), clock += 3);
        exchange.releaseRetired (clock);
    }

    done = true;
    audio.join();
}
