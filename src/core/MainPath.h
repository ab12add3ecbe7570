#pragma once

#include "core/BloomRunGate.h"
#include "core/ChordGate.h"
#include "core/ChunkPlan.h"
#include "core/LensLoopDelay.h"
#include "core/MidiKeys.h"
#include "core/OutputStage.h"
#include "core/PostReplay.h"
#include "core/SongTransport.h"
#include "core/StartHandOver.h"
#include "dsp/spectral/BloomEngine.h"
#include "dsp/spectral/Tuner.h"
#include "loop/Loop.h"
#include "playback/KeyPlayer.h"
#include "playback/LightPath.h"
#include "playback/Motion.h"
#include "playback/PlaybackEngine.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <vector>

namespace dravo
{
/** Where a start stands: none, being primed by the start-up thread, or primed and waiting
    to land. */
enum class StartPhase
{
    none,
    priming,
    primed
};

/** The main audio path: engine A with the tuner, Bloom and the dry alignment, the key
    players, the lenses between the output stage's halves, the POST replay and the BYPASS
    compare (engine B), in chunks of at most maxChunkSize samples on the grid of the stream.

    It reads no parameter and knows no host: each block gets the loops, what the play head
    said and one Controls record, and gives back one Report. Everything is sized in prepare
    (not on the audio thread); process runs on the audio thread, allocates nothing, takes no
    lock and never waits. A start is primed by the start-up thread through a StartHandOver
    (see setStartHandOver) or, without one, inside the block.
*/
class MainPath
{
public:
    /** What the path reads of the controls for one block. */
    struct Controls
    {
        PlaybackEngine::Settings engine;   // resyncBeats comes from resyncBars and the loop, per block
        double resyncBars = 0.0;           // 0: the loop's own length; below 0: no grid
        Tuner::Settings tuner;             // cents come from the shift and the loop, per block
        BloomEngine::Settings bloom;
        LensChain::Settings lenses;
        MotionSettings motion;
        OutputStage::Settings output;      // output.bloomAmount is also the base of motion and the field
        juce::Point<float> fieldBase { 0.5f, 0.5f };
        float fieldDepth = 0.0f, fieldSize = 0.0f, fieldTurn = 0.0f;
        int fieldShape = 0;
        double fieldPeriod = 0.0;          // beats; 0 holds the point
        float attack = 0.0f, release = 0.0f;  // key envelope, seconds
        SongTransport::Mode mode;          // slicesMode included; the path fills gateOpen from its chord gate
        bool nonRealtime = false;          // the host renders offline: starts are primed in the block
    };

    /** What the editor reads of a block, published once at its end. */
    struct Report
    {
        bool sounding = false;
        double beat = 0.0;                 // song beat of the block's first sample
        double playPosition = -1.0;        // beats into the arranged loop as heard; -1 when silent
        float peak = 0.0f;
        juce::Point<float> fieldPoint { 0.5f, 0.5f };
        int keyMask = 0;                   // pitch classes of the last chord played in Chord mode
        int heldNotes = 0;                 // MIDI keys down, in either mode
        int keyNote = -1;                  // the newest sounding key of key player A; -1 when none
        std::uint64_t wantedSlices = 0;    // slices under key player A's sounding keys (below 64)
    };

    /** Sizes the engines, the stage buffers and the delay lines for the rate, and puts the
        output ramps at the controls' values. Not on the audio thread. */
    void prepare (double sampleRate, int maximumBlockSize, const Controls& initial);

    /** The host stopped using the path: it drops what it knew of the loops and the keys. */
    void release() noexcept;

    bool isPrepared() const noexcept { return sampleRate > 0.0; }

    /** Renders one host block into the buffer's first two channels (others are silenced; one
        channel gets the mono fold) and consumes the MIDI. source and arranged are the loops
        picked up for this block (kept alive by the caller); a loop prepared for another rate
        is not played. */
    Report process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, const Loop* source,
                    const Loop* arranged, const SongTransport::Host& host, const Controls& controls) noexcept;

    /** The start-up thread's mailbox, or none (then every start is primed inside the block
        that makes it). A start lands on a target beat once the thread has primed it; until
        then engine A stays silent. Not while a block runs; the owner keeps the mailbox idle
        whenever it prepares the path. */
    void setStartHandOver (StartHandOver* mailbox) noexcept { handOver = mailbox; }

