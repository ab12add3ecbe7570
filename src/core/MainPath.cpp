#include "core/MainPath.h"

#include "core/FramePhase.h"
#include "base/MusicalKey.h"
#include "core/SliceLookup.h"
#include "core/StartTiming.h"
#include "playback/FxField.h"

#include <cmath>

namespace dravo
{
namespace
{
// A loop is played only at the rate it was prepared for; the timer resamples the others.
bool usableAt (const Loop* loop, double sampleRate) noexcept
{
    return loop != nullptr && std::abs (loop->rate - sampleRate) < 0.5;
}

int roundedSamples (double seconds, double sampleRate)
{
    return std::max (1, static_cast<int> (std::lround (seconds * sampleRate)));
}

double roundHalfAway (double x) noexcept { return std::round (x); }

void clear (float* p, int n) noexcept { std::fill (p, p + n, 0.0f); }

void scale (float* a, float* b, const float* gain, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        a[i] *= gain[i];
        b[i] *= gain[i];
    }
}
} // namespace

//==============================================================================
PlaybackEngine::Settings MainPath::engineSettings (const Controls& controls, const Loop& loop, double songTempo) noexcept
{
    auto s = controls.engine;
    const auto r = controls.resyncBars;

    if (r == 0.0)
    {
        const auto beats = loop.analysis.beats;
        if (beats > 0.0)
            s.resyncBeats = s.fit ? beats
                                  : (loop.analysis.bpm > 0.0 ? beats * songTempo / loop.analysis.bpm : 0.0);
    }
    else if (r > 0.0)
    {
        s.resyncBeats = r * 4.0;
    }

    return s;
}

Tuner::Settings MainPath::tunerSettings (const Controls& controls, const Loop* loop) noexcept
{
    auto s = controls.tuner;

    if (loop != nullptr)
    {
        const double x = controls.engine.shift;
        const auto c = (x - roundHalfAway (x)) * 100.0 + loop->analysis.tuningCents;
        s.cents = static_cast<float> (c - roundHalfAway (c / 100.0) * 100.0);
    }

    return s;
}

