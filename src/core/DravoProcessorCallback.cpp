/*
 * Runs the audio block and the small controls that feed it. Other threads leave requests in
 * atomics; processBlock() collects them, picks up the newest loops and key renders, lets mainPath
 * fill the buffer, and publishes the report through atomics again. A bypassed block takes the same
 * route with a flag raised around it.
 */
#include "core/DravoProcessor.h"

#include "core/DravoProcessorStarter.h"
#include "core/StartTiming.h"

//==============================================================================
void DravoProcessor::setPreviewPlaying (bool on)
{
    // Only the change from off to on asks for a restart; a repeated call with true leaves the
    // playback running as it is.
    if (on && ! previewPlaying.load())
    {
        restartRequested.store (true);

        if (starter != nullptr)
            starter->wake();
    }

    previewPlaying.store (on);
}

void DravoProcessor::setScanPosition (double beats)
{
    const auto arranged = getArrangedLoop();
    // Without an arranged loop the length passed on is 0.0, so wrapScanPosition() has to cope with
    // a loop of no beats.
    scanPosition.store (dravo::wrapScanPosition (beats, arranged != nullptr ? arranged->analysis.beats : 0.0));
}

void DravoProcessor::preRoll (const StartRequest& request)
{
    if (request.loop != nullptr)
        mainPath.preRoll (*request.loop, request.position, request.tempo, request.settings, request.tuner, request.bloom);
}

void DravoProcessor::primeCompareEngine (const StartRequest& request)
{
    mainPath.primeCompareEngine (request.sourceLoop.get(), request.sourcePosition, request.tempo, request.sourceSettings);
}

void DravoProcessor::resetChain()
{
    mainPath.resetChain();
}

//==============================================================================
void DravoProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The flag is valid only during this call, so it must be lowered again before the next
    // ordinary block.
    bypassedCall = true;
    processBlock (buffer, midi);
    bypassedCall = false;
}

void DravoProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    // What is called from inside the block (a program chosen by a host) knows it is.
    processingThread.store (juce::Thread::getCurrentThreadId());
    // The guard also clears the thread on the early return below; a stale id would make
    // setCurrentProgram() on this thread defer its program to the timer.
    const juce::ScopeGuard leaving { [this] { processingThread.store (nullptr); } };

    if (! mainPath.isPrepared())
    {
        // Until the path is prepared the block gives silence and swallows its MIDI, and no pending
        // restart is consumed.
        buffer.clear();
        midi.clear();
        return;
    }

    // One try per block; when it fails the previous block's loops stay in use.
    loopJobs.exchange().tryPickUp (blockSource, blockArranged);

    auto controls = readControls();
    // The exchange reads and clears in one step, so one request restarts one block, and several
    // made between two blocks count as one.
    controls.mode.restart = restartRequested.exchange (false);
    controls.nonRealtime = isNonRealtime();

    // The last known tempo goes in and the resulting one is stored below, which carries it from
    // block to block.
    const auto host = dravo::SongTransport::readHost (getPlayHead(), songBpm.load());
    hostTempoKnown.store (host.tempoKnown, std::memory_order_relaxed);
    songBpm.store (host.tempo, std::memory_order_relaxed);

    mainPath.setKeyRenders (keysRenderer.pickUpRender (mainPath.renderedKeysSettled()),
                            rawKeysCut.pickUp (mainPath.rawKeysSettled()));

    const auto report = mainPath.process (buffer, midi, blockSource, blockArranged, host, controls);
    keysRenderer.setWantedSlices (report.wantedSlices);
    // Serial 0 stands for no arranged loop.
    keysRenderer.noteHeard ({ blockArranged != nullptr ? blockArranged->getSerial() : 0, controls.engine,
                              dravo::MainPath::tunerSettings (controls, blockArranged), host.tempo });
    // Each value is published by itself with relaxed order, so a reader may combine values from
    // two neighbouring blocks.
    currentKeyNote.store (report.keyNote, std::memory_order_relaxed);

    sounding.store (report.sounding, std::memory_order_relaxed);
    currentBeat.store (report.beat, std::memory_order_relaxed);
    playPosition.store (report.playPosition, std::memory_order_relaxed);
    liveFieldX.store (report.fieldPoint.x, std::memory_order_relaxed);
    liveFieldY.store (report.fieldPoint.y, std::memory_order_relaxed);
    peakLevel.store (report.peak, std::memory_order_relaxed);
    midiKeyMask.store (report.keyMask, std::memory_order_relaxed);
    heldNoteCount.store (report.heldNotes, std::memory_order_relaxed);
}
