#include "core/DravoProcessor.h"

#include "core/ChunkPlan.h"
#include "core/OutputCurves.h"
#include "core/SliceLookup.h"
#include "playback/FxField.h"
#include "playback/Motion.h"

#include <cmath>

namespace
{
float valueOf (const std::atomic<float>* p) noexcept { return p->load (std::memory_order_relaxed); }
bool isOn (const std::atomic<float>* p) noexcept { return valueOf (p) > 0.5f; }

int indexOf (const std::atomic<float>* p, int lastIndex) noexcept
{
    const auto v = valueOf (p);
    return std::isfinite (v) ? juce::jlimit (0, lastIndex, static_cast<int> (v)) : 0;
}

// A loop is played only at the rate it was prepared for; the timer resamples the others.
bool usableAt (const dravo::Loop* loop, double sampleRate) noexcept
{
    return loop != nullptr && std::abs (loop->rate - sampleRate) < 0.5;
}

dravo::MotionTarget motionTarget (const std::atomic<float>* shape, const std::atomic<float>* rate,
                                  const std::atomic<float>* depth) noexcept
{
    return { indexOf (shape, 9), indexOf (rate, 8), valueOf (depth) };
}

void clear (float* p, int n) noexcept { std::fill (p, p + n, 0.0f); }

void scale (float* a, float* b, const float* gain, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        a[i] *= gain[i];
        b[i] *= gain[i];
    }
}

constexpr int slicesMode = 1;
} // namespace

//==============================================================================
void DravoProcessor::setPreviewPlaying (bool on)
{
    if (on && ! previewPlaying.load())
        restartRequested.store (true);

    previewPlaying.store (on);
}

void DravoProcessor::prepareCallback (double sampleRate, int maximumBlockSize)
{
    juce::ignoreUnused (maximumBlockSize);
    callbackRate = sampleRate;

    const auto bloomLatency = bloom.getLatency();
    const auto chainLatency = getChainLatency();

    for (auto* b : { &engineBuffer, &bloomBuffer, &dryBuffer, &keysBuffer, &compareKeysBuffer, &compareBuffer, &spareChannels })
    {
        b->setSize (2, dravo::maxChunkSize);
        b->clear();
    }

    alignmentRing.setSize (2, std::max (1, bloomLatency));
    alignmentRing.clear();
    alignmentWrite = 0;

    positionHistory.assign ((size_t) std::max (1, chainLatency), -1.0);
    positionWrite = 0;

    preRollBuffer.setSize (2, std::max (1, chainLatency));
    preRollBuffer.clear();
    preRollPositions.assign ((size_t) std::max (1, chainLatency), -1.0);

    postReplay.prepare (sampleRate);

    dravo::OutputStage::Settings initial;
    initial.lowCut = valueOf (params.lowCut);
    initial.highCut = valueOf (params.highCut);
    initial.mix = valueOf (params.mix);
    initial.outputGain = dravo::decibelsToGain (valueOf (params.output));
    initial.bypassed = isOn (params.bypass);
    initial.compare = bypassCompare.load();
    initial.bloomAmount = valueOf (params.bloomAmt);
    outputStage.prepare (sampleRate, initial);
    peakLevel.store (0.0f);

    transport.reset();
    gridPhase = 0;
    gridLenses = readLensSettings();
    wasAudible = false;
    lensLoopDelay.reset();
    bloomGate.prepare (sampleRate);
    chordGain = 1.0f;
    compareStartState = 0;
    compareWasActive = false;
    playPosition.store (-1.0);
}

