#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "core/ParameterPointers.h"
#include "dsp/spectral/BloomEngine.h"
#include "dsp/spectral/Tuner.h"
#include "loop/Loop.h"
#include "playback/KeyPlayer.h"
#include "playback/KeysRenderer.h"
#include "playback/LightPath.h"
#include "playback/PlaybackEngine.h"

#include <array>
#include <atomic>
#include <memory>

/** The plug-in's audio processor: the one object the host talks to and the owner of
    every piece of shared state. An offline instance (used for exports) starts no thread
    and no timer of its own.
*/
class DravoProcessor : public juce::AudioProcessor,
                       private juce::Timer
{
public:
    class Starter;
    class PrintRunner;

    explicit DravoProcessor (bool offline = false);
    ~DravoProcessor() override;

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** The live plain value of a parameter of the layout. */
    float getParameterValue (const juce::String& id) const;

    /** The one way the program itself changes a parameter: inside a change gesture,
        in the parameter's plain units. An unknown id does nothing. */
    void setParameterById (const juce::String& id, float plainValue);

    //==============================================================================
    // Per-block settings of the DSP stages, read from the live parameter values. They
    // allocate nothing and take no waiting lock, so the audio thread may call them.
    dravo::PlaybackEngine::Settings readPlaybackSettings (const dravo::Loop& arrangedLoop, double songTempo) const;
    dravo::Tuner::Settings readTunerSettings (const dravo::Loop* loop) const;
    dravo::BloomEngine::Settings readBloomSettings() const;
    dravo::LensChain::Settings readLensSettings() const;
    std::array<std::uint8_t, 6> getLensOrder() const;

    /** The held chord's pitch classes in "Chord" mode once a chord was played, else the
        note parameters. */
    std::uint16_t getKeyMask() const;
    std::uint16_t getNoteParameterMask() const;

    bool isOffline() const noexcept { return offline; }
    juce::File getPresetsFolder() const { return presetsFolder; }
    double getHostSampleRate() const noexcept { return hostSampleRate; }

    /** Thread stop limits of the destructor, in milliseconds. */
    static constexpr int starterStopTimeoutMs = 2000;
    static constexpr int jobPoolStopTimeoutMs = 10000;

    //==============================================================================
    std::atomic<int> exportLoopCount { 2 };
    std::atomic<bool> exportTail { true };

    juce::AudioProcessorValueTreeState parameters;

    /** Six 4-bit lens indices, the first lens in the lowest bits; replaced whole. */
    std::atomic<juce::uint32> lensOrder { 0x543210 };

    std::atomic<double> currentBeat { 0.0 }, songBpm { 120.0 }, scanPosition { 0.0 };

    /** Raw parameter values, looked up once so the audio thread never searches by id. */
    const dravo::ParameterPointers params;

private:
    void timerCallback() override;
    void prepareBuffers (double sampleRate);

    dravo::PlaybackEngine playbackEngine;
    dravo::Tuner tuner;
    dravo::BloomEngine bloom;
    dravo::LightPath lightPath;

    juce::ThreadPool jobPool { 1 };
    double hostSampleRate = 0.0;

    std::atomic<bool> previewPlaying { false }, sounding { false },
                      restartRequested { false }, followPlayHead { false };
    std::atomic<bool> hints { true };
    std::atomic<int> midiKeyMask { 0 };

    dravo::KeyPlayer keyPlayer;
    std::atomic<bool> bypassCompare { false };
    dravo::PlaybackEngine comparePlaybackEngine;
    dravo::KeyPlayer compareKeyPlayer;
    juce::LinearSmoothedValue<float> compareRamp;
    bool compareActive = false;

    std::atomic<int> currentKeySlice { -1 };
    int keyRoot = 9, keyScale = 0;
    std::atomic<float> peakLevel { 0.0f };
    int currentProgram = 0;

    juce::AudioBuffer<float> outputHistory;

    std::unique_ptr<Starter> starter;

    int fadeOutCounter = 0, fadeOutLength = 480, fadeInCounter = 0, fadeInLength = 144;

    juce::LinearSmoothedValue<float> bloomAmountRamp, mixRamp, outputGainRamp,
                                     levelCompensation, bypassRamp;
    juce::dsp::LinkwitzRileyFilter<float> lowCutFilter, highCutFilter;

    std::unique_ptr<PrintRunner> printRunner;
    const bool offline;
    juce::File presetsFolder;

    juce::CriticalSection presetLock;
    juce::String presetName;

    dravo::KeysRenderer keysRenderer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DravoProcessor)
};
