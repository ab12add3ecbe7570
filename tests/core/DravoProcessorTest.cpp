#include "core/DravoProcessor.h"

#include <gtest/gtest.h>

TEST (DravoProcessorLifecycle, BuildsPreparesAndProcessesOffline)
{
    DravoProcessor processor (true);
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    EXPECT_EQ (processor.getName(), "Karvele");
}
