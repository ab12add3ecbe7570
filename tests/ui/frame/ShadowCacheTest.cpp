/*
 * Checks the shared cache of blurred shadow images along two routes: the theme's drawing calls,
 * which fill it as a side effect, and get(), which returns an image with the pixel position it
 * belongs at. Many expectations are entry counts, so the fixture empties the cache around its
 * tests, and within a test later counts build on earlier ones. The box blur is tested apart,
 * against averages worked out by hand.
 */
#include "ui/frame/BoxBlur.h"
#include "ui/frame/ShadowCache.h"
#include "ui/frame/ThemeDrawing.h"

#include "support/PixelProbe.h"

#include <gtest/gtest.h>

namespace
{
using namespace dravo;

// The ends are rounded by half the height. The outline must match the one drawChip casts its
// shadow from, or the first test would count two images.
juce::Path chipShape (juce::Rectangle<float> area)
{
    juce::Path p;
    p.addRoundedRectangle (area, area.getHeight() * 0.5f);
    return p;
}

/** Each test starts from an empty program-wide cache and leaves it empty. */
struct ShadowCacheTest : ::testing::Test
{
    ShadowCacheTest() { cache().clear(); }
    ~ShadowCacheTest() override { cache().clear(); }

    static ShadowCache& cache() { return ShadowCache::shared(); }
};
} // namespace

TEST_F (ShadowCacheTest, AShapeMovedOrDrawnAtAnotherAlphaSharesOneImage)
{
    auto image = test::paintedImage (200, 100, juce::Colours::white, [] (juce::Graphics& g)
    {
        theme::drawChip (g, { 10.0f, 10.0f, 60.0f, 20.0f }, theme::chipPlain);
        theme::drawChip (g, { 90.0f, 47.0f, 60.0f, 20.0f }, theme::chipActive);
        // The count of one shows that position, alpha and offset do not tell images apart. It also
        // ties the chips to this RGB and radius 4, so a change to their shadow must be repeated
        // here.
        theme::drawShadow (g, chipShape ({ 10.0f, 60.0f, 60.0f, 20.0f }), juce::Colour (0x99281e50), 4, { 0, 2 });
    });
    EXPECT_EQ (cache().size(), 1u) << "three chips, one shadow image";

    // Another shape, radius or colour is another image.
    juce::Graphics g (image);
    theme::drawShadow (g, chipShape ({ 10.0f, 10.0f, 61.0f, 20.0f }), juce::Colour (0x33281e50), 4, {});
    theme::drawShadow (g, chipShape ({ 10.0f, 10.0f, 60.0f, 20.0f }), juce::Colour (0x33281e50), 5, {});
    theme::drawShadow (g, chipShape ({ 10.0f, 10.0f, 60.0f, 20.0f }), juce::Colour (0x33ff0000), 4, {});
    EXPECT_EQ (cache().size(), 4u);

    // The cached image is used where the shape now stands, moved by the offset.
    const auto a = cache().get (chipShape ({ 10.0f, 10.0f, 60.0f, 20.0f }), juce::Colours::black, 4);
    const auto b = cache().get (chipShape ({ 110.0f, 30.0f, 60.0f, 20.0f }), juce::Colours::black, 4);
    EXPECT_EQ (a.image, b.image);
    // The image reaches radius + 1 pixels past the shape: 10 - (4 + 1) = 5, and for the second 110
    // - 5 = 105 and 30 - 5 = 25.
    EXPECT_EQ (a.origin, juce::Point<int> (5, 5));
    EXPECT_EQ (b.origin, juce::Point<int> (105, 25));
}

TEST_F (ShadowCacheTest, SizesAndNothingToDraw)
{
    juce::Path point;
    point.startNewSubPath (5.0f, 5.0f);
    point.lineTo (5.0f, 5.0f);
    ASSERT_TRUE (point.getBounds().getSmallestIntegerContainer().isEmpty());

    const auto dot = cache().get (point, juce::Colours::black, 1);
    ASSERT_TRUE (dot.image.isValid()) << "a 0 x 0 shape at radius 1 still has a 4 x 4 image";
    EXPECT_EQ (dot.image.getBounds(), juce::Rectangle<int> (0, 0, 4, 4));
    EXPECT_EQ (dot.origin, juce::Point<int> (3, 3));

    EXPECT_FALSE (cache().get (point, juce::Colours::black, 0).image.isValid());
    EXPECT_EQ (cache().size(), 1u);

    // Radius 0 and alpha 0 draw nothing and cache nothing.
    const auto image = test::paintedImage (40, 40, juce::Colours::white, [] (juce::Graphics& g)
    {
        juce::Path square;
        square.addRectangle (10.0f, 10.0f, 20.0f, 20.0f);
        theme::drawShadow (g, square, juce::Colours::black, 0, {});
        theme::drawShadow (g, square, juce::Colours::transparentBlack, 6, {});
    });
    EXPECT_EQ (test::countPixelsNear (image, image.getBounds(), juce::Colours::white, 0), 40 * 40);
    EXPECT_EQ (cache().size(), 1u);
}