//==============================================================================
void DravoProcessor::readMidi (juce::MidiBuffer& midi, int numSamples, const dravo::Loop* arranged, bool slices,
                               MidiBlock& out)
{
    out.numEvents = out.nextEvent = 0;
    out.freshChord = false;

    if (slices)
    {
        for (const auto metadata : midi)
        {
            if (out.numEvents >= MidiBlock::maxEvents)
                break;

            const auto message = metadata.getMessage();
            const auto offset = juce::jlimit (0, std::max (0, numSamples - 1), metadata.samplePosition);

            if (message.isNoteOn())
            {
                // Which slice a key plays is the key mapping's; until then every key plays the first.
                if (arranged != nullptr)
                    out.events[(size_t) out.numEvents++] = { offset, message.getNoteNumber(), 0,
                                                             std::pow (message.getFloatVelocity(), 1.5f) };
            }
            else if (message.isNoteOff())
            {
                out.events[(size_t) out.numEvents++] = { offset, message.getNoteNumber(), -1, -1.0f };
            }
            else if (message.isAllNotesOff() || message.isAllSoundOff())
            {
                out.events[(size_t) out.numEvents++] = { offset, -1, -1, -1.0f };
            }
        }
    }
    else
    {
        // Chord mode: keys left over from Slices mode stop. The chord gate stays closed here.
        keyPlayer.release (-1);
        compareKeyPlayer.release (-1);
    }

    midi.clear();
}

void DravoProcessor::renderKeyPlayers (MidiBlock& midi, int offset, int numSamples, float attack, float release)
{
    auto* keysL = keysBuffer.getWritePointer (0);
    auto* keysR = keysBuffer.getWritePointer (1);
    auto* compareL = compareKeysBuffer.getWritePointer (0);
    auto* compareR = compareKeysBuffer.getWritePointer (1);
    clear (keysL, numSamples);
    clear (keysR, numSamples);
    clear (compareL, numSamples);
    clear (compareR, numSamples);

    int t = 0;

    const auto renderTo = [&] (int end)
    {
        if (end <= t)
            return;

        keyPlayer.render (nullptr, keysL + t, keysR + t, end - t, attack, release);
        compareKeyPlayer.render (nullptr, compareL + t, compareR + t, end - t, 0.002f, 0.0f);
        t = end;
    };

    while (midi.nextEvent < midi.numEvents && midi.events[(size_t) midi.nextEvent].offset < offset + numSamples)
    {
        const auto& e = midi.events[(size_t) midi.nextEvent++];
        renderTo (std::max (t, e.offset - offset));

        for (auto* player : { &keyPlayer, &compareKeyPlayer })
        {
            if (e.gain >= 0.0f)
                player->noteOn (e.note, e.slice, e.gain);
            else
                player->release (e.note);
        }
    }

    renderTo (numSamples);
}

//==============================================================================
// Start synchronisation. Until starts are primed on the start-up thread every start is
// primed right here: it is immediate, and a jump while playing re-primes the chain.
DravoProcessor::StartOutcome DravoProcessor::synchroniseStart (dravo::SongTransport::Block& block,
                                                               const dravo::Loop* arranged,
                                                               const dravo::PlaybackEngine::Settings& settings,
                                                               bool freshChord)
{
    StartOutcome result;
    const bool playsLoop = block.playing && arranged != nullptr;

    if (playsLoop && (! wasAudible || freshChord || block.jumped))
    {
        preRoll (*arranged, block.position, block.tempo, settings);
        resetPlaybackState();
    }

    result.audible = playsLoop;
    return result;
}

void DravoProcessor::preRoll (const dravo::Loop& loop, double position, double tempo,
                              const dravo::PlaybackEngine::Settings& settings)
{
    const auto tunerLatency = tuner.getLatency();
    const auto bloomLatency = bloom.getLatency();
    const auto total = tunerLatency + bloomLatency;

    if (total <= 0 || preRollBuffer.getNumSamples() < total || (int) preRollPositions.size() < total)
        return;

    auto* left = preRollBuffer.getWritePointer (0);
    auto* right = preRollBuffer.getWritePointer (1);
    auto* positions = preRollPositions.data();

    playbackEngine.render (&loop, left, right, total, position, tempo, true, settings, positions);

    tuner.setSettings (readTunerSettings (&loop));
    tuner.reset();

    for (int o = 0; o < total; o += dravo::maxChunkSize)
    {
        const auto m = std::min (dravo::maxChunkSize, total - o);
        tuner.process (left + o, right + o, positions + o, m);
    }

    const auto historyLength = (int) positionHistory.size();
    for (int i = 0; i < total; ++i)
        positionHistory[(size_t) ((positionWrite + i) % historyLength)] = positions[i];

    if (bloomLatency > 0)
    {
        auto* ringL = alignmentRing.getWritePointer (0);
        auto* ringR = alignmentRing.getWritePointer (1);

        for (int i = 0; i < bloomLatency; ++i)
        {
            const auto at = (alignmentWrite + i) % bloomLatency;
            ringL[at] = left[tunerLatency + i];
            ringR[at] = right[tunerLatency + i];
        }

        if (bloomGate.isPrimed())
        {
            bloom.setSettings (readBloomSettings());
            auto* feedL = bloomBuffer.getWritePointer (0);
            auto* feedR = bloomBuffer.getWritePointer (1);

            for (int o = 0; o < bloomLatency; o += dravo::maxChunkSize)
            {
                const auto m = std::min (dravo::maxChunkSize, bloomLatency - o);
                std::copy (left + tunerLatency + o, left + tunerLatency + o + m, feedL);
                std::copy (right + tunerLatency + o, right + tunerLatency + o + m, feedR);
                bloom.process (feedL, feedR, m);
            }
        }
    }
}

