#include "core/DravoProcessor.h"

void DravoProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // Every stage is still silent: the engines render nothing until the loop is played.
    buffer.clear();
    peakLevel.store (0.0f, std::memory_order_relaxed);
}

void DravoProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    buffer.clear();
    peakLevel.store (0.0f, std::memory_order_relaxed);
}