//==============================================================================
void MainPath::prepare (double rate, int maximumBlockSize, const Controls& initial)
{
    fadeOutLength = roundedSamples (0.01, rate);
    fadeOutCounter = 0;
    fadeInLength = roundedSamples (0.003, rate);
    fadeInCounter = 0;

    playbackEngine.prepare (rate);
    tuner.prepare (rate);
    keyPlayer.prepare (rate);
    compareKeyPlayer.prepare (rate);
    renderedKeys = rawKeys = nullptr;
    comparePlaybackEngine.prepare (rate);
    comparePlaybackEngine.reset();
    bloom.prepare (rate);
    lightPath.prepare (rate, std::max (maxChunkSize, maximumBlockSize));

    sampleRate = rate;
    controls = initial;

    const auto bloomLatency = bloom.getLatency();
    const auto chainLatency = getLatency();

    for (auto* b : { &engineBuffer, &bloomBuffer, &dryBuffer, &keysBuffer, &compareKeysBuffer, &compareBuffer, &spareChannels })
    {
        b->setSize (2, maxChunkSize);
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

    postReplay.prepare (rate);
    outputStage.prepare (rate, initial.output);

    transport.reset();
    gridPhase = 0;
    gridLenses = initial.lenses;
    wasAudible = false;
    lensLoopDelay.reset();
    bloomGate.prepare (rate);
    chordGate.prepare (rate);
    mainStart = {};
    compareStart = {};
    compareWasActive = false;
    playPosition = -1.0;
}

void MainPath::release() noexcept
{
    lensLoopDelay.reset();

    // The keys let go of their slices too, so that the sets they came from may be released.
    keyPlayer.reset();
    compareKeyPlayer.reset();
    renderedKeys = rawKeys = nullptr;
}

//==============================================================================
void MainPath::readMidi (juce::MidiBuffer& midi, int numSamples, const Loop* arranged, bool slicesMode)
{
    keys.read (midi, numSamples, arranged, slicesMode);
    midi.clear();

    if (slicesMode)
        return;

    // Chord mode: keys left over from Slices mode stop, and the chord just read is the key
    // from this block on.
    keyPlayer.noteOff (-1);
    compareKeyPlayer.noteOff (-1);
    controls.tuner.keyMask = keyMaskFor (true, keys.keyMask(), controls.tuner.keyMask);
    controls.bloom.keyMask = keyMaskFor (true, keys.keyMask(), controls.bloom.keyMask);
}

// Before the transport: an open gate plays the loop. A fresh chord restarts it, and with the
// host stopped beat 0 falls on the chord's first note.
bool MainPath::openChordGate (const SongTransport::Host& host, const Loop* arranged)
{
    auto& mode = controls.mode;
    const auto chordStart = keys.chordStart();
    const bool freshChord = chordGate.begin (SongTransport::gateTakesPart (mode), arranged != nullptr, chordStart,
                                             keys.chordRelease(), keys.heldNotes());

    if (freshChord && ! host.playing)
        transport.setFreePosition (-chordStart * SongTransport::beatsPerSample (host.tempo, sampleRate));

    mode.gateOpen = chordGate.isOpen();
    return freshChord;
}

//==============================================================================
// Start synchronisation. A start renders the chain's latency ahead before it is heard (the
// priming). With the start-up thread the callback asks for it at a block's end, keeps engine
// A silent meanwhile and lands the start on a target beat; without one (or offline) the
// priming runs right here and the start is immediate.
MainPath::StartOutcome MainPath::synchroniseStart (SongTransport::Block& block, const Loop* arranged,
                                                   const Loop* source, int n, bool freshChord)
{
    StartOutcome result;
    const bool playsLoop = block.playing && arranged != nullptr;

    collectPrimedStarts();
    result.synchronous = handOver == nullptr || controls.nonRealtime;

    if (mainStart.phase != StartPhase::none && mainStart.synced && block.jumped)
        mainStart.stale = true;

    landPrimedStart (block, playsLoop, arranged, n, result);

    // Engine B primed with a main start runs in step with it from its landing.
    if (compareStart.phase == StartPhase::primed && compareStart.withMain)
    {
        if (! result.startLanded && mainStart.phase == StartPhase::none)
            comparePlaybackEngine.reset();
        if (result.startLanded || mainStart.phase == StartPhase::none)
            compareStart.phase = StartPhase::none;
    }

    if (playsLoop && mainStart.phase == StartPhase::none && ! result.startLanded)
        startOrFollow (block, *arranged, n, freshChord, result);

    result.audible = playsLoop && mainStart.phase == StartPhase::none && ! result.startRequested && ! result.waits;
    settleCompareStart (source, result);

    result.hold = ((mainStart.phase != StartPhase::none || result.startRequested) && ! mainStart.synced)
                  || (result.waits && ! block.synced);
    return result;
}

void MainPath::collectPrimedStarts() noexcept
{
    if (handOver == nullptr || (mainStart.phase != StartPhase::priming && compareStart.phase != StartPhase::priming)
        || handOver->getState() != StartHandOver::done)
        return;

    handOver->collect();

    for (auto* start : { &mainStart, &compareStart })
        if (start->phase == StartPhase::priming)
            start->phase = StartPhase::primed;
}

// A primed start lands when the block reaches its target, still playing the loop it was
// primed for in the same way; anything else abandons it.
void MainPath::landPrimedStart (SongTransport::Block& block, bool playsLoop, const Loop* arranged, int n,
                                StartOutcome& result)
{
    auto& start = mainStart;

    if (start.phase == StartPhase::primed)
    {
        const bool stillWanted = playsLoop && start.isFor (arranged) && block.synced == start.synced
                                 && ! (start.synced && start.stale);

        if (! stillWanted)
        {
            resetChain();
            start.phase = StartPhase::none;
        }
        else if (start.synced)
        {
            result.silentPrefix = landingOffset (start.target, block.position, block.beatsPerSample, n);
        }
        else
        {
            block.position = start.target;
        }

        if (stillWanted && result.silentPrefix < n)
        {
            start.phase = StartPhase::none;
            result.startLanded = true;
            resetPlaybackState();
        }
    }
    else if (start.phase == StartPhase::priming)
    {
        result.silentPrefix = n;
    }

    // The free position waits at the target while the start is primed.
    if (start.phase == StartPhase::priming && ! start.synced)
        block.position = start.target;
}

// Engine A was heard: it follows the song by itself. Otherwise this is a start.
void MainPath::startOrFollow (SongTransport::Block& block, const Loop& arranged, int n, bool freshChord,
                              StartOutcome& result)
{
    const auto primeHere = [&]
    {
        preRoll (arranged, block.position, block.tempo, plan.settingsA, tunerSettings (controls, &arranged), controls.bloom);
        resetPlaybackState();
    };

    if (wasAudible && ! freshChord)
    {
        // Inside the block a jump primes the delay lines again; with the start-up thread they
        // catch up by themselves.
        if (block.jumped && result.synchronous)
            primeHere();
        return;
    }

    if (result.synchronous)
    {
        primeHere();
        return;
    }

    if (compareStart.phase == StartPhase::priming)
    {
        // Engine B alone is being primed: the start waits for the mailbox.
        result.waits = true;
        if (! block.synced)
            block.position = std::max (block.position, 0.0);
        return;
    }

    mainStart.synced = block.synced;
    mainStart.stale = false;
    mainStart.target = startTarget (block.position, block.synced, handOver->getStartCost(), sampleRate, n,
                                    block.beatsPerSample);
    mainStart.primedFor (arranged);

    if (! block.synced)
        block.position = mainStart.target;

    result.startRequested = true;
}

// Engine B primed alone (the compare switched on while engine A plays) joins at once, unless
// what it was primed for went away; and it is primed when it has not started.
void MainPath::settleCompareStart (const Loop* source, StartOutcome& result) noexcept
{
    if (compareStart.phase == StartPhase::primed && ! compareStart.withMain)
    {
        if (! plan.compareActive || ! compareStart.isFor (source) || ! result.audible)
            comparePlaybackEngine.reset();
        compareStart.phase = StartPhase::none;
    }

    result.compareRequested = ! result.synchronous && plan.compareActive && source != nullptr && result.audible
                              && compareStart.phase == StartPhase::none && ! result.startRequested
                              && ! comparePlaybackEngine.started();
}

// The block's end: the request goes to the start-up thread, which primes from now on.
void MainPath::handOverRequest (int n) noexcept
{
    const auto& start = plan.start;

    if ((! start.startRequested && ! start.compareRequested) || handOver == nullptr)
        return;

    jassert (mainStart.phase == StartPhase::none && compareStart.phase == StartPhase::none);

    // The counts taken here are dropped by the start-up thread: the audio thread only ever
    // raises a loop's count. Published loops are never changed, so the const goes.
    auto& request = handOver->beginRequest();
    request.tempo = plan.tempo;

    if (start.startRequested)
    {
        request.loop = const_cast<Loop*> (plan.arranged);
        request.position = mainStart.target;
        request.settings = plan.settingsA;
        request.tuner = tunerSettings (controls, plan.arranged);
        request.bloom = controls.bloom;
        mainStart.phase = StartPhase::priming;
    }

    if (plan.compareActive && plan.source != nullptr)
    {
        request.sourceLoop = const_cast<Loop*> (plan.source);
        request.sourcePosition = start.startRequested ? mainStart.target
                                                      : plan.transport.position + n * plan.beatsPerSample;
        request.sourceSettings = plan.settingsB;
        compareStart.phase = StartPhase::priming;
        compareStart.withMain = start.startRequested;
        compareStart.primedFor (*plan.source);
    }

    handOver->post();
}

void MainPath::preRoll (const Loop& loop, double position, double tempo, const PlaybackEngine::Settings& settings,
                        const Tuner::Settings& tunerSettings, const BloomEngine::Settings& bloomSettings) noexcept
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

    // The tuner starts wet, so the start is tuned from its first audible sample; its frames
    // keep half a hop away from a primed Bloom's, and at phase 0 while Bloom has none.
    tuner.setSettings (tunerSettings);
    tuner.setLoopHits (loop.analysis.hits.data(), (int) loop.analysis.hits.size(), loop.getNumSamples());
    tuner.resetAtPhase (bloomGate.isPrimed() ? tunerPhaseForStart (tuner.getHop(), bloom.getHop(), bloom.getHopCounter(),
                                                                   bloomLatency, total)
                                             : 0);

    for (int o = 0; o < total; o += maxChunkSize)
    {
        const auto m = std::min (maxChunkSize, total - o);
        tuner.process (left + o, right + o, positions + o, m);
    }

    const auto historyLength = (int) positionHistory.size();
    for (int i = 0; i < total; ++i)
        positionHistory[(size_t) ((positionWrite + i) % historyLength)] = positions[i];

    if (bloomLatency > 0)
    {
        auto* ringL = alignmentRing.getWritePointer (0);
        auto* ringR = alignmentRing.getWritePointer (1);
        auto* tailL = left + tunerLatency;
        auto* tailR = right + tunerLatency;

        for (int i = 0; i < bloomLatency; ++i)
        {
            const auto at = (alignmentWrite + i) % bloomLatency;
            ringL[at] = tailL[i];
            ringR[at] = tailR[i];
        }

        // Bloom hears the same tail, in place: its output is not needed, and the callback's
        // own Bloom buffer may be in use meanwhile.
        if (bloomGate.isPrimed())
        {
            bloom.setSettings (bloomSettings);

            for (int o = 0; o < bloomLatency; o += maxChunkSize)
                bloom.process (tailL + o, tailR + o, std::min (maxChunkSize, bloomLatency - o));
        }
    }
}

