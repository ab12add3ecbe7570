#pragma once

#include "playback/LensChain.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace dravo
{
/** The FX field: active effects sit on a ring around the centre of a 0..1 square (y
    downwards) and a point weights each by its distance. All pure functions, shared by
    the audio callback and the field panel so that what is drawn is what is heard.
*/

/** A point on a field shape ("Circle", "Figure 8", "Square", "Triangle", "Line", "Star",
    "Rose", "Heart", "Spiral"; any other index draws a circle), x and y roughly -1..1. */
juce::Point<float> fieldShapePoint (int shape, double cycles) noexcept;

/** Where ring entry i of n sits: entry 0 at the top, then clockwise on screen. */
juce::Point<float> fieldLensPoint (int index, int count) noexcept;

/** The moving point: the base moved along the shape (radius 0.45 x size, turned by turn
    of a full circle), kept within 0.03..0.97. With no period or no size the base is
    returned as it is. */
juce::Point<float> fieldPoint (juce::Point<float> base, int shape, float size, float turn, double beat,
                               double periodBeats) noexcept;

/** One weight per ring entry (count clamped to 0..7): the nearest gets 1, far ones fall
    towards 1 - depth. */
void fieldLensWeights (juce::Point<float> point, int count, float depth, float* weights) noexcept;

/** Field period in beats for a "fieldRate" index (0 "Off"); 0 for a negative index. */
double fieldRateBeats (int rateIndex) noexcept;

/** Ring entry of Bloom; lenses use their own index 0..5. */
constexpr int fieldBloomEntry = -1;
constexpr int maxFieldEntries = 7;

/** The ring in its order: Bloom first while its amount is above 0, then each lens of the
    user's order whose amount is above 0 (IRIS by its amount). Gives the entry count. */
int fieldRingEntries (float bloomAmount, const LensChain::Settings& settings,
                      std::array<int, maxFieldEntries>& entries) noexcept;

/** The per-chunk field step: multiplies every amount on the ring by its weight for the
    point. Gives the number of entries on the ring. */
int applyFieldWeights (LensChain::Settings& settings, float& bloomAmount, juce::Point<float> point,
                       float depth) noexcept;
} // namespace dravo