    /** The sets key player A (the rendered slices) and key player B (the raw cut) play from,
        picked up for the next block; none, or a rendered set of another cut than the block's
        arranged loop, plays nothing. Audio thread, between blocks. */
    void setKeyRenders (const KeysRender* rendered, const KeysRender* raw) noexcept
    {
        renderedKeys = rendered;
        rawKeys = raw;
    }

    /** Key player A / B holds no slice of a set but the one it was last given, so sets given
        before may be released (see AudioHandOver). Audio thread, between blocks. */
    bool renderedKeysSettled() const noexcept { return keyPlayer.isSettled(); }
    bool rawKeysSettled() const noexcept { return compareKeyPlayer.isSettled(); }

    /** Primes the chain for a start at a song position: renders its latency ahead through
        engine A into the tuner, the position history, the dry alignment and (when it runs)
        Bloom, with the given tuner and Bloom settings. Inside a block on the audio thread, or
        on the start-up thread while the path waits for it (then that thread is the only
        writer of what it primes). Allocates nothing. */
    void preRoll (const Loop& loop, double position, double tempo, const PlaybackEngine::Settings& settings,
                  const Tuner::Settings& tunerSettings, const BloomEngine::Settings& bloomSettings) noexcept;

    /** Primes engine B so that its next block continues exactly at a song position: one
        sample just before it. A source it cannot play (shorter than 16 samples, no beats) or
        a tempo of 0 clears engine B's start state instead. On the start-up thread while the
        path waits for it. */
    void primeCompareEngine (const Loop* source, double position, double tempo,
                             const PlaybackEngine::Settings& settings) noexcept;

    /** Clears the chain's engines and delay lines (a primed start was abandoned). Audio thread. */
    void resetChain() noexcept;

    /** The chord gate and its gain, for inspection. */
    bool isChordGateOpen() const noexcept { return chordGate.isOpen(); }
    float getChordGain() const noexcept { return chordGate.getGain(); }

    /** Synced starts abandoned one after the other because the host jumped while they were
        primed; the next one lands anyway, so that a host that seems to jump at every block
        cannot keep the loop silent. */
    static constexpr int maxAbandonedStarts = 3;

    /** Start states, for inspection. */
    StartPhase getStartState() const noexcept { return mainStart.phase; }
    StartPhase getCompareStartState() const noexcept { return compareStart.phase; }

    /** The tuner and Bloom, for inspection (their frame counters). */
    const Tuner& getTuner() const noexcept { return tuner; }
    const BloomEngine& getBloom() const noexcept { return bloom; }

    /** Samples the path runs ahead of the song position: tuner plus Bloom latency. */
    int getLatency() const noexcept { return tuner.getLatency() + bloom.getLatency(); }

    /** The engine settings of a block for a loop at a song tempo. */
    static PlaybackEngine::Settings engineSettings (const Controls& controls, const Loop& arranged, double songTempo) noexcept;

    /** The tuner settings of a block: the fine part of the shift plus the loop's own tuning. */
    static Tuner::Settings tunerSettings (const Controls& controls, const Loop* arranged) noexcept;

private:
    struct StartOutcome
    {
        int silentPrefix = 0;           // samples before engine A renders
        bool audible = false;           // engine A is heard in this block
        bool startRequested = false;    // a primed start is asked for at the block's end
        bool compareRequested = false;  // engine B alone is to be primed (BYPASS compare)
        bool startLanded = false;       // a primed start lands at silentPrefix
        bool waits = false;             // the start waits for engine B's priming to end
        bool hold = false;              // the free position waits
        bool synchronous = true;        // starts are primed inside the callback
    };

    /** A start of engine A (the main start) or of engine B (the compare start). */
    struct StartState
    {
        StartPhase phase = StartPhase::none;
        double target = 0.0;            // song beat the main start lands on
        bool synced = false;            // the main start follows the host's position
        bool stale = false;             // the host jumped while the main start waited
        bool withMain = false;          // engine B was primed together with a main start
        const Loop* loop = nullptr;     // what it was primed for, never read through
        std::uint64_t serial = 0;       // and its serial: an address may come back for another loop

        void primedFor (const Loop& l) noexcept { loop = &l; serial = l.getSerial(); }
        bool isFor (const Loop* l) const noexcept { return l != nullptr && l == loop && l->getSerial() == serial; }
    };