void MainPath::primeCompareEngine (const Loop* source, double position, double tempo,
                                   const PlaybackEngine::Settings& settings) noexcept
{
    const bool playable = source != nullptr && source->getNumSamples() >= 16 && tempo > 0.0
                          && source->analysis.beats > 0.0 && sampleRate > 0.0;

    if (! playable)
    {
        comparePlaybackEngine.reset();
        return;
    }

    float scratchL = 0.0f, scratchR = 0.0f;
    comparePlaybackEngine.renderBlock (source, &scratchL, &scratchR, 1, position - tempo / (sampleRate * 60.0), tempo,
                                       true, settings);
}

void MainPath::resetChain() noexcept
{
    playbackEngine.reset();
    tuner.reset();
    alignmentRing.clear();
    bloom.reset();
    bloomGate.reset();
    std::fill (positionHistory.begin(), positionHistory.end(), -1.0);
}

void MainPath::resetPlaybackState()
{
    postReplay.resetTracking();
}

//==============================================================================
MainPath::Report MainPath::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, const Loop* source,
                                    const Loop* arranged, const SongTransport::Host& host,
                                    const Controls& blockControls) noexcept
{
    jassert (isPrepared());
    const auto n = buffer.getNumSamples();

    planBlock (buffer, midi, source, arranged, host, blockControls);

    Report report;
    report.sounding = plan.playsLoop;
    report.beat = plan.transport.position;

    for (int o = 0; o < n;)
    {
        Chunk chunk;
        chunk.offset = o;
        chunk.length = chunkLength (n, plan.silentPrefix, o, gridPhase);
        chunk.rendering = o >= plan.silentPrefix;
        chunk.beat = plan.transport.position + o * plan.beatsPerSample;

        fadeRamps (chunk);
        renderEngineA (chunk);
        renderKeyPlayers (chunk);
        alignDry (chunk);

        // Motion and the FX field move the amounts once per grid step of the stream; before
        // Bloom's run decision, which must see this step's amount.
        if (gridPhase == 0)
            gridStep (chunk);

        runBloom (chunk);
        applyStartFades (chunk);
        addKeys (chunk);

        auto* outL = plan.numChannels > 0 ? buffer.getWritePointer (0, o) : spareChannels.getWritePointer (0);
        auto* outR = plan.numChannels > 1 ? buffer.getWritePointer (1, o) : spareChannels.getWritePointer (1);
        renderOutput (chunk, outL, outR);

        if (plan.compareActive)
            mixCompare (chunk, outL, outR);

        outputStage.finishChunk (outL, outR, plan.mono, chunk.length);
        o += chunk.length;
        gridPhase = (gridPhase + chunk.length) % maxChunkSize;
    }

    handOverRequest (n);

    // Releases that found the event list full are not lost: they come at the block's end.
    keys.releaseLate ([this] (int note)
    {
        keyPlayer.noteOff (note);
        compareKeyPlayer.noteOff (note);
    });
    chordGate.endBlock (plan.transport.gateTakesPart, keys.heldNotes());

    for (int ch = 2; ch < plan.numChannels; ++ch)
        buffer.clear (ch, 0, n);

    if (keyPlayer.isActive())
        report.sounding = true;

    report.keyNote = keyPlayer.currentNote();
    report.wantedSlices = keyPlayer.wantedSlices();

    report.playPosition = playPosition;
    report.fieldPoint = livePoint;
    report.keyMask = keys.keyMask();
    report.heldNotes = keys.heldNotes();
    report.peak = outputStage.endBlock (n);
    return report;
}

