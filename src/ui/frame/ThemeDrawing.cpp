/*
 * Paints the editor's shared surfaces, glyphs and texts and computes its derived colours. The
 * surfaces are built up from the back: chips and panels lay a cached shadow, then the fill, then
 * an outline kept inside the area. Shapes and positions come from the arguments alone, so callers
 * decide the layout. Apart from drawShadow, which restores the graphics state, the painters leave
 * their last colour or font set in the context.
 */
#include "ui/frame/ThemeDrawing.h"

#include "ui/frame/ShadowCache.h"

#include <cmath>

namespace dravo::theme
{
namespace
{
/** The area shrunk by half a stroke on every side, so the stroke stays inside it. */
juce::Rectangle<float> strokeArea (juce::Rectangle<float> area, float thickness)
{
    // A stroke is centred on its line, so half of it would fall outside. An area of 100 by 20 at
    // thickness 1.5 becomes 98.5 by 18.5, moved in by 0.75; one thinner than the stroke ends at 0,
    // not below.
    return { area.getX() + thickness * 0.5f, area.getY() + thickness * 0.5f,
             juce::jmax (area.getWidth() - thickness, 0.0f), juce::jmax (area.getHeight() - thickness, 0.0f) };
}

juce::Path roundedRectangle (juce::Rectangle<float> area, float corner)
{
    juce::Path p;
    p.addRoundedRectangle (area, corner);
    return p;
}

const juce::Colour chipShadow { 0x33281e50 };
const juce::Colour panelShadow { 0x1c664c9e };
const juce::Colour panelFill { 0xa8ffffff };
const juce::Colour wellShade { 0x12221e33 };
} // namespace

void drawShadow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, int radius, juce::Point<int> offset)
{
    if (radius <= 0 || colour.getAlpha() == 0)
        return;

    const auto shadow = ShadowCache::shared().get (path, colour, radius);

    if (! shadow.image.isValid())
        return;

    const juce::Graphics::ScopedSaveState save (g);
    // The cached image is at full alpha, so the colour's own alpha is applied here: 0x33 is 51 /
    // 255, a shadow at 20 %. Shadows that differ in alpha alone thus share one image.
    g.setOpacity (colour.getFloatAlpha());
    g.drawImageAt (shadow.image, shadow.origin.x + offset.x, shadow.origin.y + offset.y);
}

void drawChip (juce::Graphics& g, juce::Rectangle<float> area, int state, float corner)
{
    if (corner < 0.0f)
        corner = area.getHeight() * 0.5f;

    const auto shape = roundedRectangle (area, corner);

    if (state == chipSelected)
    {
        g.setColour (ink);
        g.fillPath (shape);
        return;
    }

    drawShadow (g, shape, chipShadow, 4, { 0, 2 });
    g.setColour (white);
    g.fillPath (shape);

    // Any state other than active or selected gets the plain outline.
    const auto thickness = state == chipActive ? 1.5f : 1.0f;
    g.setColour (state == chipActive ? accent : outline);
    g.drawRoundedRectangle (strokeArea (area, thickness), corner, thickness);
}

void drawWell (juce::Graphics& g, juce::Rectangle<float> area, float corner)
{
    g.setGradientFill (juce::ColourGradient::vertical (white, area.getY(), mist, area.getBottom()));
    g.fillRoundedRectangle (area, corner);

    {
        const juce::Graphics::ScopedSaveState save (g);
        // The shade is filled as a plain rectangle, so the clip keeps it out of the rounded
        // corners. The block ends before the outline, which is drawn unclipped.
        g.reduceClipRegion (roundedRectangle (area, corner));
        // A quarter of the height, at most 10: a well 30 high gets 7.5, one 80 high gets 10.
        const auto shade = juce::jmin (area.getHeight() * 0.25f, 10.0f);
        g.setGradientFill (juce::ColourGradient::vertical (wellShade, area.getY(), wellShade.withAlpha ((juce::uint8) 0),
                                                           area.getY() + shade));
        g.fillRect (area.withHeight (shade));
    }

    g.setColour (outline);
    g.drawRoundedRectangle (strokeArea (area, 1.0f), corner, 1.0f);
}

void drawPanel (juce::Graphics& g, juce::Rectangle<float> area, float corner)
{
    const auto shape = roundedRectangle (area, corner);
    drawShadow (g, shape, panelShadow, 18, { 0, 6 });
    // The fill's alpha is 168 / 255, about 0.66, so the shadow and the background stay partly
    // visible through the panel.
    g.setColour (panelFill);
    g.fillPath (shape);
    g.setColour (hairline);
    g.drawRoundedRectangle (strokeArea (area, 1.0f), corner, 1.0f);
}

void drawSpacedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                     juce::Justification justification, float spacing)
{
    // Replaces the font's kerning factor rather than adding to it, so repeated calls don't pile
    // up. A height of 8.5 with a spacing of 0.14 adds 1.19 px per character.
    g.setFont (g.getCurrentFont().withExtraKerningFactor (spacing));
    g.drawText (text, area, justification, false);
}

float spacedTextWidth (const juce::Font& font, const juce::String& text, float spacing)
{
    const auto gaps = juce::jmax (text.length() - 1, 0);
    // The font's own kerning is set to 0 first, or spacing it already carries would count twice.
    // Four characters at height 10 and spacing 0.1 add 3 gaps of 1 px; an empty text adds none.
    return font.withExtraKerningFactor (0.0f).getStringWidthFloat (text) + (float) gaps * font.getHeight() * spacing;
}

