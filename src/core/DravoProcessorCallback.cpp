#include "core/DravoProcessor.h"

//==============================================================================
void DravoProcessor::setPreviewPlaying (bool on)
{
    if (on && ! previewPlaying.load())
        restartRequested.store (true);

    previewPlaying.store (on);
}

void DravoProcessor::preRoll (const dravo::Loop& loop, double position, double tempo,
                              const dravo::PlaybackEngine::Settings& settings)
{
    mainPath.preRoll (loop, position, tempo, settings);
}

void DravoProcessor::resetChain()
{
    mainPath.resetChain();
}

//==============================================================================
void DravoProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    bypassedCall = true;
    processBlock (buffer, midi);
    bypassedCall = false;
}

void DravoProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    if (! mainPath.isPrepared())
    {
        buffer.clear();
        midi.clear();
        return;
    }

    // One try per block; when it fails the previous block's loops stay in use.
    loopJobs.exchange().tryPickUp (blockSource, blockArranged);

    auto controls = readControls();
    controls.mode.restart = restartRequested.exchange (false);

    const auto host = dravo::SongTransport::readHost (getPlayHead(), songBpm.load());
    hostTempoKnown.store (host.tempoKnown, std::memory_order_relaxed);
    songBpm.store (host.tempo, std::memory_order_relaxed);

    mainPath.setKeyRenders (keysRenderer.pickUpRender (mainPath.renderedKeysSettled()),
                            rawKeysCut.pickUp (mainPath.rawKeysSettled()));

    const auto report = mainPath.process (buffer, midi, blockSource, blockArranged, host, controls);
    keysRenderer.setWantedSlices (report.wantedSlices);
    currentKeyNote.store (report.keyNote, std::memory_order_relaxed);

    sounding.store (report.sounding, std::memory_order_relaxed);
    currentBeat.store (report.beat, std::memory_order_relaxed);
    playPosition.store (report.playPosition, std::memory_order_relaxed);
    liveFieldX.store (report.fieldPoint.x, std::memory_order_relaxed);
    liveFieldY.store (report.fieldPoint.y, std::memory_order_relaxed);
    peakLevel.store (report.peak, std::memory_order_relaxed);
}
