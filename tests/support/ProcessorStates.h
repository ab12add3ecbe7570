#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

// A processor's saved state and parameter values as a host reads and writes them.
namespace dravo::test
{
inline juce::MemoryBlock stateOf (juce::AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

inline void restore (juce::AudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

/** Every parameter's value as the host reads it (normalised), in host order. */
inline std::vector<float> valuesOf (juce::AudioProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.getParameters())
        values.push_back (parameter->getValue());
    return values;
}
} // namespace dravo::test