TEST_F (ShadowCacheTest, AFullCacheIsEmptiedBeforeTheNextNewShadow)
{
    juce::Path square;
    square.addRectangle (0.0f, 0.0f, 2.0f, 2.0f);
    const auto colour = [] (int i) { return juce::Colour ((juce::uint32) (0xff000000 | (juce::uint32) i)); };

    for (int i = 0; i < (int) ShadowCache::maxEntries + 1; ++i)
        cache().get (square, colour (i), 1);

    // The limit is tested before an insertion, so the cache can hold one entry more than
    // maxEntries; the next new shadow finds it over the limit.
    ASSERT_EQ (cache().size(), ShadowCache::maxEntries + 1);
    const auto kept = cache().get (square, colour (7), 1).image;   // a hit adds nothing
    EXPECT_EQ (cache().size(), ShadowCache::maxEntries + 1);

    // This must be a colour the loop did not make, or it would be a hit and empty nothing.
    cache().get (square, colour (100000), 1);
    EXPECT_EQ (cache().size(), 1u);
    EXPECT_TRUE (kept.isValid()) << "a caller's image outlives the emptying";

    // Rebuilt on demand, the same.
    const auto rebuilt = cache().get (square, colour (7), 1).image;
    // kept still holds the old pixels, so a rebuilt image cannot have the same storage, which is
    // what the comparison looks at.
    EXPECT_NE (rebuilt, kept);
    for (int y = 0; y < kept.getHeight(); ++y)
        for (int x = 0; x < kept.getWidth(); ++x)
            EXPECT_EQ (rebuilt.getPixelAt (x, y).getARGB(), kept.getPixelAt (x, y).getARGB());
}

TEST_F (ShadowCacheTest, TheShadowIsTheBlurredShapeInTheColourAtTheColoursAlpha)
{
    juce::Path square;
    square.addRectangle (20.0f, 20.0f, 40.0f, 40.0f);
    const juce::Colour colour (0x80204080);
    // Moved by the offset, the square covers x 20 to 60 and y 23 to 63, which puts (40, 43) at its
    // centre.
    const auto image = test::paintedImage (80, 80, juce::Colours::white, [&] (juce::Graphics& g)
    {
        theme::drawShadow (g, square, colour, 6, { 0, 3 });
    });

    // Deep inside: the colour at its alpha over white; far outside: untouched; the edge falls off.
    EXPECT_TRUE (test::nearColour (image.getPixelAt (40, 43), juce::Colours::white.overlaidWith (colour), 2));
    EXPECT_EQ (image.getPixelAt (5, 5), juce::Colours::white);
    EXPECT_EQ (image.getPixelAt (40, 10), juce::Colours::white) << "above, the offset moved it down";
    // Column 20 is the first inside the left edge, where the blur mixes in empty pixels; column 30
    // is ten further in, past the reach of radius 6.
    const auto edge = image.getPixelAt (20, 43), inside = image.getPixelAt (30, 43);
    EXPECT_GT (edge.getBrightness(), inside.getBrightness());
    EXPECT_LT (edge.getBrightness(), 1.0f);
}

TEST (BoxBlur, AveragesOverTheBoxAndZeroOutside)
{
    juce::Image image (juce::Image::SingleChannel, 9, 9, true);
    // 225 divides by 9 without a remainder, so rounding plays no part here.
    image.setPixelAt (4, 4, juce::Colour::fromRGBA (0, 0, 0, 225));
    boxBlurSingleChannel (image, 1);

    // 225 spread over a 3 x 3 box: 25 each, nothing beyond.
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x)
            EXPECT_EQ (image.getPixelAt (x, y).getAlpha(), (std::abs (x - 4) <= 1 && std::abs (y - 4) <= 1) ? 25 : 0)
                << x << ", " << y;

    // A full image keeps its middle and loses at the edges, where outside counts as 0.
    juce::Image full (juce::Image::SingleChannel, 8, 8, true);
    full.clear (full.getBounds(), juce::Colours::white);
    boxBlurSingleChannel (full, 2);
    EXPECT_EQ (full.getPixelAt (4, 4).getAlpha(), 255);
    EXPECT_EQ (full.getPixelAt (0, 4).getAlpha(), 153);   // 3 of 5 columns inside
    // 153 * 3 / 5 is 91.8, so the result is rounded, not cut off.
    EXPECT_EQ (full.getPixelAt (0, 0).getAlpha(), 92);    // 3/5 of 153
}
