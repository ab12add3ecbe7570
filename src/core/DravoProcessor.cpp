/*
 * Builds, prepares and tears down the plugin's processor, and answers the host's questions about
 * it. The offline flag splits construction: only a live instance gets the print runner, the
 * starter, the parameter listeners and the duty timer. Preparing waits for the starter to be idle
 * and drops the audio side's loop pointers, then sets up the main path for the new rate. Teardown
 * takes the live parts down first and stops the loop jobs last.
 */
#include "core/DravoProcessor.h"

#include "core/DravoProcessorStarter.h"
#include "core/FactoryPreset.h"
#include "core/ParameterLayout.h"
#include "base/Platform.h"
#include "playback/PrintRunner.h"
#include "ui/frame/DravoEditor.h"

#include <cmath>

DravoProcessor::DravoProcessor (bool isOffline)
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "DRAVO", createParameterLayout()),
      params (parameters),
      offline (isOffline),
      keysRenderer ([this] { return makeKeysRendererSettings(); })
{
    sliceEdits.onArrangementRequested = [this] { requestArrangement(); };

    presetsFolder = dravo::Platform::getDocumentsRoot().getChildFile ("Dravo DSP/Karvele/Presets");

    // A new instance shows the first program, unchanged.
    presetName = dravo::getFactoryPresets().front().name;
    takePresetSnapshot();

    if (! offline)
    {
        printRunner = std::make_unique<PrintRunner> (*this);
        starter = std::make_unique<Starter> (*this);
        // Only a starter that did start is made known to the main path and the timer waker, so
        // without one neither is given a pointer here.
        if (starter->isStarted())
        {
            mainPath.setStartHandOver (&starter->getHandOver());
            timerWaker.store (starter.get());
        }

        for (auto* parameter : getParameters())
            parameter->addListener (this);

        dutyTimer.start();
    }
}

DravoProcessor::~DravoProcessor()
{
    // Both pointers lead into the starter, so they are cleared before it is destroyed; otherwise
    // they would dangle.
    mainPath.setStartHandOver (nullptr);
    timerWaker.store (nullptr);
    starter.reset();
    dutyTimer.stop();

    // The same condition as in the constructor: an offline instance never registered as a
    // listener.
    if (! offline)
        for (auto* parameter : getParameters())
            parameter->removeListener (this);

    // Built on this processor, so it goes here, while all the members still exist.
    printRunner.reset();

    // As long as the jobs take: each ends within some tens of milliseconds once told, and none
    // may touch what goes after this. The decoders run on threads of their own, which a job
    // walks away from when told; a decode that does not answer and a read stuck in the system
    // are left behind, touching nothing of this processor.
    loopJobs.stop();
}

const juce::String DravoProcessor::getName() const { return "Karvele"; }
double DravoProcessor::getTailLengthSeconds() const { return 12.0; }
bool DravoProcessor::acceptsMidi() const { return true; }
bool DravoProcessor::producesMidi() const { return false; }
bool DravoProcessor::hasEditor() const { return true; }
void DravoProcessor::releaseResources()
{
    // Cleared before the exchange is told that the audio side dropped its pointers, so the report
    // is already true when made.
    blockSource = blockArranged = nullptr;
    mainPath.release();
    loopJobs.exchange().audioDroppedPointers();
    keysRenderer.audioDroppedPointers();
    rawKeysCut.audioDroppedPointers();
}

juce::AudioProcessorParameter* DravoProcessor::getBypassParameter() const
{
    return parameters.getParameter (dravo::rowOf (dravo::ParamId::bypass).id);
}

juce::AudioProcessorEditor* DravoProcessor::createEditor()
{
    return new DravoEditor (*this);
}

bool DravoProcessor::isLocked (const juce::String& id) const
{
    return locks.isLocked (id);
}

void DravoProcessor::setLocked (const juce::String& id, bool on)
{
    locks.setLocked (id, on);
}

bool DravoProcessor::isLocked (dravo::ParamId id) const
{
    return isLocked (dravo::rowOf (id).id);
}

void DravoProcessor::setLocked (dravo::ParamId id, bool on)
{
    setLocked (dravo::rowOf (id).id, on);
}

bool DravoProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;

    // No main input is accepted: sound goes out in mono or stereo, and only MIDI comes in.
    return layouts.getMainInputChannelSet().isDisabled();
}

void DravoProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // An offline instance has no starter. For a live one the wait comes first, because the main
    // path prepared below may be linked to the starter's hand-over.
    if (starter != nullptr)
        starter->waitUntilIdle();

    blockSource = blockArranged = nullptr;
    loopJobs.exchange().audioDroppedPointers();

    mainPath.prepare (sampleRate, maximumExpectedSamplesPerBlock, readControls());
    keysRenderer.audioDroppedPointers();
    rawKeysCut.audioDroppedPointers();
    peakLevel.store (0.0f);
    playPosition.store (-1.0);

    if (! offline)
        keysRenderer.setSampleRate (sampleRate);

    setLatencySamples (0);

    // Stored before the timer is woken, so the work that follows the wake finds the new rate.
    hostSampleRate = sampleRate;

    // A new rate may want the loop resampled.
    wakeTimer();
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The host's wrapper takes ownership of the instance, which is a live one.
    return new DravoProcessor (false);
}