void MainPath::planBlock (const juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, const Loop* blockSource,
                          const Loop* blockArranged, const SongTransport::Host& host, const Controls& blockControls)
{
    controls = blockControls;
    const auto n = buffer.getNumSamples();
    const auto sr = sampleRate;

    const auto* arranged = usableAt (blockArranged, sr) ? blockArranged : nullptr;
    const auto* source = usableAt (blockSource, sr) ? blockSource : nullptr;
    plan.arranged = arranged;
    plan.source = source;
    plan.numChannels = buffer.getNumChannels();

    // Keys are mapped on the arranged loop: a rendered set cut otherwise (just after 8 slices
    // became 16, before the renderer caught up) would play other sound under them, so it plays
    // nothing. The raw cut is cut again as soon as the loop changes, and held keys play on.
    plan.renderedKeys = renderedKeys != nullptr && arranged != nullptr && renderedKeys->isCutOf (*arranged)
                            ? renderedKeys : nullptr;

    readMidi (midi, n, arranged, controls.mode.slicesMode);
    const bool freshChord = openChordGate (host, arranged);

    // Transport.
    const auto& mode = controls.mode;
    auto& block = plan.transport;
    block = transport.begin (host, mode, sr, n);
    const auto tempo = block.tempo;
    plan.tempo = tempo;

    plan.settingsA = arranged != nullptr ? engineSettings (controls, *arranged, tempo) : PlaybackEngine::Settings();

    // The output stage's ramps and engine B's settings: whether the compare runs is part of
    // the start decision.
    plan.compareActive = outputStage.beginBlock (controls.output);

    plan.settingsB = PlaybackEngine::Settings();
    if (source != nullptr)
    {
        auto& settingsB = plan.settingsB;
        settingsB.fit = controls.engine.fit;
        settingsB.punch = 1.0f;
        const auto& a = source->analysis;
        settingsB.resyncBeats = settingsB.fit ? a.beats : (a.bpm > 0.0 ? a.beats * tempo / a.bpm : 0.0);
    }

    const auto start = synchroniseStart (block, arranged, source, n, freshChord);
    plan.start = start;
    plan.playsLoop = block.playing && arranged != nullptr;
    plan.beatsPerSample = block.beatsPerSample;

    // While the start-up thread primes the tuner it is the only one to touch it.
    if (mainStart.phase != StartPhase::priming)
    {
        tuner.setSettings (tunerSettings (controls, arranged));
        if (arranged != nullptr)
            tuner.setLoopHits (arranged->analysis.hits.data(), (int) arranged->analysis.hits.size(), arranged->getNumSamples());
        else
            tuner.setLoopHits (nullptr, 0, 0);
    }

    // Fades around stops and starts.
    if (wasAudible && ! plan.playsLoop)
        fadeOutCounter = arranged != nullptr ? fadeOutLength : 0;
    if (start.startRequested)
        fadeOutCounter = 0;
    if (start.audible && ! wasAudible && mode.previewPlaying)
        fadeInCounter = fadeInLength;

    transport.advance (block, n, start.hold);

    // The lenses hear the source loop only once its audio has come through the tuner and Bloom.
    plan.latency = getLatency();
    const auto* lensLoop = lensLoopDelay.next (arranged != nullptr ? blockSource : nullptr, plan.latency, n);

    plan.lenses = controls.lenses;
    plan.lenses.sounding = (plan.playsLoop || keyPlayer.isActive()) && arranged != nullptr;
    plan.lenses.loop = lensLoop;

    // The BYPASS compare switched off: engine B starts afresh next time, unless it is being primed.
    if (! plan.compareActive && compareWasActive && compareStart.phase != StartPhase::priming)
        comparePlaybackEngine.reset();
    compareWasActive = plan.compareActive;

    wasAudible = start.audible;

    plan.silentPrefix = juce::jlimit (0, n, start.silentPrefix);
    plan.startFadeLength = std::max (1, static_cast<int> (0.003 * sr));
    plan.bloomLatency = bloom.getLatency();
    plan.engineLead = plan.latency * plan.beatsPerSample;
    plan.lensTempo = juce::jlimit (SongTransport::minTempo, SongTransport::maxTempo, tempo);
    plan.mono = plan.numChannels < 2;
    plan.samplesPerBeat = arranged != nullptr && arranged->analysis.beats > 0.0
                              ? arranged->getNumSamples() / arranged->analysis.beats : 0.0;
}

