/*
 * Builds the small line drawings of the lenses as paths and picks each lens's colour and glyph
 * number. lensGlyph() sets up a pen for the wanted centre and size, one draw function adds its
 * strokes in a fixed 24-unit design space, and the finished path is returned. Many strokes are
 * bare lines without area, so a glyph shows completely only when the path is stroked, not filled.
 */
#include "ui/panels/LensGlyph.h"

#include "ui/frame/Theme.h"

#include <array>
#include <cmath>

namespace dravo
{
namespace
{
// Heat, lift, iris, flicker, trails, haze.
constexpr std::array<juce::uint32, 6> lensColours { 0xffff7a7a, 0xffff9f5a, 0xff6fa8ff,
                                                    0xfff2c94c, 0xff5fd3b0, 0xff9b87d8 };

/** Draws in design units: offsets (u, v) from the box centre, y downwards, 24 units a side. */
class GlyphPen
{
public:
    GlyphPen (juce::Point<float> c, float size) : centre (c), scale (size / 24.0f)
    {
        // Reserving room up front only saves regrowing the path's storage; a longer glyph would
        // still be drawn whole.
        path.preallocateSpace (maxCoordinates);
    }

    // The longest glyph, BLOOM: a circle (32 path values) and eight lines (6 each).
    static constexpr int maxCoordinates = 96;

    // At size 12 the scale is 0.5, so (6, -4) lands 3 px right of the centre and 2 px above it.
    juce::Point<float> at (float u, float v) const { return { centre.x + u * scale, centre.y + v * scale }; }

    void start (float u, float v) { path.startNewSubPath (at (u, v)); }
    void lineTo (float u, float v) { path.lineTo (at (u, v)); }

    void line (float u0, float v0, float u1, float v1)
    {
        start (u0, v0);
        lineTo (u1, v1);
    }

    void cubic (float u1, float v1, float u2, float v2, float u3, float v3)
    {
        path.cubicTo (at (u1, v1), at (u2, v2), at (u3, v3));
    }

    void circle (float u, float v, float diameter)
    {
        // u and v name the circle's centre, while JUCE wants the top left corner, hence the shift
        // by half the diameter.
        const auto topLeft = at (u - diameter / 2.0f, v - diameter / 2.0f);
        path.addEllipse (topLeft.x, topLeft.y, diameter * scale, diameter * scale);
    }

    juce::Path path;

private:
    juce::Point<float> centre;
    float scale;
};

void drawBloom (GlyphPen& pen)
{
    pen.circle (0.0f, 0.0f, 7.0f);

    for (int ray = 0; ray < 8; ++ray)
    {
        // Rays stand 45 degrees apart and start 3 units outside the circle, whose radius is 3.5.
        const auto a = (float) ray * juce::MathConstants<float>::pi / 4.0f;
        pen.line (6.5f * std::cos (a), 6.5f * std::sin (a), 9.5f * std::cos (a), 9.5f * std::sin (a));
    }
}

void drawHeat (GlyphPen& pen)
{
    pen.start (0.0f, -9.0f);
    pen.cubic (2.0f, -6.0f, 5.0f, -4.0f, 5.0f, 1.0f);
    pen.cubic (5.0f, 5.0f, 2.5f, 7.0f, 0.0f, 7.0f);
    pen.cubic (-2.5f, 7.0f, -5.0f, 5.0f, -5.0f, 1.0f);
    pen.cubic (-5.0f, -1.0f, -4.0f, -3.0f, -3.0f, -4.0f);
    pen.cubic (-3.0f, -2.0f, -2.0f, -1.0f, -1.0f, -1.0f);
    // The last curve ends where the outline began, which closes the flame without closeSubPath().
    pen.cubic (-1.0f, -4.0f, -2.0f, -6.0f, 0.0f, -9.0f);
}

void drawLift (GlyphPen& pen)
{
    pen.line (-5.5f, 7.0f, -5.5f, 0.0f);
    pen.line (0.0f, 7.0f, 0.0f, -7.0f);
    pen.line (5.5f, 7.0f, 5.5f, -3.0f);
}

void drawIris (GlyphPen& pen)
{
    pen.circle (0.0f, 0.0f, 16.0f);

    for (int blade = 0; blade < 6; ++blade)
    {
        const auto a = (float) blade * juce::MathConstants<float>::pi / 3.0f;
        // Each blade runs from radius 3.5 to the rim at radius 8, turned on by 1.1 radians (about
        // 63 degrees), which gives the swirl.
        pen.line (3.5f * std::cos (a), 3.5f * std::sin (a), 8.0f * std::cos (a + 1.1f), 8.0f * std::sin (a + 1.1f));
    }
}

void drawFlicker (GlyphPen& pen)
{
    pen.start (-9.0f, 0.0f);

    for (auto [u, v] : { std::pair { -6.0f, 0.0f }, { -4.0f, -6.0f }, { -1.0f, 6.0f }, { 2.0f, -3.0f }, { 4.0f, 0.0f },
                         { 9.0f, 0.0f } })
        pen.lineTo (u, v);
}

void drawTrails (GlyphPen& pen)
{
    // Three circles of 32 path values each use exactly the 96 the pen reserves.
    pen.circle (4.0f, 0.0f, 7.0f);
    pen.circle (-3.0f, 0.0f, 5.0f);
    pen.circle (-8.0f, 0.0f, 3.2f);
}

void drawHaze (GlyphPen& pen)
{
    for (auto v : { -4.0f, 1.0f })
    {
        pen.start (-8.0f, v);
        // Opposite control offsets of 2 units bend each half into one rise and one dip around v.
        pen.cubic (-5.0f, v - 2.0f, -3.0f, v + 2.0f, 0.0f, v);
        pen.cubic (3.0f, v - 2.0f, 5.0f, v + 2.0f, 8.0f, v);
    }

    pen.start (-6.0f, 6.0f);
    pen.cubic (-4.0f, 5.0f, -2.0f, 7.0f, 0.0f, 6.0f);
    pen.cubic (2.0f, 5.0f, 4.0f, 7.0f, 6.0f, 6.0f);
}
} // namespace

juce::Colour lensColour (int lens) noexcept
{
    if (lens < 0)
        return theme::accent;

    // Lens numbers above 5 take the last colour; negative ones have already returned the accent.
    return juce::Colour (lensColours[(size_t) juce::jmin (lens, 5)]);
}

int lensGlyphType (int lens) noexcept
{
    // Lens 0 gives glyph 1 and lens 5 or higher gives 6, the same clamping as in lensColour(), so
    // colour and glyph stay paired.
    return lens < 0 ? bloomGlyph : juce::jmin (lens, 5) + 1;
}

juce::Path lensGlyph (int glyphType, juce::Point<float> centre, float size)
{
    GlyphPen pen (centre, size);

    switch (glyphType)
    {
        case bloomGlyph:   drawBloom (pen); break;
        case heatGlyph:    drawHeat (pen); break;
        case liftGlyph:    drawLift (pen); break;
        case irisGlyph:    drawIris (pen); break;
        case flickerGlyph: drawFlicker (pen); break;
        case trailsGlyph:  drawTrails (pen); break;
        case hazeGlyph:    drawHaze (pen); break;
        // An unknown type yields an empty path, which draws nothing.
        default:           break;
    }

    return pen.path;
}
} // namespace dravo
