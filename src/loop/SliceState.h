#pragma once

#include <juce_core/juce_core.h>

namespace dravo
{
/** The slice edits that presets, programs and exports carry from one processor to
    another: the texts, the scramble amount and the seed of the Random direction.
*/
struct SliceState
{
    juce::String marks, pitch, level, stutter, order;
    float scramble = 0.0f;
    int seed = 1;

    bool operator== (const SliceState& other) const
    {
        return marks == other.marks && pitch == other.pitch && level == other.level
            && stutter == other.stutter && order == other.order
            && scramble == other.scramble && seed == other.seed;
    }

    bool operator!= (const SliceState& other) const { return ! operator== (other); }
};
} // namespace dravo
