/*
 * Checks the geometry that moves a point over the effect pad and turns its position into effect
 * amounts. Shape curves give the movement, fieldPoint scales, turns and limits it around a base
 * point, and the ring functions place the active effects and weight them by their distance from
 * the point. applyFieldWeights joins these steps and changes the Settings and the bloom amount it
 * is given, so the tests hand it copies.
 */
#include "playback/FxField.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace dravo;

namespace
{
void expectPoint (juce::Point<float> p, float x, float y, const char* what)
{
    EXPECT_NEAR (p.x, x, 1e-4f) << what;
    EXPECT_NEAR (p.y, y, 1e-4f) << what;
}
} // namespace

TEST (FxField, ShapePointsAtKnownPhases)
{
    struct Case { int shape; double cycles; float x, y; const char* what; };
    // The cycle count wraps to its fraction, so -0.75 equals 0.25 and the spiral's 2.5 equals 0.5,
    // where its radius is 0.5. The square spends a quarter cycle per side from the top left
    // corner, so 0.375 is half way down the right side. The triangle's corner is expected at 0.87,
    // which the tolerance tells apart from 0.866.
    const Case cases[] = {
        { 0, 0.0, 1.0f, 0.0f, "circle" },
        { 0, 0.25, 0.0f, 1.0f, "circle a quarter on (y down: clockwise)" },
        { 42, 0.0, 1.0f, 0.0f, "unknown shapes draw a circle" },
        { 1, 0.25, 1.0f, 0.0f, "figure 8" },
        { 2, 0.0, -1.0f, -1.0f, "square corner" },
        { 2, 0.375, 1.0f, 0.0f, "square right side" },
        { 3, 0.0, 0.0f, -1.0f, "triangle top" },
        { 3, 1.0 / 3.0, 0.87f, 0.5f, "triangle second corner" },
        { 4, 0.25, 1.0f, 0.0f, "line" },
        { 5, 0.0, 1.0f, 0.0f, "star" },
        { 6, 0.0, 1.0f, 0.0f, "rose" },
        { 7, 0.0, 0.0f, -5.0f / 17.0f, "heart" },
        { 8, 0.0, 0.0f, 0.0f, "spiral starts at the centre" },
        { 8, 2.5, 0.5f * -1.0f, 0.0f, "spiral half way" },
        { 0, -0.75, 0.0f, 1.0f, "negative cycles wrap" },
    };

    for (const auto& c : cases)
        expectPoint (fieldShapePoint (c.shape, c.cycles), c.x, c.y, c.what);

    // The spiral's radius grows with the wrapped cycle, so it is read just before the wrap; at 1.0
    // it would be back at the centre.
    EXPECT_NEAR (fieldShapePoint (8, 0.999).getDistanceFromOrigin(), 1.0f, 0.002f);
}

TEST (FxField, RingPlacesEntriesClockwiseFromTheTop)
{
    // The ring has its centre at 0.5 and a radius of 0.36, hence 0.14 at the top and 0.86 at the
    // bottom. Entries are 1 / count of a turn apart.
    expectPoint (fieldLensPoint (0, 1), 0.5f, 0.14f, "single entry");
    expectPoint (fieldLensPoint (0, 7), 0.5f, 0.14f, "first of seven");
    expectPoint (fieldLensPoint (1, 2), 0.5f, 0.86f, "second of two");
    expectPoint (fieldLensPoint (1, 4), 0.86f, 0.5f, "second of four");
}

TEST (FxField, WeightsFavourTheNearestEntry)
{
    float w[7] {};

    fieldLensWeights ({ 0.9f, 0.9f }, 1, 1.0f, w);
    EXPECT_FLOAT_EQ (w[0], 1.0f);

    fieldLensWeights (fieldLensPoint (0, 2), 2, 1.0f, w);
    EXPECT_FLOAT_EQ (w[0], 1.0f);
    // The two entries lie 0.72 apart, and the weight falls as exp (-(0.72 / 0.3)^2) = exp (-5.76),
    // about 0.003.
    EXPECT_NEAR (w[1], std::exp (-5.76f), 1e-6f);

    fieldLensWeights (fieldLensPoint (3, 7), 7, 0.0f, w);
    for (auto v : w)
        EXPECT_EQ (v, 1.0f);

    // At depth 0.5 half of each amount is out of the weights' reach, so even the farthest entry
    // keeps at least 0.5.
    fieldLensWeights (fieldLensPoint (3, 7), 7, 0.5f, w);
    EXPECT_FLOAT_EQ (w[3], 1.0f);
    for (auto v : w)
        EXPECT_GE (v, 0.5f);

    // One element longer than the ring can be, so a count of 12 that was not limited to seven
    // would overwrite the last 9.
    float untouched[8] = { 9, 9, 9, 9, 9, 9, 9, 9 };
    fieldLensWeights ({ 0.5f, 0.5f }, -3, 1.0f, untouched);
    fieldLensWeights ({ 0.5f, 0.5f }, 12, 1.0f, untouched);
    EXPECT_EQ (untouched[7], 9.0f) << "at most seven entries";
}

