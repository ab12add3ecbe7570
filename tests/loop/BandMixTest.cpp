/*
 * Checks how band layers are put back together into one loop, with a level and a shift in samples
 * for each layer. mixBands adds up the scaled layers and wraps the shifted samples round the
 * loop's end, and bandShiftSamples turns a shift in sixteenths into the samples it expects. The
 * tests use layers whose values show where each sample came from, so levels and shifts can be
 * compared exactly. Only the round trip through splitByFrequency needs a tolerance.
 */
#include "loop/BandFrames.h"
#include "loop/BandMix.h"
#include "loop/FrequencySplit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using namespace dravo;

/** A layer whose sample t is base + t in every channel, so where a sample landed shows. */
juce::AudioBuffer<float> ramp (int channels, int length, float base)
{
    juce::AudioBuffer<float> b (channels, length);

    // The extra 0.5 per channel makes the channels differ, so a mix-up between left and right
    // shows as well.
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            b.setSample (ch, i, base + (float) i + 0.5f * (float) ch);

    return b;
}
} // namespace

TEST (BandMixTest, LevelsOneAndNoShiftsGiveTheUnsplitLoop)
{
    juce::AudioBuffer<float> audio (2, 9000);
    juce::Random random (2);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (ch, i, random.nextFloat() - 0.5f);

    const auto layers = splitByFrequency (audio, 48000.0, 6).layers;

    // An empty list of levels must act like a level of 1 for every layer.
    for (const auto& levels : { std::vector<float> (6, 1.0f), std::vector<float> {} })
    {
        const auto mixed = mixBands (layers, levels, std::vector<int> (6, 0));
        ASSERT_EQ (mixed.getNumChannels(), 2);
        ASSERT_EQ (mixed.getNumSamples(), 9000);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 9000; ++i)
                ASSERT_NEAR (mixed.getSample (ch, i), audio.getSample (ch, i), 1e-5f) << levels.size();
    }
}

TEST (BandMixTest, ShiftsMoveALayerInWholeSixteenthsAndWrap)
{
    // Four beats of 1600 samples: a sixteenth is 100 samples.
    constexpr int length = 1600;
    // Four beats hold 16 sixteenths, so one is 1600 / 16 = 100 samples. A shift to the left keeps
    // its minus sign and is wrapped only in the mix.
    const auto sixteenth = bandShiftSamples (1, length, 4.0);
    ASSERT_EQ (sixteenth, 100);
    const auto early = bandShiftSamples (-1, length, 4.0);
    ASSERT_EQ (early, -100);

    // expectedShift is the same move brought into 0 .. length - 1: -100 becomes 1500, and 3 * 1600
    // + 7 becomes 7. The smallest int becomes 1152; it has no positive counterpart, so code that
    // negates it would overflow.
    struct Case { int shift; int expectedShift; };
    const Case cases[] = {
        { early, length - 100 },
        { sixteenth, 100 },
        { 3 * length + 7, 7 },
        { -5 * length, 0 },
        { std::numeric_limits<int>::min(), wrapIndex (std::numeric_limits<int>::min(), length) },
    };

    const BandLayers layers { ramp (2, length, 0.0f) };

    for (const auto& c : cases)
    {
        const auto mixed = mixBands (layers, { 1.0f }, { c.shift });

        // Sample t sounds at t + shift: a layer moved a sixteenth early plays its first
        // sixteenth at the loop's end.
        for (int ch = 0; ch < 2; ++ch)
            for (int t = 0; t < length; ++t)
                ASSERT_EQ (mixed.getSample (ch, (t + c.expectedShift) % length), layers[0].getSample (ch, t)) << c.shift;
    }

    // With the layer 100 samples early, the loop opens on sample 100 and sample 0 lands at 1500.
    const auto wrapped = mixBands (layers, {}, { early });
    EXPECT_EQ (wrapped.getSample (0, 0), 100.0f);
    EXPECT_EQ (wrapped.getSample (0, length - 100), 0.0f);
}

TEST (BandMixTest, LevelsScaleAndLayersBelowZeroAreLeftOut)
{
    // The first samples are 1, 100 and 1000, so the sum at 0 tells which layers were heard and how
    // loud. A negative, NaN or infinite level silences its own layer and leaves the others alone.
    const BandLayers layers { ramp (1, 10, 1.0f), ramp (1, 10, 100.0f), ramp (1, 10, 1000.0f) };

    struct Case { std::vector<float> levels; float expectedAtZero; };
    const Case cases[] = {
        { { 1.0f, 1.0f, 1.0f }, 1101.0f },
        { { 0.0f, 1.0f, 1.0f }, 1100.0f },
        { { 0.5f, 0.0f, 0.0f }, 0.5f },
        { { -1.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f }, 1000.0f },
        { { std::numeric_limits<float>::infinity(), 0.0f, 0.0f }, 0.0f },
        { { 0.0f }, 1100.0f },   // missing levels count as 1
    };

    for (const auto& c : cases)
    {
        const auto mixed = mixBands (layers, c.levels, {});
        EXPECT_EQ (mixed.getSample (0, 0), c.expectedAtZero) << c.levels.size();
    }

    EXPECT_EQ (mixBands ({}, {}, {}).getNumSamples(), 0);
    // A layer without samples has no length to wrap a shift by, so the result must simply be
    // empty.
    EXPECT_EQ (mixBands ({ juce::AudioBuffer<float> (2, 0) }, {}, { 5 }).getNumSamples(), 0);
}

TEST (BandMixTest, ShiftsOfAnySizeStayInsideTheLoop)
{
    // Three beats of 1000 samples give 1000 / 12 = 83.33 per sixteenth. Two make 166.67 and round
    // to 167, so rounding comes after multiplying; doubling the rounded 83 would give 166.
    struct Case { int sixteenths, length; double beats; int expected; };
    const Case cases[] = {
        { 1, 1000, 3.0, 83 },                     // 83.3 samples, rounded
        { 2, 1000, 3.0, 167 },
        { 48, 1600, 4.0, 0 },                     // three whole loops
        { 1, 1000, 0.0, 0 },                      // beats at least 1e-9: far beyond, still inside
        { 1, 1000, std::numeric_limits<double>::quiet_NaN(), 0 },
        { 3, 0, 4.0, 0 },
    };

    for (const auto& c : cases)
    {
        const auto shift = bandShiftSamples (c.sixteenths, c.length, c.beats);
        // The result keeps its sign but is always shorter than the loop. std::max lets the empty
        // loop pass with a shift of 0.
        EXPECT_GT (shift, -std::max (1, c.length));
        EXPECT_LT (shift, std::max (1, c.length));
        EXPECT_EQ (shift, c.expected) << c.sixteenths << " at " << c.length << " samples, " << c.beats << " beats";
    }

    // Far more samples than an integer holds.
    const auto huge = bandShiftSamples (1'000'000, 2'880'000, 1.0e-12);
    EXPECT_GT (huge, -2'880'000);
    EXPECT_LT (huge, 2'880'000);
}
