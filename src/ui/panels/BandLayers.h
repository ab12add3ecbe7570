#pragma once

#include "core/DravoProcessor.h"

namespace dravo
{
/** The band layers as the editor shows them, wherever it shows them (the BANDS panel, its
    card, the loop view's bands overlay): how many there are, each one's colour, its level and
    shift as read from the parameters, and the level bar.

    Layers are counted from 0; layer i is set by the level and shift of band i + 1.
    Values from the parameters come from presets and saved states too: they are read clamped
    to their ranges, anything not a finite number as 0.

    The readers may run on any thread and allocate nothing; resetLayer and drawLayerBar are for
    the message thread.
*/

/** The most layers a split makes. */
constexpr int maxLayers = 8;

/** The colour of layer 0..7; the index is clamped to that. */
juce::Colour layerColour (int layer) noexcept;

/** 4, 6 or 8 from ParamId::bandsCount (a negative value gives 4), as the band split reads it. */
int layerCount (const DravoProcessor& processor) noexcept;

/** The parameters of layer 0..7's level and shift (the index clamped). */
ParamId layerLevelParam (int layer) noexcept;
ParamId layerShiftParam (int layer) noexcept;

/** Layer 0..7's level, 0..1. */
float layerLevel (const DravoProcessor& processor, int layer) noexcept;

/** Layer 0..7's shift in whole sixteenths, -8..8 (rounded to the nearest). */
int layerShift (const DravoProcessor& processor, int layer) noexcept;

/** The level a pointer at x gives on a level bar: its place along the bar, 0..1. */
float levelAtPointer (juce::Rectangle<float> bar, float x) noexcept;

/** Puts layer 0..7 back as it was split: full level, no shift (a host gesture each).
    Message thread. */
void resetLayer (DravoProcessor& processor, int layer);

/** One layer's level bar in an area: a rounded track (the panel's wash when inView, else
    the ink at alpha 18), and over it the level in the layer's colour, at least as wide as the
    bar is high (a level just above 0 shows as a dot), at alpha 1 when on and hot, 0.85 when
    on, 0.4 when off. A level of 0 or below, or not a number, shows the track only; one above
    1 fills the track. */
void drawLayerBar (juce::Graphics& g, juce::Rectangle<float> area, int layer, float level, bool hot, bool on,
                   bool inView);
} // namespace dravo