TEST (FxField, MovingPointStaysOnThePad)
{
    expectPoint (fieldPoint ({ 1.2f, -0.1f }, 0, 0.5f, 0.0f, 3.0, 0.0), 1.2f, -0.1f, "rate Off: base as it is");
    expectPoint (fieldPoint ({ 1.2f, -0.1f }, 0, 0.0f, 0.0f, 3.0, 4.0), 1.2f, -0.1f, "size 0: base as it is");
    // At size 1 the circle reaches 0.45 from its base. A quarter turn moves its start from the
    // right to the bottom, so y is 0.5 + 0.45.
    expectPoint (fieldPoint ({ 0.5f, 0.5f }, 0, 1.0f, 0.25f, 0.0, 4.0), 0.5f, 0.95f, "circle turned a quarter");

    // A base near the corner with full size would leave the pad on its own, so this exercises the
    // limits 0.03 and 0.97, at negative beats too.
    for (int shape = 0; shape < 9; ++shape)
        for (double beat = -8.0; beat < 8.0; beat += 0.37)
        {
            const auto p = fieldPoint ({ 0.9f, 0.1f }, shape, 1.0f, 0.3f, beat, 2.0);
            ASSERT_GE (p.x, 0.03f);
            ASSERT_LE (p.x, 0.97f);
            ASSERT_GE (p.y, 0.03f);
            ASSERT_LE (p.y, 0.97f);
        }

    EXPECT_EQ (fieldRateBeats (-1), 0.0);
    EXPECT_EQ (fieldRateBeats (0), 0.0);
    EXPECT_EQ (fieldRateBeats (3), 4.0);
    EXPECT_EQ (fieldRateBeats (7), 64.0);
    EXPECT_EQ (fieldRateBeats (99), 64.0);
}

TEST (FxField, ChunkStepWeightsTheRingInTheUsersOrder)
{
    LensChain::Settings s;
    s.order = { 5, 2, 0, 1, 3, 4 };
    s.hazeAmt = 0.8f;
    s.heatAmt = 0.5f;
    s.irisAmt = 0.0f;
    s.trailsAmt = 1.0f;
    float bloom = 0.6f;

    std::array<int, maxFieldEntries> entries {};
    // Bloom comes first, then the lenses in the user's order without those whose amount is 0: iris
    // (2), lift (1) and flicker (3) drop out, leaving 5, 0 and 4.
    ASSERT_EQ (fieldRingEntries (bloom, s, entries), 4);
    EXPECT_EQ (entries[0], fieldBloomEntry);
    EXPECT_EQ (entries[1], 5);
    EXPECT_EQ (entries[2], 0);
    EXPECT_EQ (entries[3], 4);

    // The point on HAZE's place (entry 1 of 4): haze keeps all, the others lose.
    auto copy = s;
    auto bloomCopy = bloom;
    // Bloom and heat are the neighbours of entry 1, each about 0.51 away. Their weight is exp
    // (-2.88), about 0.056, and so below the 0.1 tested.
    EXPECT_EQ (applyFieldWeights (copy, bloomCopy, fieldLensPoint (1, 4), 1.0f), 4);
    EXPECT_EQ (copy.hazeAmt, 0.8f);
    EXPECT_LT (copy.heatAmt, 0.5f * 0.1f);
    EXPECT_LT (bloomCopy, 0.6f * 0.1f);
    EXPECT_EQ (copy.irisAmt, 0.0f);
    EXPECT_EQ (copy.liftAmt, 0.0f);

    // Depth 0 changes nothing; a single effect always keeps its amount.
    copy = s;
    bloomCopy = bloom;
    applyFieldWeights (copy, bloomCopy, { 0.1f, 0.9f }, 0.0f);
    EXPECT_EQ (copy.heatAmt, 0.5f);
    EXPECT_EQ (bloomCopy, 0.6f);

    LensChain::Settings one;
    one.liftAmt = 0.3f;
    float noBloom = 0.0f;
    // Weights are relative to the nearest entry, so a lone effect keeps its amount even with the
    // point in a far corner.
    EXPECT_EQ (applyFieldWeights (one, noBloom, { 0.97f, 0.97f }, 1.0f), 1);
    EXPECT_EQ (one.liftAmt, 0.3f);

    // Seven effects fill the ring; a repeated lens in a damaged order counts once.
    LensChain::Settings all;
    all.heatAmt = all.liftAmt = all.irisAmt = all.flickerAmt = all.trailsAmt = all.hazeAmt = 1.0f;
    all.order = { 5, 5, 5, 5, 5, 5 };
    EXPECT_EQ (fieldRingEntries (1.0f, all, entries), 2);
    all.order = { 0, 1, 2, 3, 4, 5 };
    EXPECT_EQ (fieldRingEntries (1.0f, all, entries), 7);
}
