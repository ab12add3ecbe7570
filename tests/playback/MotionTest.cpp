#include "playback/Motion.h"

#include <gtest/gtest.h>

using namespace dravo;

TEST (Motion, ShapesAtKnownPhases)
{
    // Rate 4 ("1 bar") is 4 beats; rate 2 ("1/4") one beat.
    struct Case { float base; int shape, rate; float depth; double beat; float expected; };
    const Case cases[] = {
        { 1.5f, 0, 4, 1.0f, 2.0, 1.5f },     // Off: the base, unclamped
        { -0.2f, 3, 4, 0.0f, 2.0, -0.2f },   // depth 0: the base, unclamped
        { 0.5f, 1, 4, 1.0f, 0.0, 0.0f },     // Sin starts at its minimum
        { 0.5f, 1, 4, 1.0f, 2.0, 1.0f },     // ... and peaks half way
        { 0.5f, 4, 4, 1.0f, 8.0, 1.0f },     // a whole number of periods is phase 0: Fall at 1
        { 0.5f, 2, 4, 1.0f, 1.0, 0.5f },     // Tri at a quarter
        { 0.5f, 3, 2, 1.0f, 0.25, 0.25f },   // Rise
        { 0.5f, 5, 4, 1.0f, 1.0, 1.0f },     // Sqr high half
        { 0.5f, 5, 4, 1.0f, 3.0, 0.0f },     // Sqr low half
        { 0.8f, 5, 4, 1.0f, 1.0, 1.0f },     // clamped high half
        { 0.8f, 5, 4, 1.0f, 3.0, 0.3f },
        { 0.5f, 6, 4, 1.0f, 2.0, 0.5f + (2.0f / 3.0f - 0.5f) }, // St+ third step
        { 0.5f, 7, 4, 1.0f, 3.5, 0.0f },     // St- last step
        { 0.5f, 8, 4, 1.0f, 1.0, 1.0f },     // Zig peak at a quarter
        { 0.5f, 8, 4, 1.0f, 1.5, 0.5f + (0.65f - 0.5f) }, // half way from 1 to 0.3
        { 0.5f, 3, 4, 1.0f, -1.0, 0.75f },   // negative positions wrap forwards
        { 0.5f, 3, 99, 1.0f, 32.0, 0.5f },   // rate clamped to 16 bars: phase 0.5
        { 0.5f, 3, -5, 1.0f, 0.125, 0.5f },  // rate clamped to 1/16: phase 0.5
        { 0.5f, 10, 4, 1.0f, 1.0, 0.5f },    // unknown shape: no modulation
        { 0.3f, 3, 4, 0.5f, 3.0, 0.3f + 0.25f * 0.5f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (applyMotion (c.base, c.shape, c.rate, c.depth, c.beat), c.expected, 1e-5f)
            << "shape " << c.shape << " rate " << c.rate << " beat " << c.beat;
}

TEST (Motion, RandomShapeRepeatsForTheSamePosition)
{
    // Raw values v for (eighth, cycle) at "1 bar": each eighth is half a beat.
    struct Case { double beat; float v; };
    const Case cases[] = {
        { 0.0, 0.0f },
        { 0.5, 0.39128434658050537f },
        { 3.6, 0.7466534972190857f },
        { 4.0, 0.2653019428253174f },
        { -4.0, 0.7052311301231384f },
        { 9.5, 0.4013440012931824f },
        { -9.4, 0.4273236393928528f },
    };

    for (const auto& c : cases)
    {
        EXPECT_FLOAT_EQ (motionShapeValue (9, 4, c.beat), c.v) << c.beat;
        EXPECT_FLOAT_EQ (applyMotion (0.5f, 9, 4, 1.0f, c.beat), c.v) << c.beat;
    }

    // Constant within each half beat, and the same sequence again for the same positions.
    for (double beat = 0.0; beat < 16.0; beat += 0.5)
        EXPECT_EQ (motionShapeValue (9, 4, beat + 0.01), motionShapeValue (9, 4, beat + 0.49));

    EXPECT_NE (motionShapeValue (9, 4, 0.75), motionShapeValue (9, 4, 1.25));
}

TEST (Motion, ChunkStepMovesOnlyLensesThatAreOn)
{
    MotionSettings m;
    LensChain::Settings s;
    float bloom = 0.0f;
    s.heatAmt = 1e-4f;
    s.liftAmt = 0.6f;
    s.irisAmt = 0.0f;
    s.irisCut = -0.3f;

    m.heat = { 4, 4, 1.0f };  // Fall
    m.lift = { 1, 4, 1.0f };  // Sin
    m.iris = { 3, 4, 1.0f };
    m.trails = { 3, 4, 1.0f };
    m.bloom = { 3, 4, 1.0f };

    auto copy = s;
    applyMotionToLenses (copy, bloom, m, 3.9);
    EXPECT_EQ (copy.heatAmt, 1e-4f) << "an amount that is on never drops below 1e-4";
    EXPECT_NEAR (copy.liftAmt, applyMotion (0.6f, 1, 4, 1.0f, 3.9), 1e-7f);
    EXPECT_EQ (copy.trailsAmt, 0.0f);
    EXPECT_EQ (copy.irisCut, -0.3f) << "IRIS moves only while its amount is on";
    EXPECT_EQ (bloom, 0.0f);

    s.irisAmt = 0.5f;
    bloom = 0.4f;
    copy = s;
    applyMotionToLenses (copy, bloom, m, 3.0); // Rise at 0.75
    EXPECT_NEAR (copy.irisCut, 2.0f * (0.35f + 0.25f) - 1.0f, 1e-6f);
    EXPECT_EQ (copy.irisAmt, 0.5f);
    EXPECT_NEAR (bloom, 0.65f, 1e-6f);

    // No active target leaves the record untouched.
    MotionSettings none;
    copy = s;
    applyMotionToLenses (copy, bloom, none, 1.0);
    EXPECT_EQ (copy.liftAmt, s.liftAmt);
    EXPECT_EQ (copy.irisCut, s.irisCut);
}
