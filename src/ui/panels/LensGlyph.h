#pragma once

#include <juce_graphics/juce_graphics.h>

namespace dravo
{
/** How a lens looks wherever it is drawn (its tile, its card, the FX field): its colour, the
    type of its glyph and the glyph itself. Lenses are numbered as in the light path (0 heat,
    1 lift, 2 iris, 3 flicker, 4 trails, 5 haze); BLOOM is -1 here, glyph type 0.

    Pure functions; any thread. lensGlyph allocates the path it returns.
*/

/** Glyph types: BLOOM, then one per lens in lens order; any other type draws nothing. */
enum LensGlyphType : int
{
    bloomGlyph = 0,
    heatGlyph,
    liftGlyph,
    irisGlyph,
    flickerGlyph,
    trailsGlyph,
    hazeGlyph
};

/** The colour of lens 0..5; an index above 5 gives haze's, one below 0 BLOOM's (the accent). */
juce::Colour lensColour (int lens) noexcept;

/** Lens + 1 for lenses 0..5 (the index clamped to 5); BLOOM's type (0) for an index below 0. */
int lensGlyphType (int lens) noexcept;

/** The glyph of a type as an open path for stroking, drawn in a 24-unit box whose centre
    lands on centre and whose side is size. An unknown type gives an empty path. */
juce::Path lensGlyph (int glyphType, juce::Point<float> centre, float size);
} // namespace dravo
