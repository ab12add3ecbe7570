/*
 * Pins down the arithmetic of LinearRamp: where a ramp lands, when a new target restarts it, and
 * that skip and fill agree with repeated next calls. The comparisons are mostly exact, so a
 * shortcut that rounds differently from stepping fails.
 */
#include "playback/LinearRamp.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <tuple>
#include <vector>

using dravo::LinearRamp;

TEST (LinearRamp, ReachesTheTargetExactlyAfterTheRampLength)
{
    LinearRamp r;
    r.setRampLength (3);
    r.setCurrentAndTarget (0.0f);
    r.setTarget (0.7f);

    EXPECT_TRUE (r.isRamping());
    r.next();
    r.next();
    EXPECT_EQ (r.next(), 0.7f); // the last step lands on the target, not near it
    EXPECT_FALSE (r.isRamping());
    EXPECT_EQ (r.next(), 0.7f);
}

TEST (LinearRamp, ZeroLengthJumpsAndNearlyEqualTargetsDoNotRestart)
{
    LinearRamp r;
    r.setRampLength (0);
    r.setTarget (0.25f);
    EXPECT_EQ (r.getCurrent(), 0.25f);
    EXPECT_FALSE (r.isRamping());

    // From 0.25 to 1 in 100 steps is 0.0075 a step, so 50 steps reach about 0.625.
    r.setRampLength (100);
    r.setTarget (1.0f);
    for (int i = 0; i < 50; ++i)
        r.next();

    const auto midway = r.getCurrent();
    r.setTarget (1.0f + FLT_EPSILON * 0.5f); // same target again: the ramp keeps its pace
    EXPECT_EQ (r.getStepsLeft(), 50);
    EXPECT_EQ (r.getCurrent(), midway);

    r.setTarget (0.0f); // a real change restarts over the full length from where it is
    EXPECT_EQ (r.getStepsLeft(), 100);
    // The new step is a hundredth of the way down to 0: about 0.625 - 0.00625 = 0.61875.
    EXPECT_NEAR (r.next(), midway - midway / 100.0f, 1e-6f);
}

TEST (LinearRamp, SkipMatchesStepping)
{
    LinearRamp a, b;
    for (auto* r : { &a, &b })
    {
        r->setRampLength (37);
        r->setCurrentAndTarget (-0.3f);
        r->setTarget (0.9f);
    }

    for (int i = 0; i < 20; ++i)
        a.next();

    b.skip (20);
    EXPECT_EQ (a.getCurrent(), b.getCurrent());
    // Only 17 of the 37 steps are left, so a longer skip must stop at the target and not run past
    // it.
    b.skip (1000);
    EXPECT_EQ (b.getCurrent(), 0.9f);
    EXPECT_FALSE (b.isRamping());
}

// Across the landing on the target, from a fresh ramp and from one half way, and at rest.
TEST (LinearRamp, FillGivesTheBitsOfStepping)
{
    // Each case is ramp length, steps skipped first, and samples filled. With 37, 30, 64 the fill
    // takes the last 7 steps and then holds the target for 57 samples; a count of 0 must change
    // nothing.
    for (const auto& [length, before, count] : { std::tuple { 37, 0, 64 }, std::tuple { 37, 20, 5 },
                                                std::tuple { 37, 30, 64 }, std::tuple { 1, 0, 3 },
                                                std::tuple { 0, 0, 4 }, std::tuple { 37, 0, 0 } })
    {
        LinearRamp a, b;

        for (auto* r : { &a, &b })
        {
            r->setRampLength (length);
            r->setCurrentAndTarget (-0.3f);
            r->setTarget (0.9f);
            r->skip (before);
        }

        // The extra last element holds 5, a value outside the ramp's range, to show a write past
        // count.
        std::vector<float> filled ((size_t) count + 1, 5.0f);
        b.fill (filled.data(), count);

        for (int i = 0; i < count; ++i)
            EXPECT_EQ (filled[(size_t) i], a.next()) << length << " " << before << " " << i;

        EXPECT_EQ (filled[(size_t) count], 5.0f);
        EXPECT_EQ (a.getCurrent(), b.getCurrent());
        EXPECT_EQ (a.getStepsLeft(), b.getStepsLeft());
        EXPECT_EQ (a.next(), b.next());
    }
}
