/*
 * Checks the theme's drawing helpers in three ways: computed geometry and colours against numbers
 * worked out by hand, single pixels of small painted images, and one composed picture against a
 * stored snapshot. Chip drawing also touches the program-wide shadow cache, whose entry count
 * tells whether a chip cast a shadow. Text widths are compared with the font's own measurements,
 * so they do not depend on fixed pixel values.
 */
#include "ui/frame/ShadowCache.h"
#include "ui/frame/ThemeDrawing.h"

#include "support/PixelProbe.h"
#include "support/Snapshot.h"

#include <gtest/gtest.h>

namespace
{
using namespace dravo;
} // namespace

TEST (ThemeDrawing, ColoursFromHsl)
{
    // The cases cover the corners of the formula: with saturation 0 the hue no longer counts and
    // lightness 0.25 gives 63.75, rounded to 0x40; lightness 1 is white even at full saturation;
    // alpha 0.5 gives 127.5, rounded up to 0x80.
    struct Case { float h, s, l, a; juce::uint32 argb; };
    for (auto c : { Case { 0.0f, 1.0f, 0.5f, 1.0f, 0xffff0000 }, Case { 1.0f / 3.0f, 1.0f, 0.5f, 1.0f, 0xff00ff00 },
                    Case { 2.0f / 3.0f, 1.0f, 0.5f, 0.5f, 0x800000ff }, Case { 0.5f, 0.0f, 0.25f, 1.0f, 0xff404040 },
                    Case { 0.0f, 1.0f, 1.0f, 1.0f, 0xffffffff }, Case { 0.75f, 1.0f, 0.5f, 1.0f, 0xff8000ff } })
        EXPECT_EQ (theme::colourFromHsl (c.h, c.s, c.l, c.a).getARGB(), c.argb) << c.h << " " << c.s << " " << c.l;

    // Twelve pitch classes share the hue circle, so class 4 has hue 4 / 12, the green of the
    // second case above.
    EXPECT_EQ (theme::pitchClassColour (4, 1.0f, 0.5f).getARGB(), 0xff00ff00u);
    EXPECT_EQ (theme::pitchClassColour (0, 1.0f, 0.5f).getARGB(), 0xffff0000u);
}

TEST (ThemeDrawing, PadlockShape)
{
    const auto open = theme::padlockShape ({ 0.0f, 0.0f, 12.0f, 14.0f }, false);
    EXPECT_NEAR (open.shackleCentre.x - open.body.getCentreX(), 1.953f, 1.0e-4f) << "the open shackle stands right";
    // A margin of 1.5 leaves 9 x 11 of the 12 x 14 area. The body takes the lower 55 percent of
    // it, from y = 6.45 to 12.5, and the shackle is centred on the body's top edge.
    EXPECT_EQ (open.body, juce::Rectangle<float> (1.5f, 1.5f + 0.45f * 11.0f, 9.0f, 11.0f * 0.55f));
    EXPECT_FLOAT_EQ (open.shackleCentre.y, open.body.getY());

    const auto locked = theme::padlockShape ({ 0.0f, 0.0f, 12.0f, 14.0f }, true);
    EXPECT_FLOAT_EQ (locked.shackleCentre.x, locked.body.getCentreX());

    // A tiny area gives an empty shape, not a negative one.
    const auto tiny = theme::padlockShape ({ 0.0f, 0.0f, 2.0f, 2.0f }, false);
    EXPECT_TRUE (tiny.body.isEmpty());
    // The margins alone take 3 from a width of 2. isEmpty() is also true for a negative width, so
    // the clamp to zero needs this second check.
    EXPECT_GE (tiny.body.getWidth(), 0.0f);
}

TEST (ThemeDrawing, ChipsAreRoundedByTheirHeight)
{
    // No fixture empties the cache here, and the sizes below are absolute.
    ShadowCache::shared().clear();

    // Selected: an ink pill of radius 10 on a 20 px high area; no shadow.
    const juce::Rectangle<float> area (20.0f, 10.0f, 80.0f, 20.0f);
    const auto selected = test::paintedImage (120, 40, juce::Colours::white, [&] (juce::Graphics& g)
    {
        theme::drawChip (g, area, theme::chipSelected);
    });
    EXPECT_EQ (test::boundsOfPixels (selected, selected.getBounds(), [] (juce::Colour c) { return c != juce::Colours::white; }),
               area.toNearestInt());
    EXPECT_EQ (selected.getPixelAt (60, 20), theme::ink);
    // The corner's circle is centred at (30, 20); this pixel's middle is about 12 away from it,
    // beyond the radius of 10.
    EXPECT_EQ (selected.getPixelAt (21, 11), juce::Colours::white) << "the corner is cut";
    EXPECT_EQ (selected.getPixelAt (30, 11), theme::ink) << "the straight edge starts one radius in";
    EXPECT_EQ (ShadowCache::shared().size(), 0u);

    // Plain and active: white, outlined, with the shadow below.
    const auto plain = test::paintedImage (120, 40, juce::Colours::white, [&] (juce::Graphics& g)
    {
        theme::drawChip (g, area, theme::chipPlain);
    });
    EXPECT_EQ (plain.getPixelAt (60, 20), juce::Colours::white);
    EXPECT_TRUE (test::nearColour (plain.getPixelAt (60, 10), theme::outline, 20)) << plain.getPixelAt (60, 10).toString();
    EXPECT_LT (plain.getPixelAt (60, 31).getBrightness(), 1.0f) << "shadow under the chip";
    // The selected chip left the count at 0, so this entry is the plain chip's.
    EXPECT_EQ (ShadowCache::shared().size(), 1u);
}

