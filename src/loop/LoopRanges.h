#pragma once

#include "loop/Loop.h"

#include <cstdint>
#include <vector>

namespace dravo
{
/** A copy of a loop whose audio is replaced by the given buffer. Nothing of the old audio
    is copied on the way (a 60 s loop is large), and the file audio, which derived loops
    keep unchanged, is shared with the loop when a counted reference holds it. */
Loop::Ptr copyWithAudio (const Loop& loop, juce::AudioBuffer<float>&& audio);

/** Makes target's fileAudio read the samples of from's (keeping their owner alive), or
    copies them when from is not held by a counted reference. */
void shareFileAudio (Loop& target, const Loop& from);

/** The loop cut to the range start .. end (fractions of its audio). The cut keeps the tempo:
    beats shrink with the length; hits outside the range go, the rest move along. A range that
    covers everything gives a plain copy. */
Loop::Ptr croppedLoop (const Loop& loop, double start, double end);

/** Slice starts in samples of the loop's audio, the first 0. mode below 1: at the hits,
    at least 60 ms (and 1/64 of the loop) from each other and from the end; mode N: N equal
    slices. */
std::vector<std::int32_t> sliceStartSamples (const Loop& loop, int mode);
} // namespace dravo
