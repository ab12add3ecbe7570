#pragma once

#include "dsp/spectral/FreezeVoice.h"
#include "dsp/spectral/SpectralStretch.h"
#include "playback/ChunkSize.h"
#include "playback/PunchLayer.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace dravo
{
class Loop;

/** Plays a loop against the song position.

    For every output sample the engine decides which place of the loop is heard: song beats map
    to source beats through fit, stretch, resync, scan and orbit; spray throws the read head
    around. The loop is read through the spectral stretch, or directly, sample for sample, while
    the loop advances one sample per output sample and nothing else would change the sound.
    Every output sample reports the source sample position heard there (-1 when silent).

    At stretch factors from 3.6 up (down to 3.2 once there) and when frozen (an infinite
    stretch), the sound goes to a freeze voice: a captured spectrum played on, following the
    read head in the slow mode. The voice is delayed by the stretch's latency and crossfaded in
    with equal power over 40 ms; while it alone is heard the stretch is not run.

    The engine never owns a loop. A loop passed to render() is read during the call and, for
    the 3 ms crossfade out of a loop that was replaced, up to that long after. The freeze voice
    reads it while a capture of it is pending or the slow mode follows it: through later calls
    with the same loop, for at most a fade (latency + 40 ms) after it was replaced, and never
    after a stop that ends with another loop. The caller keeps every loop alive at least two
    seconds after the last call that passed it.

    prepare() allocates; render() and renderBlock() allocate nothing, take no lock and never
    wait. One thread uses an engine at a time.
*/
class PlaybackEngine
{
public:
    /** Filled from the parameters once per block. */
    struct Settings
    {
        double stretch = 1.0;     // factor; +infinity freezes
        double resyncBeats = 0.0; // song beats between resync points; 0 = no grid
        bool fit = true;
        double shift = 0.0;       // semitones
        double scan = 0.0;        // beats of the arranged loop
        float punch = 0.0f;
        double grain = 0.08;      // seconds
        float spray = 0.0f;
        int orbit = 0;
        int orbitSteps = 8;
    };

    PlaybackEngine();
    ~PlaybackEngine();

    /** Sizes every buffer for the rate and resets. Not on the audio thread. */
    void prepare (double sampleRate);

    /** Clears the play state; the next playing render starts afresh at its song position. */
    void reset();

    /** Writes numSamples stereo samples whose first belongs to startBeat (song beats, quarter
        notes), in chunks of at most maxChunkSize. positions, when given, receives the source
        sample position heard at every output sample, in [0, loop length), or -1 where the
        engine is silent. Without a usable loop, tempo or playing flag the output is silence and
        the next playing call starts afresh.
    */
    void render (const Loop* loop, float* left, float* right, int numSamples,
                 double startBeat, double bpm, bool playing, const Settings& settings,
                 double* positions = nullptr);

    /** One step of render() for at most maxChunkSize samples (longer requests are split). */
    void renderBlock (const Loop* loop, float* left, float* right, int numSamples,
                      double startBeat, double bpm, bool playing, const Settings& settings,
                      double* positions = nullptr);

    /** True once a playing block has placed the read head since the last reset or stop. */
    bool started() const noexcept { return hasStarted; }

    /** Delay of the stretched sound behind its input, in samples. */
    int getLatency() const noexcept { return latency; }

    /** Source positions a chunk computes past its end, for replaying hits before they sound. */
    int getPunchLookahead() const noexcept { return punchLookahead; }

    /** 1 while the loop's own samples are heard, 0 while the stretched sound is. */
    float getDirectWeight() const noexcept { return directWeight; }

    /** 0 while the stretched sound is heard, 1 while the freeze voice is. */
    float getFreezeMix() const noexcept { return freezeMix; }

    /** The stretch factor is in the slow mode's range (3.6 up, 3.2 once there). */
    bool isSlowMode() const noexcept { return slowMode; }

    /** The voice alone is heard and the stretch is not run. */
    bool isStretchBypassed() const noexcept { return stretchBypassed; }

    /** The freeze voice, to look at (whether it sounds, whether a capture waits). */
    const FreezeVoice& getFreezeVoice() const noexcept { return freezeVoice; }

    /** Off: every chunk works out its look-ahead positions and hits afresh instead of going on
        from the last chunk's. The sound is the same; for comparing the two.
    */
    void setCarryLookahead (bool on) noexcept { carryPositions = on; }

    /** Offset of an orbit lap, in source beats, rounded to a quarter beat. */
    static double orbitOffset (std::int64_t lap, double loopBeats, int mode, int steps) noexcept;

private:
    struct Chunk
    {
        const Loop* loop = nullptr;
        int length = 0;         // loop samples
        int channels = 0;
        double beats = 0.0;     // loop beats
        double spb = 0.0;       // loop samples per source beat
        double bps = 0.0;       // song beats per output sample
        double rate = 0.0;      // source beats per song beat
        double increment = 0.0; // source samples per output sample
        int samples = 0;        // output samples in the chunk
        Settings settings;
        bool frozen = false;
        bool freezeMode = false;
    };

    static bool isPlayable (const Loop* loop, double bpm) noexcept;
    static Settings sanitised (const Settings& s) noexcept;

    void renderSilence (float* left, float* right, int numSamples, double* positions) noexcept;
    void renderChunk (const Loop& loop, float* left, float* right, int n, double songBeat, double bpm,
                      const Settings& settings, double* positions);

    // Read head
    double sourceBeatAt (double songBeat) const noexcept;
    std::int64_t resyncIndex (double beat) const noexcept;
    std::int64_t orbitLapIndex (double beat) const noexcept;
    double lapOffset (std::int64_t lap) const noexcept;
    // voiceAlone: the freeze voice alone will be heard from the restart on, so the stretch is
    // cleared and bypassed, and seeks when the bypass ends.
    void restartAt (double songBeat, bool voiceAlone);
    void jumpTo (double beat);
    void resyncJump (double beat);
    void orbitStep (double beat);
    void sprayStep (int n);
    void renderSegments (int n, double lookAheadBeat, bool orbitFree);
    void rebase() noexcept;
    void readSource (const Loop& loop, double position, int count) noexcept;
    void pushPositions (double start, double increment, int count) noexcept;

    // Direct path and positions
    bool isDirect() const noexcept;
    void writeOutput (float* left, float* right, int n, double songBeat, bool direct) noexcept;
    void writePositions (int n, double songBeat, int historyStart, double* positions) noexcept;

    // Freeze and slow mode hand the sound to the freeze voice. The voice is asked in
    // prepareFreeze() once per chunk, startFreeze() at every segment boundary in freeze mode,
    // and mixed into the stretched chunk by mixFreeze(); once it alone is heard,
    // voiceAloneHeard() bypasses the stretch and jumps wait until the bypass ends.
    bool voiceAloneHeard() const noexcept { return freezeActive && freezeMix >= 1.0f && freezeMixDelay < 0; }
    void prepareFreeze() noexcept;
    void startFreeze (int offset) noexcept;
    void mixFreeze (int n) noexcept;
    void renderFreezeUpTo (int offset) noexcept;
    void prefillFreezeDelay() noexcept;
    void clearFreeze() noexcept;

    // Punch layer: replays the loop's hits on top of the stretched sound, where the direct path
    // does not already play them.
    bool punchRuns() const noexcept { return chunk.settings.punch > 1.0e-4f && directWeight < 1.0f; }
    void clearPunch() noexcept;
    void mixPunch (float* left, float* right, int n) noexcept;

    SpectralStretch stretch;
    FreezeVoice freezeVoice;

    // Configuration
    double sampleRate = 48000.0;
    int latency = 0, inputLatency = 0, seekLength = 0;
    std::vector<float> inputScratchL, inputScratchR;
    std::vector<float> outputScratchL, outputScratchR;
    float directStep = 1.0f / 960.0f;
    int jumpFadeLength = 144;
    std::vector<double> positionHistory;
    int historyWrite = 0;
    int inputLength = 0;
    int punchLookahead = 0;
    std::vector<double> blockPositions;

    int positionsStart = 0;   // the chunk's positions in blockPositions

    // The last chunk's look-ahead, positionsAhead positions from its aheadChunk on, read from
    // the history at aheadHistoryIndex on and folded into aheadLength; the next chunk starts
    // with them when its history goes on there.
    int positionsAhead = 0, aheadChunk = 0, aheadHistoryIndex = 0, aheadLength = 0;
    int positionsCarried = 0; // this chunk's, taken over from the last
    bool carryPositions = true;

    // Play position
    bool hasStarted = false;
    const Loop* currentLoop = nullptr;
    std::uint64_t currentSerial = 0;
    int currentLength = 0;
    double expectedSongBeat = 0.0;
    double sourceBeat = 0.0;
    double inputPosition = 0.0;
    std::int64_t resyncPeriod = 0, orbitLap = 0;
    double lastShift = 1.0e9, lastScan = 0.0, lastRate = -1.0;
    int lastOrbit = 0, lastOrbitSteps = 8;
    bool rateChanged = false;
    double sprayOffset = 0.0;
    int sprayCountdown = 0;
    juce::Random sprayRandom { 23418 };
    bool slowMode = false;
    bool stretchBypassed = false, deferredJump = false;
    bool chunkRestarted = false; // this chunk placed the read head afresh
    Chunk chunk;
    mutable std::int64_t cachedLap = 0;
    mutable double cachedLapOffset = 0.0;
    mutable bool lapCached = false;

    // Direct path
    float directWeight = 0.0f;
    std::int64_t lastDirectIndex = -1;
    int jumpFadeRemaining = 0;
    std::int64_t jumpFadeIndex = 0;
    const Loop* jumpFadeLoop = nullptr;

    // Freeze and slow mode
    std::vector<float> freezeOutL, freezeOutR;     // the voice, this chunk
    std::vector<float> freezeDelayL, freezeDelayR; // the voice, delayed by the latency
    int freezeRendered = 0, freezeDelayIndex = 0;
    float freezeMixStep = 1.0f / 1920.0f;
    bool freezeActive = false;      // the voice is wanted
    bool freezePending = false;     // asked to capture, nothing sounds yet
    bool slowModeAtCapture = false;
    double lastFreezePosition = -1.0, lastFreezeShift = 0.0;
    std::uint64_t lastFreezeSerial = 0;
    float freezeMix = 0.0f, freezeMixTarget = 0.0f;
    int freezeMixDelay = -1;        // samples before the mix moves; -1 = moving

    // Punch layer
    PunchLayer punchLayer;

    JUCE_DECLARE_NON_COPYABLE (PlaybackEngine)
};
} // namespace dravo