TEST (ThemeDrawing, WordmarkAndSpacedTextWidths)
{
    const auto face = theme::displayFont (20.0f);
    float width = 0.0f;
    test::paintedImage (200, 40, juce::Colours::white, [&] (juce::Graphics& g)
    {
        width = theme::drawWordmark (g, { 4.0f, 20.0f }, 20.0f);
    });
    // What stands beside the text takes 24 units at size 14 and grows with the size: about 34.3 at
    // size 20.
    EXPECT_FLOAT_EQ (width, 24.0f * 20.0f / 14.0f + face.getStringWidthFloat ("karvele"));

    // Spacing between the characters, not after the last one.
    const auto caption = theme::font (9.0f, theme::extraBold);
    // Three characters have two gaps, 2.16 in all. An empty text must not come out as minus one
    // gap.
    EXPECT_FLOAT_EQ (theme::spacedTextWidth (caption, "MIX", 0.12f), caption.getStringWidthFloat ("MIX") + 2.0f * 9.0f * 0.12f);
    EXPECT_FLOAT_EQ (theme::spacedTextWidth (caption, "", 0.12f), 0.0f);
    EXPECT_FLOAT_EQ (theme::spacedTextWidth (caption.withExtraKerningFactor (0.3f), "MIX", 0.12f),
                     theme::spacedTextWidth (caption, "MIX", 0.12f)) << "the font's own spacing does not count twice";
}

TEST (ThemeDrawing, SaveIcon)
{
    const auto icon = theme::saveIconPath ({ 50.0f, 40.0f });
    EXPECT_EQ (icon.getBounds(), juce::Rectangle<float> (44.0f, 34.0f, 12.0f, 12.0f));
    EXPECT_TRUE (icon.isEmpty() == false);
}

TEST (ThemeDrawing, SurfacesSnapshot)
{
    const auto image = test::paintedImage (360, 200, theme::paper, [] (juce::Graphics& g)
    {
        theme::drawPanel (g, { 12.0f, 12.0f, 336.0f, 176.0f }, 18.0f);

        theme::drawChip (g, { 28.0f, 28.0f, 70.0f, 22.0f }, theme::chipPlain);
        theme::drawChip (g, { 108.0f, 28.0f, 70.0f, 22.0f }, theme::chipActive);
        theme::drawChip (g, { 188.0f, 28.0f, 70.0f, 22.0f }, theme::chipSelected);
        theme::drawChip (g, { 268.0f, 28.0f, 60.0f, 22.0f }, theme::chipPlain, 6.0f);

        g.setColour (theme::ink);
        g.setFont (theme::font (11.0f, theme::bold));
        g.drawText ("PLAIN", juce::Rectangle<float> (28.0f, 28.0f, 70.0f, 22.0f), juce::Justification::centred);
        g.setColour (theme::white);
        g.drawText ("ON", juce::Rectangle<float> (188.0f, 28.0f, 70.0f, 22.0f), juce::Justification::centred);

        theme::drawWell (g, { 28.0f, 64.0f, 150.0f, 56.0f }, 10.0f);

        // drawSpacedText is given no font or colour, so it depends on the ones set here.
        g.setColour (theme::dim);
        g.setFont (theme::font (9.0f, theme::extraBold));
        theme::drawSpacedText (g, "SPACED CAPTION", { 190.0f, 64.0f, 140.0f, 14.0f }, juce::Justification::centredLeft, 0.12f);

        theme::drawPadlock (g, { 192.0f, 86.0f, 12.0f, 14.0f }, false);
        theme::drawPadlock (g, { 212.0f, 86.0f, 12.0f, 14.0f }, true);
        theme::drawPadlock (g, { 232.0f, 82.0f, 24.0f, 28.0f }, false);

        g.setColour (theme::ink);
        g.strokePath (theme::saveIconPath ({ 280.0f, 96.0f }), juce::PathStrokeType (1.5f));

        theme::drawWordmark (g, { 28.0f, 150.0f }, 20.0f);
        theme::drawWordmark (g, { 200.0f, 150.0f }, 10.0f);

        // Dots 9 wide at steps of 11 leave gaps of 2 and end at x = 330, inside the panel.
        for (int i = 0; i < 12; ++i)
        {
            g.setColour (theme::pitchClassColour (i, 0.78f, 0.62f));
            g.fillEllipse (200.0f + (float) i * 11.0f, 168.0f, 9.0f, 9.0f);
        }
    });

    EXPECT_TRUE (test::matchesSnapshot (image, "ui/frame/Surfaces"));
}