//==============================================================================
void MainPath::fadeRamps (Chunk& chunk) noexcept
{
    const auto m = chunk.length;

    chunk.fadingIn = chunk.rendering && fadeInCounter > 0;
    if (chunk.fadingIn)
        for (int i = 0; i < m; ++i)
        {
            fadeInGain[(size_t) i] = 1.0f - (float) fadeInCounter / (float) fadeInLength;
            fadeInCounter = std::max (fadeInCounter - 1, 0);
        }

    chunk.fadingOut = fadeOutCounter > 0;
    if (chunk.fadingOut)
    {
        for (int i = 0; i < m; ++i)
            fadeOutGain[(size_t) i] = (float) std::max (fadeOutCounter - i, 0) / (float) fadeOutLength;
        fadeOutCounter = std::max (fadeOutCounter - m, 0);
    }
}

// Engine A, ahead of the song by the chain's latency, then the tuner.
void MainPath::renderEngineA (const Chunk& chunk) noexcept
{
    const auto m = chunk.length;
    auto* engineL = engineBuffer.getWritePointer (0);
    auto* engineR = engineBuffer.getWritePointer (1);
    auto* positions = chunkPositions.data();
    auto* delayed = delayedPositions.data();

    if (! chunk.rendering)
    {
        clear (engineL, m);
        clear (engineR, m);
        std::fill (delayed, delayed + m, -1.0);
        playPosition = -1.0;
        return;
    }

    playbackEngine.render (plan.arranged, engineL, engineR, m, chunk.beat + plan.engineLead, plan.tempo,
                           plan.start.audible || chunk.fadingOut, plan.settingsA, positions);
    if (chunk.fadingOut)
        scale (engineL, engineR, fadeOutGain.data(), m);

    if (plan.latency > 0)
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

    playPosition = plan.samplesPerBeat > 0.0 && delayed[m - 1] >= 0.0 ? delayed[m - 1] / plan.samplesPerBeat : -1.0;
    tuner.process (engineL, engineR, positions, m);
}

