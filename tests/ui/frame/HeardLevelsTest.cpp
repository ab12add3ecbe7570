/*
 * Feeds per-pitch-class energies to HeardLevels one update at a time and checks the smoothed
 * levels it returns. A level covers half the distance to a higher target per update but only a
 * tenth to a lower one, so expected values depend on how many updates came before.
 */
#include "ui/frame/HeardLevels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using dravo::HeardLevels;

HeardLevels::Levels oneClass (int pitchClass, float energy)
{
    HeardLevels::Levels e {};
    e[(size_t) pitchClass] = energy;
    return e;
}
} // namespace

TEST (HeardLevels, OneClassAtFullRisesFastWhileTheOthersFallSlowly)
{
    HeardLevels levels;
    auto warm = HeardLevels::Levels {};
    warm.fill (1.0f);

    // Each update halves the gap to 1, so after 40 the remainder is far below the tolerance.
    for (int i = 0; i < 40; ++i)
        levels.update (warm);

    ASSERT_NEAR (levels.get()[3], 1.0f, 1.0e-4f);

    HeardLevels fresh;

    for (auto expected : { 0.5f, 0.75f, 0.875f })
    {
        fresh.update (oneClass (7, 1.0f));
        EXPECT_FLOAT_EQ (fresh.get()[7], expected);
        EXPECT_EQ (fresh.get()[0], 0.0f);
    }

    // The others fall by a tenth of the way per tick.
    auto before = levels.get()[3];
    levels.update (oneClass (7, 1.0f));
    EXPECT_FLOAT_EQ (levels.get()[3], 0.9f * before);
    EXPECT_FLOAT_EQ (levels.get()[7], 1.0f);
}

TEST (HeardLevels, SilenceDecaysTenPercentPerTick)
{
    HeardLevels levels;
    levels.update (oneClass (2, 1.0f));
    auto level = levels.get()[2];
    ASSERT_EQ (level, 0.5f);

    for (int tick = 0; tick < 5; ++tick)
    {
        levels.update ({});
        level *= 0.9f;
        EXPECT_FLOAT_EQ (levels.get()[2], level) << tick;
    }
}

TEST (HeardLevels, LoudnessScalesEveryClassBetweenMinusSeventyAndMinusFortyDecibels)
{
    struct Case
    {
        float energy, target;
    };

    // -55 dB: half way; the quieter class by the root of its share.
    for (auto c : { Case { 1.0e-7f, 0.0f }, Case { 1.0e-4f, 1.0f }, Case { 1.0e-2f, 1.0f },
                    Case { 3.16227766e-6f, 0.5f } })
    {
        HeardLevels levels;
        auto e = oneClass (0, c.energy);
        // The louder class alone sets the loudness: were the energies summed, this extra quarter
        // would add about 1 dB and miss the tolerance below.
        e[5] = c.energy / 4.0f;
        levels.update (e);
        EXPECT_NEAR (levels.get()[0], 0.5f * c.target, 1.0e-4f) << c.energy;
        // A quarter of the energy gives a root of 0.5, halved again by the single rising update:
        // at -55 dB, 0.5 * 0.5 * 0.5 = 0.125.
        EXPECT_NEAR (levels.get()[5], 0.25f * c.target, 1.0e-4f) << c.energy;
    }
}

TEST (HeardLevels, EnergiesThatAreNotNumbersCountAsSilence)
{
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<float>::infinity();

    HeardLevels levels;
    auto e = oneClass (4, 1.0f);
    e[0] = nan;
    e[1] = inf;
    e[2] = -1.0f;
    levels.update (e);

    for (int k = 0; k < HeardLevels::numPitchClasses; ++k)
    {
        EXPECT_TRUE (std::isfinite (levels.get()[(size_t) k])) << k;
        // Class 4 still reaches 0.5, so the infinity must not count as the loudest class either.
        EXPECT_EQ (levels.get()[(size_t) k], k == 4 ? 0.5f : 0.0f) << k;
    }
}