PadlockShape padlockShape (juce::Rectangle<float> area, bool locked)
{
    const auto x = area.getX() + 1.5f, y = area.getY() + 1.5f;
    const auto w = juce::jmax (area.getWidth() - 3.0f, 0.0f), h = juce::jmax (area.getHeight() - 3.0f, 0.0f);
    // Shackle and body meet on this line. In an area 13 by 13, w and h are 10: the body is 5.5
    // high, the shackle rises 3.6 above it, and 0.9 stays free on top for half the stroke. Open,
    // the shackle moves 2.17 to the right.
    const auto bodyTop = y + 0.45f * h;

    PadlockShape shape;
    shape.body = { x, bodyTop, w, juce::jmax (y + h - bodyTop, 0.0f) };

    // Open, the shackle stands to the right: 0.62 of 0.35 of the width.
    const auto shift = locked ? 0.0f : 0.62f * 0.35f * w;
    shape.shackleCentre = { x + w * 0.5f + shift, bodyTop };
    shape.shackleRadiusX = 0.31f * w;
    shape.shackleRadiusY = 0.36f * h;
    return shape;
}

void drawPadlock (juce::Graphics& g, juce::Rectangle<float> area, bool locked)
{
    const auto shape = padlockShape (area, locked);
    g.setColour (locked ? rose : dim);

    juce::Path shackle;
    // Angles run clockwise from the top, so -90 to 90 degrees is the upper half, with both ends on
    // the body's top edge.
    shackle.addCentredArc (shape.shackleCentre.x, shape.shackleCentre.y, shape.shackleRadiusX, shape.shackleRadiusY,
                           0.0f, -juce::MathConstants<float>::halfPi, juce::MathConstants<float>::halfPi, true);
    g.strokePath (shackle, juce::PathStrokeType (1.4f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    g.fillRoundedRectangle (shape.body, 1.5f);
}

juce::Path saveIconPath (juce::Point<float> centre)
{
    const auto cx = centre.x, cy = centre.y;
    juce::Path p;
    p.startNewSubPath (cx, cy - 6.0f);
    p.lineTo (cx, cy + 2.0f);
    // The arrow head is a subpath of its own that meets the stem at its tip; the whole icon spans
    // 12 by 12 around the centre, before the stroke's width.
    p.startNewSubPath (cx - 3.5f, cy - 1.5f);
    p.lineTo (cx, cy + 2.0f);
    p.lineTo (cx + 3.5f, cy - 1.5f);
    p.startNewSubPath (cx - 6.0f, cy + 2.0f);
    p.lineTo (cx - 6.0f, cy + 6.0f);
    p.lineTo (cx + 6.0f, cy + 6.0f);
    p.lineTo (cx + 6.0f, cy + 2.0f);
    return p;
}

float drawWordmark (juce::Graphics& g, juce::Point<float> origin, float height)
{
    // One unit is 1/14 of the text height: at height 14 the mark is 18 wide and 16 high, and the
    // name starts at 24, a gap of 6.
    const auto x = origin.x, y = origin.y, u = height / 14.0f;
    const juce::Point<float> apex (x + 9.0f * u, y - 8.0f * u);

    juce::Path mark;
    mark.addTriangle (apex, { x + 18.0f * u, y + 8.0f * u }, { x, y + 8.0f * u });
    juce::ColourGradient gradient (juce::Colour (0xffff7aa8), x, y - 8.0f * u,
                                   juce::Colour (0xff7fb8ff), x + 18.0f * u, y + 8.0f * u, false);
    gradient.addColour (0.5, juce::Colour (0xffffb36b));
    g.setGradientFill (gradient);
    g.fillPath (mark);

    // Half the light's width at the base, so the light takes up 2/7 of the triangle's base.
    const auto beam = 18.0f * u / 7.0f;
    juce::Path light;
    light.addTriangle (apex, { x + 9.0f * u + beam, y + 8.0f * u }, { x + 9.0f * u - beam, y + 8.0f * u });
    g.setColour (juce::Colour (0x73ffffff));
    g.fillPath (light);

    const juce::String name ("karvele");
    const auto face = displayFont (height);
    const auto textWidth = face.getStringWidthFloat (name);
    g.setColour (deepViolet);
    g.setFont (face);
    g.drawText (name, juce::Rectangle<float> (x + 24.0f * u, y - height, textWidth + 2.0f, 2.0f * height),
                juce::Justification::centredLeft, false);

    return 24.0f * u + textWidth;
}

juce::Colour colourFromHsl (float hue, float saturation, float lightness, float alpha)
{
    // The largest distance of a channel from the lightness; it is 0 at black and white, where hue
    // no longer matters. Hue 0, saturation 1, lightness 0.5 gives a = 0.5: red has k = 0 and
    // reaches 1, green (k = 8) and blue (k = 4) fall to 0.
    const auto a = saturation * juce::jmin (lightness, 1.0f - lightness);
    const auto f = [&] (float n)
    {
        auto k = std::fmod (n + 12.0f * hue, 12.0f);
        // fmod keeps the sign of its input, so a negative hue needs this step to wrap: -0.25 gives
        // -3, then 9.
        k = k < 0.0f ? k + 12.0f : k;
        return lightness - a * juce::jmax (-1.0f, juce::jmin (k - 3.0f, 9.0f - k, 1.0f));
    };

    return juce::Colour::fromFloatRGBA (f (0.0f), f (8.0f), f (4.0f), alpha);
}

juce::Colour pitchClassColour (int index, float saturation, float lightness)
{
    return colourFromHsl ((float) index / 12.0f, saturation, lightness, 1.0f);
}

juce::Colour sliceColour (int slice, bool byKey)
{
    // Slices 12 apart share a colour: slice 14 takes class 2, hue 1/6. A negative slice gets the
    // accent even when playing by key.
    return byKey && slice >= 0 ? pitchClassColour (slice % 12, 0.78f, 0.62f) : accent;
}
} // namespace dravo::theme
