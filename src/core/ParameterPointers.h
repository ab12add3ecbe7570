#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace dravo
{
/** The live plain values of the parameters, looked up by id once. */
struct ParameterPointers
{
    explicit ParameterPointers (juce::AudioProcessorValueTreeState& state);

    std::atomic<float>* bloomAmt;
    std::atomic<float>* mix;
    std::atomic<float>* output;
    std::atomic<float>* bypass;
};
} // namespace dravo
