/*
 * Checks the two lookups by lens number, colour and glyph type, and the outline drawn for each
 * glyph type. The first test runs valid, too large and negative lens numbers through both lookups.
 * The second draws each tabled type at three sizes and compares the path's bounds with extents
 * scaled up from a 24-unit design box.
 */
#include "ui/panels/LensGlyph.h"

#include "ui/frame/Theme.h"

#include <gtest/gtest.h>

namespace
{
using namespace dravo;
} // namespace

TEST (LensGlyph, ColoursAndGlyphTypesByLens)
{
    struct Case
    {
        int lens;
        juce::uint32 colour;
        int glyphType;
    };

    // A lens's glyph type is its number plus one, because type 0 belongs to BLOOM: lens 2 gives 3.
    // Numbers past 5 are read as 5, so lens 9 gives 6.
    const Case cases[] {
        { 0, 0xffff7a7a, 1 }, { 1, 0xffff9f5a, 2 }, { 2, 0xff6fa8ff, 3 }, { 3, 0xfff2c94c, 4 },
        { 4, 0xff5fd3b0, 5 }, { 5, 0xff9b87d8, 6 },
        { 6, 0xff9b87d8, 6 }, { 9, 0xff9b87d8, 6 }, { 1000, 0xff9b87d8, 6 },   // past the end: haze's
        { -1, theme::accent.getARGB(), 0 },                                    // BLOOM
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (lensColour (c.lens).getARGB(), c.colour) << "lens " << c.lens;
        EXPECT_EQ (lensGlyphType (c.lens), c.glyphType) << "lens " << c.lens;
    }
}

TEST (LensGlyph, EachTypeFillsItsShapeOfTheBoxAroundTheCentre)
{
    // Each glyph's extent in design units (a 24-unit box, y downwards), control points
    // included, as the path's bounds report it.
    struct Case
    {
        int type;
        juce::Rectangle<float> extent;
        bool symmetric;
    };

    const Case cases[] {
        { bloomGlyph, { -9.5f, -9.5f, 19.0f, 19.0f }, true },
        { heatGlyph, { -5.0f, -9.0f, 10.0f, 16.0f }, false },
        { liftGlyph, { -5.5f, -7.0f, 11.0f, 14.0f }, true },
        { irisGlyph, { -8.0f, -8.0f, 16.0f, 16.0f }, true },
        { flickerGlyph, { -9.0f, -6.0f, 18.0f, 12.0f }, true },
        { trailsGlyph, { -9.6f, -3.5f, 17.1f, 7.0f }, false },
        { hazeGlyph, { -8.0f, -6.0f, 16.0f, 13.0f }, false },
    };

    const juce::Point<float> centre (40.0f, 30.0f);

    for (const auto& c : cases)
    {
        for (auto size : { 24.0f, 22.8f, 48.0f })
        {
            const auto s = size / 24.0f;
            const auto bounds = lensGlyph (c.type, centre, size).getBounds();
            // Design units scale by size / 24 about the centre. The heat glyph at size 48 has s =
            // 2, so its left edge is 40 - 10 = 30 and its top 30 - 18 = 12.
            const juce::Rectangle<float> expected (centre.x + c.extent.getX() * s, centre.y + c.extent.getY() * s,
                                                   c.extent.getWidth() * s, c.extent.getHeight() * s);

            EXPECT_NEAR (bounds.getX(), expected.getX(), 0.02f) << "type " << c.type << " size " << size;
            EXPECT_NEAR (bounds.getY(), expected.getY(), 0.02f) << "type " << c.type << " size " << size;
            EXPECT_NEAR (bounds.getRight(), expected.getRight(), 0.02f) << "type " << c.type << " size " << size;
            EXPECT_NEAR (bounds.getBottom(), expected.getBottom(), 0.02f) << "type " << c.type << " size " << size;
            EXPECT_TRUE (juce::Rectangle<float> (centre.x - size / 2.0f, centre.y - size / 2.0f, size, size)
                             .contains (bounds)) << "type " << c.type;

            if (c.symmetric)
            {
                EXPECT_LT (bounds.getCentre().getDistanceFrom (centre), 0.02f) << "type " << c.type;
            }
        }
    }

    // The flicker is one polyline to stroke.
    const auto flicker = lensGlyph (flickerGlyph, centre, 24.0f);
    // The iterator takes one step per straight segment and splits a curve into several, so a curve
    // or an added closing line would raise the count above six.
    juce::PathFlatteningIterator it (flicker);
    int points = 0;
    while (it.next())
        ++points;
    EXPECT_EQ (points, 6) << "seven corners, six segments";

    // Unlike a lens number, an unknown glyph type is not clamped: the path stays empty.
    for (auto type : { -1, 7, 100 })
        EXPECT_TRUE (lensGlyph (type, centre, 24.0f).isEmpty()) << "type " << type;
}
