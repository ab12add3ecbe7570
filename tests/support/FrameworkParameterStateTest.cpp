// The framework's parameter state is built patched (cmake/JucePatches.cmake): its timer, started
// before the parameters are added, could flush them on the message thread while a host built the
// plug-in on another thread, and found parameters whose value trees did not exist yet. Each such
// parameter then never wrote its value, so saved states lacked it (and debug builds asserted).
// Here the building thread is held inside the parameters' construction while this thread, the
// message thread, runs the timer.

#include "support/MessagePump.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace
{
/** Asked for its default while the state makes its entry: holds the building thread there the
    first time, the way a busy machine does, long enough for the 10 Hz timer to come round. */
class SlowToAdd : public juce::AudioParameterFloat
{
public:
    SlowToAdd() : juce::AudioParameterFloat (juce::ParameterID { "slow", 1 }, "Slow", 0.0f, 1.0f, 0.25f) {}

    float getDefaultValue() const override
    {
        if (! asked.exchange (true))
            juce::Thread::sleep (400);

        return 0.25f;
    }

private:
    mutable std::atomic<bool> asked { false };
};

class BareProcessor : public juce::AudioProcessor
{
public:
    using juce::AudioProcessor::processBlock;
    const juce::String getName() const override { return "bare"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};
} // namespace

TEST (FrameworkParameterState, EveryParameterWritesItsValueWhenBuiltOffTheMessageThread)
{
    BareProcessor processor;
    std::unique_ptr<juce::AudioProcessorValueTreeState> state;
    std::atomic<bool> built { false };

    std::thread builder ([&]
                         {
                             juce::AudioProcessorValueTreeState::ParameterLayout layout;
                             layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "first", 1 }, "First", 0.0f, 1.0f, 0.5f),
                                         std::make_unique<SlowToAdd>(),
                                         std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "last", 1 }, "Last", 0.0f, 1.0f, 0.75f));
                             state = std::make_unique<juce::AudioProcessorValueTreeState> (processor, nullptr, "STATE", std::move (layout));
                             built = true;
                         });

    const auto finished = dravo::test::pumpMessagesUntil ([&] { return built.load(); });
    builder.join();
    ASSERT_TRUE (finished);

    const auto copy = state->copyState();
    ASSERT_EQ (copy.getNumChildren(), 3);

    for (const auto& entry : copy)
        EXPECT_TRUE (entry.hasProperty ("value")) << entry.getProperty ("id").toString().toStdString();
}
