#pragma once

#include "loop/Loop.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace dravo
{
/** One slice as a MIDI key plays it: rendered with the full sound by the keys renderer, or
    cut raw from the source loop for the BYPASS compare.

    Immutable: made whole on the thread that renders or cuts it, then shared by reference.
    The audio thread reads it through plain pointers and never counts references.
*/
class KeySlice : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<KeySlice>;

    /** audio: two channels at the rate the slice was made for, at least length samples and
        at least one. positions: for rendered slices the source position (samples of the
        arranged loop) of every 64th sample, ceil (length / 64) entries; empty for raw slices. */
    KeySlice (Loop::Ptr audio, int length, bool truncated, std::vector<float> positions = {});

    /** Samples per entry of positions. */
    static constexpr int positionStep = 64;

    /** The source position at a sample of the slice (its entry, clamped to the table), or -1
        when the slice has no positions. */
    double positionAt (std::int64_t sample) const noexcept;

    const Loop::Ptr audio;

    /** Samples of audio to play. */
    const int length;

    /** The rendered sound ends before the slice would (frozen, or cut at the render's length
        limit): a held key sustains it. */
    const bool truncated;

    const std::vector<float> positions;
};
} // namespace dravo