void MainPath::renderKeyPlayers (const Chunk& chunk) noexcept
{
    const auto offset = chunk.offset;
    const auto numSamples = chunk.length;
    const auto attack = controls.attack, release = controls.release;
    auto* keysL = keysBuffer.getWritePointer (0);
    auto* keysR = keysBuffer.getWritePointer (1);
    auto* compareL = compareKeysBuffer.getWritePointer (0);
    auto* compareR = compareKeysBuffer.getWritePointer (1);
    clear (keysL, numSamples);
    clear (keysR, numSamples);
    clear (compareL, numSamples);
    clear (compareR, numSamples);

    const auto renderSpan = [&] (int from, int to)
    {
        keyPlayer.render (plan.renderedKeys, keysL + from, keysR + from, to - from, attack, release);
        compareKeyPlayer.render (rawKeys, compareL + from, compareR + from, to - from, 0.002f, 0.0f);
    };

    keys.play (offset, numSamples, renderSpan, [this] (const MidiKeys::KeyEvent& e)
    {
        MidiKeys::applyTo (keyPlayer, e);
        MidiKeys::applyTo (compareKeyPlayer, e);
    });

    // While a key sounds, the loop view's orb follows the newest key's slice.
    if (plan.arranged != nullptr && plan.samplesPerBeat > 0.0 && keyPlayer.isActive())
    {
        const auto position = keyPlayer.currentSourcePosition();
        if (position >= 0.0)
            playPosition = position / plan.samplesPerBeat;
    }
}

