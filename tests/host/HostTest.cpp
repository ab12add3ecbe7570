#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include "support/ExpectedParameters.h"

namespace
{
const juce::File& pluginBundle()
{
    static const juce::File bundle (DRAVO_VST3_PATH);
    return bundle;
}

juce::PluginDescription describePlugin()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, pluginBundle().getFullPathName());
    return types.isEmpty() ? juce::PluginDescription() : *types.getFirst();
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double sampleRate, int blockSize)
{
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (describePlugin(), sampleRate, blockSize, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

using HostTest = ::testing::Test;
} // namespace

TEST_F (HostTest, FactoryDescribesOneInstrument)
{
    ASSERT_TRUE (pluginBundle().exists()) << pluginBundle().getFullPathName();

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, pluginBundle().getFullPathName());
    ASSERT_EQ (types.size(), 1);

    const auto& d = *types.getFirst();
    EXPECT_EQ (d.name, "Dravo");
    EXPECT_TRUE (d.isInstrument);
    EXPECT_EQ (d.category, "Instrument|Synth");
    EXPECT_EQ (d.numInputChannels, 0);
    EXPECT_EQ (d.numOutputChannels, 2);
}

TEST_F (HostTest, BusesMidiAndParametersAsTheHostSeesThem)
{
    auto plugin = loadPlugin (48000.0, 512);
    ASSERT_NE (plugin, nullptr);

    EXPECT_EQ (plugin->getBusCount (true), 0);
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (plugin->getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());

    // The processor's own "bypass" parameter is the host's bypass, so the wrapper adds none;
    // with a single program it adds no program parameter either.
    const auto& hostParameters = plugin->getParameters();
    ASSERT_EQ ((size_t) hostParameters.size(), dravo::test::expectedParameters.size());

    for (size_t i = 0; i < dravo::test::expectedParameters.size(); ++i)
        EXPECT_EQ (hostParameters[(int) i]->getName (100), juce::String (dravo::test::expectedParameters[i].name))
            << "parameter " << i;
}

TEST_F (HostTest, ProcessesAudioWithMidiAndRoundTripsItsState)
{
    auto plugin = loadPlugin (48000.0, 256);
    ASSERT_NE (plugin, nullptr);

    plugin->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 10);
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 200);

    for (int block = 0; block < 50; ++block)
    {
        buffer.clear();
        plugin->processBlock (buffer, midi);

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
    }
    plugin->releaseResources();

    auto* mix = plugin->getParameters()[0];
    mix->setValueNotifyingHost (0.25f);

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto other = loadPlugin (48000.0, 256);
    ASSERT_NE (other, nullptr);
    other->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_NEAR (other->getParameters()[0]->getValue(), 0.25f, 1e-6f);

    juce::MemoryBlock again;
    other->getStateInformation (again);
    EXPECT_EQ (again, state);
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
