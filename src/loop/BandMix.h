#pragma once

#include "loop/BandSplitter.h"

#include <vector>

namespace dravo
{
/** Adds the layers back into one buffer (the channels and length of layer 0; empty with no
    layers). Layer i is scaled by levels[i] (1 past the list's end; a level that is not above
    0, or not finite, leaves the layer out) and moved later by shifts[i] samples (0 past the
    list's end), its end wrapping round to the loop's start. Shifts of any size wrap. Any
    thread but the audio thread: it allocates the result.
*/
juce::AudioBuffer<float> mixBands (const BandLayers& layers, const std::vector<float>& levels,
                                   const std::vector<int>& shifts);

/** A shift of whole sixteenth notes in samples of a loop of length samples and beats beats
    (at least 1e-9): sixteenths x length / beats / 4, rounded, and wrapped into the loop
    (-length .. length) so that no shift is too large to hold. 0 for an empty loop. */
int bandShiftSamples (int sixteenths, int length, double beats) noexcept;
} // namespace dravo