// Dry path, delayed by Bloom's latency so that it lines up with Bloom's output.
void MainPath::alignDry (const Chunk& chunk) noexcept
{
    const auto m = chunk.length;
    const auto bloomLatency = plan.bloomLatency;
    const auto* engineL = engineBuffer.getReadPointer (0);
    const auto* engineR = engineBuffer.getReadPointer (1);
    auto* dryL = dryBuffer.getWritePointer (0);
    auto* dryR = dryBuffer.getWritePointer (1);

    if (chunk.rendering && bloomLatency > 0)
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
    else if (chunk.rendering)
    {
        std::copy (engineL, engineL + m, dryL);
        std::copy (engineR, engineR + m, dryR);
    }
    else
    {
        clear (dryL, m);
        clear (dryR, m);
    }
}

void MainPath::gridStep (const Chunk& chunk) noexcept
{
    const auto beat = chunk.beat;
    const auto* arranged = plan.arranged;
    const auto* delayed = delayedPositions.data();

    gridLenses = plan.lenses;
    auto bloomAmount = controls.output.bloomAmount;
    applyMotionToLenses (gridLenses, bloomAmount, controls.motion, beat);

    auto point = fieldPoint (controls.fieldBase, controls.fieldShape, controls.fieldSize, controls.fieldTurn, beat,
                             controls.fieldPeriod);
    if (arranged != nullptr && ! arranged->fieldPoints.empty() && delayed[0] >= 0.0)
    {
        const auto slice = arrangedSliceAt (arranged->slices.starts, delayed[0] + 1e-4);
        if (slice < (int) arranged->fieldPoints.size() && arranged->fieldPoints[(size_t) slice].x >= 0.0f)
            point = { arranged->fieldPoints[(size_t) slice].x, arranged->fieldPoints[(size_t) slice].y };
    }
    livePoint = point;
    applyFieldWeights (gridLenses, bloomAmount, point, controls.fieldDepth);
    outputStage.setBloomAmountTarget (bloomAmount);
}

// Bloom runs while it has an amount and rings out for two seconds after.
void MainPath::runBloom (const Chunk& chunk) noexcept
{
    const auto m = chunk.length;
    auto* bloomL = bloomBuffer.getWritePointer (0);
    auto* bloomR = bloomBuffer.getWritePointer (1);

    if (chunk.rendering)
    {
        const auto decision = bloomGate.next (outputStage.isBloomActive(), m);

        if (decision.run)
        {
            if (decision.resetFirst)
            {
                // The tuner has processed this chunk already: Bloom's frames start half a
                // tuner hop away from its.
                bloom.reset();
                bloom.setHopCounter (bloomHopCounterForRestart (tuner.getHop(), tuner.getHopCounter(), bloom.getHop(), m));
            }

            const auto* engineL = engineBuffer.getReadPointer (0);
            const auto* engineR = engineBuffer.getReadPointer (1);
            const auto* keysL = keysBuffer.getReadPointer (0);
            const auto* keysR = keysBuffer.getReadPointer (1);

            for (int i = 0; i < m; ++i)
            {
                bloomL[i] = engineL[i] + keysL[i];
                bloomR[i] = engineR[i] + keysR[i];
            }

            bloom.setSettings (controls.bloom);
            bloom.process (bloomL, bloomR, m);
            return;
        }
    }

    clear (bloomL, m);
    clear (bloomR, m);
}

