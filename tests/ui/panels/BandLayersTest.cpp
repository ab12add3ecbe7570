/*
 * Checks the functions behind a layer's bar: its colour, the count, level and shift read from a
 * processor's live values, the level a pointer position stands for, and the drawing itself. The
 * reading tests store numbers in a DravoProcessor and compare what the readers return,
 * out-of-range and non-finite ones included. The drawing tests paint one bar on a small white
 * image, then count, bound or sample its pixels.
 */
#include "ui/frame/Theme.h"
#include "ui/panels/BandLayers.h"

#include "support/PixelProbe.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using namespace dravo;

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

// Writes the very atomic the readers load, past the range checks of the tree, so that a test can
// plant NaN or 9.0. The id must exist, as the returned pointer is used at once.
void storeRaw (DravoProcessor& p, const juce::String& id, float v)
{
    p.getHostParameters().getRawParameterValue (id)->store (v);
}

/** A bar 200 x 10 at (10, 5) on white. */
const juce::Rectangle<float> barArea { 10.0f, 5.0f, 200.0f, 10.0f };

// The image leaves 10 px beside the bar and 5 px above and below it, so paint that strays outside
// would widen the measured bounds.
juce::Image barImage (int layer, float level, bool hot, bool on, bool inView)
{
    return test::paintedImage (220, 20, juce::Colours::white,
                               [&] (juce::Graphics& g) { drawLayerBar (g, barArea, layer, level, hot, on, inView); });
}

/** Pixels whose colour is neither white nor the grey of a track: the level's. */
bool coloured (juce::Colour c)
{
    // A track is a faint tint: 0x12221e33 over white gives about (239, 239, 241), a saturation
    // below 0.01, far under this limit.
    return c.getSaturation() > 0.15f;
}
} // namespace

//==============================================================================
TEST (BandLayers, ColoursByLayerClamped)
{
    const juce::uint32 expected[] { 0xffff7aa8, 0xffffb36b, 0xfff2c94c, 0xff5fd3b0,
                                    0xff7fb8ff, 0xffb79cff, 0xfff2a9c6, 0xff6fd3d3 };

    for (int layer = 0; layer < 8; ++layer)
        EXPECT_EQ (layerColour (layer).getARGB(), expected[layer]) << layer;

    // Layers past either end take the nearest end's colour and do not wrap: 8 gives the colour of
    // 7, not of 0.
    EXPECT_EQ (layerColour (-3), layerColour (0));
    EXPECT_EQ (layerColour (8), layerColour (7));
    EXPECT_EQ (layerColour (1000), layerColour (7));
}

TEST (BandLayers, CountLevelsAndShiftsReadClamped)
{
    DravoProcessor processor (true);

    for (auto [choice, layers] : { std::pair { 0.0f, 4 }, { 1.0f, 6 }, { 2.0f, 8 } })
    {
        // The parameter holds a choice index, not a count: index n means 4 + 2n layers.
        processor.setParameterById ("bandsCount", choice);
        EXPECT_EQ (layerCount (processor), layers) << choice;
    }

    // What a preset or state might leave in the live value.
    for (auto [raw, layers] : { std::pair { -1.0f, 4 }, { -7.5f, 4 }, { notANumber, 4 }, { 9.0f, 8 }, { 1.6f, 6 } })
    {
        storeRaw (processor, "bandsCount", raw);
        // The index loses its fraction instead of being rounded, so 1.6 reads as choice 1 and
        // gives 6 layers.
        EXPECT_EQ (layerCount (processor), layers) << raw;
    }

    // Layers count from 0 and parameter names from 1, so layer 2 below reads band3Level and layer
    // 4 reads band5Shift.
    EXPECT_EQ (layerLevelParam (0), ParamId::band1Level);
    EXPECT_EQ (layerShiftParam (7), ParamId::band8Shift);
    EXPECT_EQ (layerLevelParam (9), ParamId::band8Level) << "clamped";
    EXPECT_EQ (layerShiftParam (-3), ParamId::band1Shift) << "clamped";

    for (auto [raw, level] : { std::pair { 0.25f, 0.25f }, { notANumber, 0.0f }, { 1.7f, 1.0f }, { -0.2f, 0.0f },
                               { std::numeric_limits<float>::infinity(), 0.0f } })
    {
        storeRaw (processor, "band3Level", raw);
        // Infinity reads as 0 although 1.7 reads as 1: a non-finite value has to be caught before
        // the clamp.
        EXPECT_EQ (layerLevel (processor, 2), level) << raw;
    }

    for (auto [raw, shift] : { std::pair { 3.0f, 3 }, { 2.6f, 3 }, { -2.4f, -2 }, { 12.0f, 8 }, { -9.6f, -8 },
                               { notANumber, 0 }, { -std::numeric_limits<float>::infinity(), 0 } })
    {
        storeRaw (processor, "band5Shift", raw);
        // Shifts are rounded, unlike the count, and then limited: -9.6 becomes -10 and ends at -8.
        EXPECT_EQ (layerShift (processor, 4), shift) << raw;
    }
}

