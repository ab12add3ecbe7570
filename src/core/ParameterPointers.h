#pragma once

#include "core/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cmath>

namespace dravo
{
/** The live plain values of all parameters, looked up once by id so the audio thread never
    searches; indexed by ParamId. Every pointer is valid for the lifetime of the tree.

    The readers are relaxed loads (each value is read once per block), allocate nothing and
    may run on any thread.
*/
class ParameterPointers
{
public:
    explicit ParameterPointers (juce::AudioProcessorValueTreeState& state);

    std::atomic<float>* operator[] (ParamId p) const noexcept { return pointers[(std::size_t) p]; }

    float value (ParamId p) const noexcept { return pointers[(std::size_t) p]->load (std::memory_order_relaxed); }

    /** A toggle's state. */
    bool isOn (ParamId p) const noexcept { return value (p) > 0.5f; }

    /** A choice's index, limited to its texts. The tree keeps choices snapped to their steps;
        a value that is not a number reads as the first. */
    int index (ParamId p) const noexcept
    {
        // Limited before truncating: a float beyond the int range has no int to become.
        const auto v = value (p);
        return std::isfinite (v) ? static_cast<int> (juce::jlimit (0.0f, rowOf (p).max, v)) : 0;
    }

    /** A choice as its enum (ParameterChoices.h). */
    template <typename Choice>
    Choice choice (ParamId p) const noexcept { return static_cast<Choice> (index (p)); }

private:
    std::array<std::atomic<float>*, numParameters> pointers {};
};
} // namespace dravo