// The old sound goes before a primed start, the new one comes in after it lands.
void MainPath::applyStartFades (const Chunk& chunk) noexcept
{
    if (! chunk.rendering)
        return;

    const auto m = chunk.length;
    const auto& start = plan.start;
    auto* dryL = dryBuffer.getWritePointer (0);
    auto* dryR = dryBuffer.getWritePointer (1);
    auto* bloomL = bloomBuffer.getWritePointer (0);
    auto* bloomR = bloomBuffer.getWritePointer (1);

    if (start.startRequested || start.startLanded)
    {
        const auto startFadeLength = (float) plan.startFadeLength;
        const auto s = (float) plan.silentPrefix;

        for (int i = 0; i < m; ++i)
        {
            const auto k = (float) (chunk.offset + i + 1);
            const auto g = start.startRequested ? std::max (0.0f, 1.0f - k / startFadeLength)
                                                : std::min (1.0f, (k - s) / startFadeLength);
            dryL[i] *= g;
            dryR[i] *= g;
            bloomL[i] *= g;
            bloomR[i] *= g;
        }
    }

    if (chunk.fadingIn)
    {
        scale (dryL, dryR, fadeInGain.data(), m);
        scale (bloomL, bloomR, fadeInGain.data(), m);
    }
}

// The chord gate's level, then the keys, which pass the gate and the start fades.
void MainPath::addKeys (const Chunk& chunk) noexcept
{
    const auto m = chunk.length;
    auto* dryL = dryBuffer.getWritePointer (0);
    auto* dryR = dryBuffer.getWritePointer (1);
    const auto* keysL = keysBuffer.getReadPointer (0);
    const auto* keysR = keysBuffer.getReadPointer (1);

    // The gain moves on every sample of every chunk, heard or not, while the gate takes part.
    if (plan.transport.gateTakesPart && ! chordGate.fill (chordGains.data(), chunk.offset, m))
    {
        scale (dryL, dryR, chordGains.data(), m);
        scale (bloomBuffer.getWritePointer (0), bloomBuffer.getWritePointer (1), chordGains.data(), m);
    }

    for (int i = 0; i < m; ++i)
    {
        dryL[i] += keysL[i];
        dryR[i] += keysR[i];
    }
}

// Output stage around the lenses, then the POST replay.
void MainPath::renderOutput (const Chunk& chunk, float* outL, float* outR) noexcept
{
    const auto m = chunk.length;
    const auto* dryL = dryBuffer.getReadPointer (0);
    const auto* dryR = dryBuffer.getReadPointer (1);

    // What LIFT learns from and the loop it sees are this block's, not the grid step's.
    gridLenses.sounding = plan.lenses.sounding;
    gridLenses.loop = plan.lenses.loop;

    outputStage.crossfadeBloom (dryL, dryR, bloomBuffer.getReadPointer (0), bloomBuffer.getReadPointer (1), outL, outR, m);
    lightPath.process (outL, outR, m, gridLenses, plan.lensTempo, chunk.beat);
    outputStage.mixAndFold (dryL, dryR, outL, outR, m);
    postReplay.process (outL, outR, delayedPositions.data(), m, plan.arranged);
}

// The BYPASS compare: engine B plays the source loop untouched, with the same fades.
void MainPath::mixCompare (const Chunk& chunk, float* outL, float* outR) noexcept
{
    const auto m = chunk.length;
    const auto& start = plan.start;
    const bool engineBSilent = compareStart.phase != StartPhase::none || start.startRequested || start.compareRequested
                               || ! chunk.rendering;

    if (engineBSilent)
    {
        outputStage.mixCompare (outL, outR, nullptr, nullptr, compareKeysBuffer.getReadPointer (0),
                                compareKeysBuffer.getReadPointer (1), m);
        return;
    }

    auto* sourceL = compareBuffer.getWritePointer (0);
    auto* sourceR = compareBuffer.getWritePointer (1);
    const bool playingB = (start.audible || chunk.fadingOut) && (start.synchronous || comparePlaybackEngine.started());
    comparePlaybackEngine.render (plan.source, sourceL, sourceR, m, chunk.beat, plan.tempo, playingB, plan.settingsB);

    if (chunk.fadingOut)
        scale (sourceL, sourceR, fadeOutGain.data(), m);
    if (chunk.fadingIn)
        scale (sourceL, sourceR, fadeInGain.data(), m);

    outputStage.mixCompare (outL, outR, sourceL, sourceR, compareKeysBuffer.getReadPointer (0),
                            compareKeysBuffer.getReadPointer (1), m);
}
} // namespace dravo
