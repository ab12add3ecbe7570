#include "core/BloomRunGate.h"
#include "core/LensLoopDelay.h"
#include "loop/Loop.h"

#include <gtest/gtest.h>

TEST (BloomRunGate, RingsOutForTwoSecondsThenStopsAndResetsOnItsNextUse)
{
    dravo::BloomRunGate gate;
    gate.prepare (48000.0);

    auto d = gate.next (true, 512);
    EXPECT_TRUE (d.run);
    EXPECT_TRUE (d.resetFirst);   // first use: from a clean state
    EXPECT_FALSE (gate.next (true, 512).resetFirst);

    // The amount is back at 0: 96000 samples of ring-out at 48 kHz.
    int ran = 0;
    for (int i = 0; i < 400; ++i)
        if (gate.next (false, 512).run)
            ran += 512;
    EXPECT_EQ (ran, 95744);       // the last chunk that starts within the two seconds
    EXPECT_FALSE (gate.isPrimed());

    d = gate.next (true, 7);
    EXPECT_TRUE (d.run);
    EXPECT_TRUE (d.resetFirst);

    // Coming back within the ring-out continues without a reset.
    gate.next (false, 48000);
    d = gate.next (true, 512);
    EXPECT_TRUE (d.run);
    EXPECT_FALSE (d.resetFirst);

    // Never used: never runs.
    dravo::BloomRunGate idle;
    idle.prepare (48000.0);
    EXPECT_FALSE (idle.next (false, 512).run);
}

TEST (LensLoopDelay, TheLensesSeeANewLoopOnlyOnceItIsHeard)
{
    dravo::Loop::Ptr first = new dravo::Loop(), second = new dravo::Loop();
    dravo::LensLoopDelay delay;
    const int latency = 8192;

    EXPECT_EQ (delay.next (first.get(), latency, 512), nullptr);
    for (int block = 1; block < 16; ++block)
        EXPECT_EQ (delay.next (first.get(), latency, 512), nullptr) << block;
    EXPECT_EQ (delay.next (first.get(), latency, 512), first.get()); // 16 x 512 = 8192 samples later

    for (int block = 0; block < 16; ++block)
        EXPECT_EQ (delay.next (second.get(), latency, 512), first.get()) << block;
    EXPECT_EQ (delay.next (second.get(), latency, 512), second.get());

    // No latency: at once. Stopping (no candidate) is delayed the same way.
    EXPECT_EQ (delay.next (first.get(), 0, 64), first.get());
    EXPECT_EQ (delay.next (nullptr, 100, 64), first.get());
    EXPECT_EQ (delay.next (nullptr, 100, 64), first.get());
    EXPECT_EQ (delay.next (nullptr, 100, 64), nullptr);
}