TEST (BandLayers, APointerSetsItsPlaceAlongTheBar)
{
    const juce::Rectangle<float> bar { 20.0f, 40.0f, 124.0f, 7.0f };

    // The level is the distance from the left edge over the width, (51 - 20) / 124 = 0.25, held
    // within 0 and 1.
    for (auto [x, level] : { std::pair { 20.0f, 0.0f }, { 51.0f, 0.25f }, { 144.0f, 1.0f }, { -300.0f, 0.0f },
                             { 900.0f, 1.0f } })
        EXPECT_FLOAT_EQ (levelAtPointer (bar, x), level) << x;

    // A bar with no width: any pointer right of its start is full.
    EXPECT_EQ (levelAtPointer (bar.withWidth (0.0f), 20.5f), 0.5f);
    // The width counts as at least 1 px in the division, so half a pixel gave 0.5 and 10 px clamp
    // to 1.
    EXPECT_EQ (levelAtPointer (bar.withWidth (0.0f), 30.0f), 1.0f);
}

//==============================================================================
TEST (BandLayers, TheBarShowsTheLevelAtLeastAsADot)
{
    const auto trackArea = barArea.toNearestInt();

    // Level 0 (and anything not above it): only the track, in the panel's wash or the card's ink.
    for (auto level : { 0.0f, -0.5f, notANumber })
    {
        const auto image = barImage (0, level, true, true, true);
        EXPECT_EQ (test::countPixels (image, image.getBounds(), coloured), 0) << level;
        EXPECT_TRUE (test::nearColour (image.getPixelAt (110, 10), juce::Colours::white.overlaidWith (theme::inkWash)));
    }

    const auto cardTrack = barImage (0, 0.0f, false, true, false);
    EXPECT_TRUE (test::nearColour (cardTrack.getPixelAt (110, 10),
                                   juce::Colours::white.overlaidWith (juce::Colour (0x12221e33))));

    // A level just above 0: a round dot as wide as the bar is high.
    const auto dot = barImage (1, 0.01f, false, true, true);
    // A level of 0.01 would be only 2 px of the 200, so the bar's height of 10 px sets the width
    // instead.
    const auto dotBounds = test::boundsOfPixels (dot, dot.getBounds(), coloured);
    EXPECT_EQ (dotBounds.getX(), 10);
    EXPECT_NEAR (dotBounds.getWidth(), 10, 1);
    EXPECT_EQ (dotBounds.getY(), trackArea.getY());
    EXPECT_TRUE (dot.getPixelAt (10, 5).getSaturation() < 0.15f) << "its corners are round";

    // Half: half the track; above 1 no more than the whole track.
    const auto half = barImage (2, 0.5f, false, true, true);
    EXPECT_NEAR (test::boundsOfPixels (half, half.getBounds(), coloured).getRight(), 110, 1);
    const auto over = barImage (2, 5.0f, false, true, true);
    EXPECT_EQ (test::boundsOfPixels (over, over.getBounds(), coloured), trackArea);
}

TEST (BandLayers, TheBarsStrengthFollowsOnAndHot)
{
    struct Case
    {
        bool hot, on;
        float alpha;
    };

    // Hot only matters while the bands are on; off, both cases draw at 0.4.
    for (auto c : { Case { true, true, 1.0f }, Case { false, true, 0.85f }, Case { true, false, 0.4f },
                    Case { false, false, 0.4f } })
    {
        for (auto inView : { true, false })
        {
            // Level 0.8 fills 160 px, up to x = 170, so the pixel sampled at x = 60 is well inside
            // the fill and away from its round ends.
            const auto image = barImage (3, 0.8f, c.hot, c.on, inView);
            const auto track = inView ? theme::inkWash : juce::Colour (0x12221e33);
            const auto expected = juce::Colours::white.overlaidWith (track).overlaidWith (
                layerColour (3).withAlpha ((juce::uint8) juce::roundToInt (c.alpha * 255.0f)));
            EXPECT_TRUE (test::nearColour (image.getPixelAt (60, 10), expected))
                << "hot " << c.hot << " on " << c.on << " inView " << inView << ": "
                << image.getPixelAt (60, 10).toString() << " against " << expected.toString();
        }
    }
}