    /** What every chunk of a block shares, settled before the first. */
    struct BlockPlan
    {
        const Loop* arranged = nullptr;
        const Loop* source = nullptr;
        const KeysRender* renderedKeys = nullptr;   // the rendered set, when it is cut like arranged
        SongTransport::Block transport;
        StartOutcome start;
        PlaybackEngine::Settings settingsA, settingsB;
        LensChain::Settings lenses;
        bool playsLoop = false, compareActive = false, mono = false;
        int numChannels = 0, silentPrefix = 0, startFadeLength = 1, latency = 0, bloomLatency = 0;
        double tempo = 120.0, beatsPerSample = 0.0, engineLead = 0.0, lensTempo = 120.0, samplesPerBeat = 0.0;
    };

    /** One chunk of the block. */
    struct Chunk
    {
        int offset = 0, length = 0;
        bool rendering = false, fadingIn = false, fadingOut = false;
        double beat = 0.0;
    };

    void readMidi (juce::MidiBuffer& midi, int numSamples, const Loop* arranged, bool slicesMode);
    bool openChordGate (const SongTransport::Host& host, const Loop* arranged);
    StartOutcome synchroniseStart (SongTransport::Block& block, const Loop* arranged, const Loop* source,
                                   int numSamples, bool freshChord);
    void collectPrimedStarts() noexcept;
    void landPrimedStart (SongTransport::Block& block, bool playsLoop, const Loop* arranged, int numSamples,
                          StartOutcome& result);
    void startOrFollow (SongTransport::Block& block, const Loop& arranged, int numSamples, bool freshChord,
                        StartOutcome& result);
    void settleCompareStart (const Loop* source, StartOutcome& result) noexcept;
    void handOverRequest (int numSamples) noexcept;
    void resetPlaybackState();
    void planBlock (const juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, const Loop* source,
                    const Loop* arranged, const SongTransport::Host& host, const Controls& controls);

    void fadeRamps (Chunk& chunk) noexcept;
    void renderEngineA (const Chunk& chunk) noexcept;
    void renderKeyPlayers (const Chunk& chunk) noexcept;
    void alignDry (const Chunk& chunk) noexcept;
    void gridStep (const Chunk& chunk) noexcept;
    void runBloom (const Chunk& chunk) noexcept;
    void applyStartFades (const Chunk& chunk) noexcept;
    void addKeys (const Chunk& chunk) noexcept;
    void renderOutput (const Chunk& chunk, float* outL, float* outR) noexcept;
    void mixCompare (const Chunk& chunk, float* outL, float* outR) noexcept;

    PlaybackEngine playbackEngine, comparePlaybackEngine;
    Tuner tuner;
    BloomEngine bloom;
    LightPath lightPath;
    KeyPlayer keyPlayer, compareKeyPlayer;
    const KeysRender* renderedKeys = nullptr;
    const KeysRender* rawKeys = nullptr;
    OutputStage outputStage;
    PostReplay postReplay;
    BloomRunGate bloomGate;
    LensLoopDelay lensLoopDelay;
    SongTransport transport;

    double sampleRate = 0.0;
    Controls controls;
    BlockPlan plan;
    MidiKeys keys;
    ChordGate chordGate;

    int fadeOutCounter = 0, fadeOutLength = 480, fadeInCounter = 0, fadeInLength = 144;
    int gridPhase = 0;                   // samples since the last per-chunk work
    LensChain::Settings gridLenses;      // lens settings as motion and the field left them
    bool wasAudible = false, compareWasActive = false;
    StartHandOver* handOver = nullptr;
    StartState mainStart, compareStart;
    int abandonedStarts = 0;             // stale synced starts abandoned since one landed
    double playPosition = -1.0;
    juce::Point<float> livePoint { 0.5f, 0.5f };

    juce::AudioBuffer<float> engineBuffer, bloomBuffer, dryBuffer, keysBuffer, compareKeysBuffer,
                             compareBuffer, spareChannels;
    std::array<double, maxChunkSize> chunkPositions {}, delayedPositions {};
    std::array<float, maxChunkSize> fadeInGain {}, fadeOutGain {}, chordGains {};
    juce::AudioBuffer<float> alignmentRing;
    int alignmentWrite = 0;
    std::vector<double> positionHistory;
    int positionWrite = 0;
    juce::AudioBuffer<float> preRollBuffer;
    std::vector<double> preRollPositions;
};
} // namespace dravo