void DravoProcessor::resetChain()
{
    playbackEngine.reset();
    tuner.reset();
    alignmentRing.clear();
    bloom.reset();
    bloomGate.reset();
    std::fill (positionHistory.begin(), positionHistory.end(), -1.0);
}

void DravoProcessor::resetPlaybackState()
{
    postReplay.resetTracking();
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

    const auto n = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();
    const auto sr = callbackRate;

    if (sr <= 0.0)
    {
        buffer.clear();
        midi.clear();
        return;
    }

    // One try per block; when it fails the previous block's loops stay in use.
    loops.tryPickUp (blockSource, blockArranged);
    const auto* arranged = usableAt (blockArranged, sr) ? blockArranged : nullptr;
    const auto* source = usableAt (blockSource, sr) ? blockSource : nullptr;

    const bool slices = indexOf (params.midiMode, 1) == slicesMode;
    MidiBlock keys;
    readMidi (midi, n, arranged, slices, keys);

    // Transport.
    const auto host = dravo::SongTransport::readHost (getPlayHead(), songBpm.load());
    hostTempoKnown.store (host.tempoKnown, std::memory_order_relaxed);
    songBpm.store (host.tempo, std::memory_order_relaxed);

    dravo::SongTransport::Mode mode;
    mode.previewPlaying = previewPlaying.load();
    mode.followPlayHead = followPlayHead.load();
    mode.slicesMode = slices;
    mode.gateOpen = false;
    mode.restart = restartRequested.exchange (false);
    auto block = transport.begin (host, mode, sr, n);
    const auto tempo = block.tempo;

    const auto settingsA = arranged != nullptr ? readPlaybackSettings (*arranged, tempo)
                                               : dravo::PlaybackEngine::Settings();
    tuner.setSettings (readTunerSettings (arranged));
    if (arranged != nullptr)
        tuner.setLoopHits (arranged->analysis.hits.data(), (int) arranged->analysis.hits.size(), arranged->getNumSamples());
    else
        tuner.setLoopHits (nullptr, 0, 0);

    const auto start = synchroniseStart (block, arranged, settingsA, keys.freshChord);
    const bool playsLoop = block.playing && arranged != nullptr;
    const auto bps = block.beatsPerSample;

    // Fades around stops and starts.
    if (wasAudible && ! playsLoop)
        fadeOutCounter = arranged != nullptr ? fadeOutLength : 0;
    if (start.startRequested)
        fadeOutCounter = 0;
    if (start.audible && ! wasAudible && mode.previewPlaying)
        fadeInCounter = fadeInLength;

    transport.advance (block, n, start.hold);
    sounding.store (playsLoop, std::memory_order_relaxed);
    currentBeat.store (block.position, std::memory_order_relaxed);

    // The lenses hear the source loop only once its audio has come through the tuner and Bloom.
    const auto latency = getChainLatency();
    const auto* lensLoop = lensLoopDelay.next (arranged != nullptr ? blockSource : nullptr, latency, n);

    auto lensSettings = readLensSettings();
    lensSettings.sounding = (playsLoop || keyPlayer.isSounding()) && arranged != nullptr;
    lensSettings.loop = lensLoop;

    const auto bloomSettings = readBloomSettings();
    const auto bloomBase = valueOf (params.bloomAmt);
    const juce::Point<float> fieldBase { valueOf (params.fieldX), valueOf (params.fieldY) };
    const auto fieldDepth = valueOf (params.fieldDepth);
    const auto fieldSize = valueOf (params.fieldSize);
    const auto fieldTurn = valueOf (params.fieldTurn);
    const auto fieldShape = indexOf (params.fieldShape, 8);
    const auto fieldPeriod = dravo::fieldRateBeats (indexOf (params.fieldRate, 7));

    dravo::MotionSettings motion;
    motion.bloom = motionTarget (params.bloomMoShape, params.bloomMoRate, params.bloomMoDepth);
    motion.heat = motionTarget (params.heatMoShape, params.heatMoRate, params.heatMoDepth);
    motion.lift = motionTarget (params.liftMoShape, params.liftMoRate, params.liftMoDepth);
    motion.iris = motionTarget (params.irisMoShape, params.irisMoRate, params.irisMoDepth);
    motion.flicker = motionTarget (params.flickerMoShape, params.flickerMoRate, params.flickerMoDepth);
    motion.trails = motionTarget (params.trailsMoShape, params.trailsMoRate, params.trailsMoDepth);
    motion.haze = motionTarget (params.hazeMoShape, params.hazeMoRate, params.hazeMoDepth);

    // Output stage and the BYPASS compare.
    dravo::OutputStage::Settings output;
    output.lowCut = valueOf (params.lowCut);
    output.highCut = valueOf (params.highCut);
    output.mix = valueOf (params.mix);
    output.outputGain = dravo::decibelsToGain (valueOf (params.output));
    output.bypassed = bypassedCall || isOn (params.bypass);
    output.compare = bypassCompare.load (std::memory_order_relaxed);
    const bool compareActive = outputStage.beginBlock (output);

    if (! compareActive && compareWasActive && compareStartState != 1)
        comparePlaybackEngine.reset();
    compareWasActive = compareActive;

    dravo::PlaybackEngine::Settings settingsB;
    if (source != nullptr)
    {
        settingsB.fit = isOn (params.fit);
        settingsB.punch = 1.0f;
        const auto& a = source->analysis;
        settingsB.resyncBeats = settingsB.fit ? a.beats : (a.bpm > 0.0 ? a.beats * tempo / a.bpm : 0.0);
    }

    const auto attack = valueOf (params.envAttack) / 1000.0f;
    const auto release = valueOf (params.envRelease) / 1000.0f;

    wasAudible = start.audible;

    // Chunks.
    const auto s = juce::jlimit (0, n, start.silentPrefix);
    const auto startFadeLength = std::max (1, static_cast<int> (0.003 * sr));
    const auto bloomLatency = bloom.getLatency();
    const auto engineLead = latency * bps;
    const auto lensTempo = juce::jlimit (dravo::SongTransport::minTempo, dravo::SongTransport::maxTempo, tempo);
    const bool mono = numChannels < 2;
    const auto samplesPerBeat = arranged != nullptr && arranged->analysis.beats > 0.0
                                    ? arranged->getNumSamples() / arranged->analysis.beats : 0.0;

    auto* engineL = engineBuffer.getWritePointer (0);
    auto* engineR = engineBuffer.getWritePointer (1);
    auto* bloomL = bloomBuffer.getWritePointer (0);
    auto* bloomR = bloomBuffer.getWritePointer (1);
    auto* dryL = dryBuffer.getWritePointer (0);
    auto* dryR = dryBuffer.getWritePointer (1);
    const auto* keysL = keysBuffer.getReadPointer (0);
    const auto* keysR = keysBuffer.getReadPointer (1);
    auto* positions = chunkPositions.data();
    auto* delayed = delayedPositions.data();

    for (int o = 0; o < n;)
    {
        const auto m = dravo::chunkLength (n, s, o, gridPhase);
        const bool rendering = o >= s;
        const auto beat = block.position + o * bps;

        // Fade ramps of this chunk.
        const bool fadingIn = rendering && fadeInCounter > 0;
        if (fadingIn)
            for (int i = 0; i < m; ++i)
            {
                fadeInGain[(size_t) i] = 1.0f - (float) fadeInCounter / (float) fadeInLength;
                fadeInCounter = std::max (fadeInCounter - 1, 0);
            }

        const bool fadingOut = fadeOutCounter > 0;
        if (fadingOut)
        {
            for (int i = 0; i < m; ++i)
                fadeOutGain[(size_t) i] = (float) std::max (fadeOutCounter - i, 0) / (float) fadeOutLength;
            fadeOutCounter = std::max (fadeOutCounter - m, 0);
        }

        // Engine A, ahead of the song by the chain's latency, then the tuner.
        if (rendering)
        {
            playbackEngine.render (arranged, engineL, engineR, m, beat + engineLead, tempo,
                                   start.audible || fadingOut, settingsA, positions);
            if (fadingOut)
                scale (engineL, engineR, fadeOutGain.data(), m);

            if (latency > 0)
            {
                const auto length = (int) positionHistory.size();
                for (int i = 0; i < m; ++i)
                {
                    delayed[i] = positionHistory[(size_t) positionWrite];
                    positionHistory[(size_t) positionWrite] = positions[i];
                    positionWrite = (positionWrite + 1) % length;
                }
            }
            else
            {
                std::copy (positions, positions + m, delayed);
            }

            playPosition.store (samplesPerBeat > 0.0 && delayed[m - 1] >= 0.0 ? delayed[m - 1] / samplesPerBeat : -1.0,
                                std::memory_order_relaxed);
            tuner.process (engineL, engineR, positions, m);
        }
        else
        {
            clear (engineL, m);
            clear (engineR, m);
            std::fill (delayed, delayed + m, -1.0);
            playPosition.store (-1.0, std::memory_order_relaxed);
        }

        renderKeyPlayers (keys, o, m, attack, release);

        // Dry path, delayed by Bloom's latency so that it lines up with Bloom's output.
        if (rendering && bloomLatency > 0)
        {
            auto* ringL = alignmentRing.getWritePointer (0);
            auto* ringR = alignmentRing.getWritePointer (1);
            for (int i = 0; i < m; ++i)
            {
                dryL[i] = ringL[alignmentWrite];
                dryR[i] = ringR[alignmentWrite];
                ringL[alignmentWrite] = engineL[i];
                ringR[alignmentWrite] = engineR[i];
                alignmentWrite = (alignmentWrite + 1) % bloomLatency;
            }
        }
        else if (rendering)
        {
            std::copy (engineL, engineL + m, dryL);
            std::copy (engineR, engineR + m, dryR);
        }
        else
        {
            clear (dryL, m);
            clear (dryR, m);
        }

        // Motion and the FX field move the amounts, once per grid step of the stream; before
        // Bloom's run decision, which must see this step's amount.
        if (gridPhase == 0)
        {
            gridLenses = lensSettings;
            auto bloomAmount = bloomBase;
            dravo::applyMotionToLenses (gridLenses, bloomAmount, motion, beat);

            auto point = dravo::fieldPoint (fieldBase, fieldShape, fieldSize, fieldTurn, beat, fieldPeriod);
            if (arranged != nullptr && ! arranged->fieldPoints.empty() && delayed[0] >= 0.0)
            {
                const auto slice = dravo::arrangedSliceAt (arranged->slices.starts, delayed[0] + 1e-4);
                if (slice < (int) arranged->fieldPoints.size() && arranged->fieldPoints[(size_t) slice].x >= 0.0f)
                    point = { arranged->fieldPoints[(size_t) slice].x, arranged->fieldPoints[(size_t) slice].y };
            }
            liveFieldX.store (point.x, std::memory_order_relaxed);
            liveFieldY.store (point.y, std::memory_order_relaxed);
            dravo::applyFieldWeights (gridLenses, bloomAmount, point, fieldDepth);
            outputStage.setBloomAmountTarget (bloomAmount);
        }

        // Bloom runs while it has an amount and rings out for two seconds after.
        bool bloomRan = false;
        if (rendering)
        {
            const auto decision = bloomGate.next (outputStage.isBloomActive(), m);

            if (decision.run)
            {
                if (decision.resetFirst)
                    bloom.reset();

                for (int i = 0; i < m; ++i)
                {
                    bloomL[i] = engineL[i] + keysL[i];
                    bloomR[i] = engineR[i] + keysR[i];
                }

                bloom.setSettings (bloomSettings);
                bloom.process (bloomL, bloomR, m);
                bloomRan = true;
            }
        }

        if (! bloomRan)
        {
            clear (bloomL, m);
            clear (bloomR, m);
        }

        if (rendering)
        {
            // Start fades: the old sound goes before a primed start, the new one comes in after it lands.
            if (start.startRequested || start.startLanded)
            {
                for (int i = 0; i < m; ++i)
                {
                    const auto k = (float) (o + i + 1);
                    const auto g = start.startRequested ? std::max (0.0f, 1.0f - k / (float) startFadeLength)
                                                        : std::min (1.0f, (k - (float) s) / (float) startFadeLength);
                    dryL[i] *= g;
                    dryR[i] *= g;
                    bloomL[i] *= g;
                    bloomR[i] *= g;
                }
            }

            if (fadingIn)
            {
                scale (dryL, dryR, fadeInGain.data(), m);
                scale (bloomL, bloomR, fadeInGain.data(), m);
            }
        }

        if (block.gateTakesPart && chordGain != 1.0f)
            for (int i = 0; i < m; ++i)
            {
                dryL[i] *= chordGain;
                dryR[i] *= chordGain;
                bloomL[i] *= chordGain;
                bloomR[i] *= chordGain;
            }

        for (int i = 0; i < m; ++i)
        {
            dryL[i] += keysL[i];
            dryR[i] += keysR[i];
        }

        // What LIFT learns from and the loop it sees are this block's, not the grid step's.
        gridLenses.sounding = lensSettings.sounding;
        gridLenses.loop = lensSettings.loop;

        // Output stage around the lenses.
        auto* outL = numChannels > 0 ? buffer.getWritePointer (0, o) : spareChannels.getWritePointer (0);
        auto* outR = numChannels > 1 ? buffer.getWritePointer (1, o) : spareChannels.getWritePointer (1);

        outputStage.crossfadeBloom (dryL, dryR, bloomL, bloomR, outL, outR, m);
        lightPath.process (outL, outR, m, gridLenses, lensTempo, beat);
        outputStage.mixAndFold (dryL, dryR, outL, outR, m);
        postReplay.process (outL, outR, delayed, m, arranged);

        if (compareActive)
        {
            const bool engineBSilent = compareStartState != 0 || start.startRequested || ! rendering;

            if (engineBSilent)
            {
                outputStage.mixCompare (outL, outR, nullptr, nullptr, compareKeysBuffer.getReadPointer (0),
                                        compareKeysBuffer.getReadPointer (1), m);
            }
            else
            {
                auto* sourceL = compareBuffer.getWritePointer (0);
                auto* sourceR = compareBuffer.getWritePointer (1);
                const bool playingB = (start.audible || fadingOut)
                                      && (start.synchronous || comparePlaybackEngine.started());
                comparePlaybackEngine.render (source, sourceL, sourceR, m, beat, tempo, playingB, settingsB);

                if (fadingOut)
                    scale (sourceL, sourceR, fadeOutGain.data(), m);
                if (fadingIn)
                    scale (sourceL, sourceR, fadeInGain.data(), m);

                outputStage.mixCompare (outL, outR, sourceL, sourceR, compareKeysBuffer.getReadPointer (0),
                                        compareKeysBuffer.getReadPointer (1), m);
            }
        }

        outputStage.finishChunk (outL, outR, mono, m);
        o += m;
        gridPhase = (gridPhase + m) % dravo::maxChunkSize;
    }

    // Epilogue.
    for (int ch = 2; ch < numChannels; ++ch)
        buffer.clear (ch, 0, n);

    if (keyPlayer.isSounding())
        sounding.store (true, std::memory_order_relaxed);

    peakLevel.store (outputStage.endBlock (n), std::memory_order_relaxed);
}
