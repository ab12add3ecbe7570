#include "core/DravoProcessor.h"

void DravoProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // One try per block; when it fails the previous block's loops stay in use.
    loops.tryPickUp (blockSource, blockArranged);

    // Every stage is still silent: the engines render nothing until the loop is played.
    buffer.clear();
    peakLevel.store (0.0f, std::memory_order_relaxed);
}

void DravoProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    buffer.clear();
    peakLevel.store (0.0f, std::memory_order_relaxed);
}
