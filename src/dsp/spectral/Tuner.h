#pragma once

#include "dsp/spectral/RealFft.h"

#include <array>
#include <cstdint>
#include <vector>

namespace dravo
{
/** Pulls, snaps or filters the notes of a stereo signal into the key.

    A short-time Fourier process: every hop it windows the last N input samples (periodic
    Hann, rotated so that the window centre is sample 0), changes both channels' spectra by
    the current mode, transforms back and overlap-adds with the same window. The output is
    the input delayed by exactly N samples, crossfaded over 20 ms with the processed signal.

    Sizes follow the sample rate: N = 4096 up to 60 kHz, 8192 up to 120 kHz, 16384 above,
    hop N / 8. The wet path starts cold: frames run at once, but the crossfade only starts
    after hop + N samples, when every wet sample has seen all of its frames. A mode change
    fades the old mode out, then starts the new one cold.

    Modes: 0 Pull shifts off-key partials to the nearest in-key note (harmonics follow their
    fundamental, targets glide); 1 Snap replaces each partial by one exactly on an in-key
    equal-tempered note; 2 Filter (and any other value) attenuates off-key partials and
    regions. A key mask of 0 leaves the spectrum unchanged in every mode. Snap and Filter
    leave the bins of an attack alone when the source positions cross one of the loop's hits.

    Threads: one owner thread at a time (the audio thread, the start-up thread while it
    primes, or a renderer's own thread); no locks. prepare() allocates; everything else,
    process() and every frame included, allocates nothing, takes no lock and never waits.
*/
class Tuner
{
public:
    struct Settings
    {
        int mode = 0;            // 0 Pull, 1 Snap, 2 Filter; anything else acts as Filter
        float tune = 0.0f;       // 0..1; enabled above 1e-4
        float glide = 100.0f;    // ms, 0..400; up to 0.5 means no smoothing
        std::uint16_t keyMask = 0;  // bit n = pitch class n (C = 0); 0 means no key
        float cents = 0.0f;      // -50..50, moves the note grid of Pull and Filter
    };

    /** One partial tracked by Pull from frame to frame. */
    struct Voice
    {
        float frequency = 0.0f;  // Hz
        float power = 0.0f;
        float note = 0.0f;       // fractional MIDI note, cents removed
        float smoothed = 0.0f;
        float shift = 0.0f;      // semitones
        float offset = 0.0f;     // semitones still gliding from an old target
        int target = 0;          // MIDI note, 0 = none
        int age = 0;             // frames
        bool active = false;
        bool matched = false;
    };

    enum Mode
    {
        pull = 0,
        snap = 1,
        filter = 2
    };

    /** Sizes for 48 kHz, without buffers: prepare() must run before process(). */
    Tuner();

    /** Sizes every buffer for the rate (non-finite or non-positive: 48 kHz), then reset(). */
    void prepare (double sampleRate);

    /** Clears the rings, the timing, the fade and the hit tracking; the requested mode
        becomes the current one; then resetVoices(). */
    void reset() noexcept;

    /** Forgets what the modes learnt of earlier frames (voices, notes, gains, key weights). */
    void resetVoices() noexcept;

    /** reset(), then the next frame falls phase samples later than after a plain reset
        (clamped to 0 .. hop - 1); when tuned, the wet path is on at full gain at once. The
        caller runs at least N samples through before it plays anything. */
    void resetAtPhase (int phase) noexcept;

    /** After reset() and with settings and hits given: the first frame runs after the next
        sample and, when tuned, the wet path is on at full gain from the first sample. */
    void startImmediately() noexcept;

    /** Settings for the following process() calls; out-of-range values are clamped and
        non-finite ones replaced by the defaults. */
    void setSettings (const Settings& newSettings) noexcept;

    /** The played loop's hits (ascending sample positions) and its length in samples. Not
        copied: the caller keeps them alive while it processes. A null or unsorted list or a
        length of 0 turns hit tracking off; another list forgets the last source position.
        Checks a new list's order once (linear in its length), so the owner may call it every
        block. */
    void setLoopHits (const std::int32_t* hits, int numHits, int loopLength) noexcept;

    /** Tunes numSamples of both channels in place. positions holds the source position of
        each sample (samples of the played loop, negative where nothing plays) or is null.
        A non-finite input sample goes in as 0, so it cannot stay in the frames' state. */
    void process (float* left, float* right, const double* positions, int numSamples) noexcept;

    /** Samples of delay: N. */
    int getLatency() const noexcept           { return fftSize; }
    int getHop() const noexcept               { return hop; }

    /** Samples since the last frame, 0 .. hop - 1. */
    int getHopCounter() const noexcept        { return hopCounter; }

    /** Sample count (since reset) at which a hit was last crossed, or -1. For inspection. */
    std::int64_t getLastHitSample() const noexcept;

    /** The smoothed weight of a pitch class (0 .. 11), 1 for in key. For inspection. */
    float getKeyWeight (int pitchClass) const noexcept;

private:
    static constexpr int hitRingSize = 32;
    static constexpr int noTarget = 0;

    // Steps of process().
    void beginBlock() noexcept;
    void trackHits (double position) noexcept;
    int countHitsUpTo (double position) const noexcept;

    // Steps of a frame.
    void runFrame() noexcept;
    void analyseFrame() noexcept;
    void updateKeyWeights() noexcept;
    void overlapAdd() noexcept;
    void transformBoth (bool forward) noexcept;

    // Helpers the modes share.
    float peakFrequency (int bin) const noexcept;
    float parabolaFrequency (int bin) const noexcept;
    void findPeaks (int lowBin, int highBin, float floorShare, bool clearOfMedian) noexcept;
    void limitRegionToMinima (int peakIndex, int& low, int& high) const noexcept;
    void markTransients() noexcept;
    bool inKey (int note) const noexcept;
    int nearestInKeyNote (double note) const noexcept;
    int nearestKeyNote (double note) const noexcept;
    float glideCoefficient() const noexcept;
    float clampedTune() const noexcept;

    // The modes.
    void processPullFrame() noexcept;
    void makePullVoices() noexcept;
    int harmonicVoice (float frequency, float power) const noexcept;
    Voice makeVoice (float frequency, float power, float glide, float decay) noexcept;
    void shiftPullRegions() noexcept;
    void processSnapFrame() noexcept;
    void tileSnapRegions() noexcept;
    void assignSnapNotes() noexcept;
    void writeSnapPartials() noexcept;
    float snapPhase (int note, int bin) const noexcept;
    void processFilterFrame() noexcept;
    void updateClassTable() noexcept;
    void weighFilterPeaks() noexcept;
    void setFilterTargets() noexcept;

    // Sizes.
    double sampleRate = 48000.0;
    int order = 12, fftSize = 4096, hop = 512, bins = 2049;
    float binWidth = 48000.0f / 4096.0f;
    int minBin = 2, maxBin = 683;

    RealFft fft;
    std::vector<float> window, bandWeight;

    // Rings of the last N samples, both written at ringPos.
    std::vector<float> dryL, dryR, wetL, wetR;
    int ringPos = 0, hopCounter = 0;

    // The frame (2N floats per channel; packed spectrum after the forward transform), the
    // unchanged spectra of this frame and the last, and the power of this frame.
    std::vector<float> frameL, frameR;
    std::vector<float> currentL, currentR, previousL, previousR;
    bool hasPrevious = false;
    std::vector<float> power;

    // Transients.
    std::vector<float> averagePower;
    std::vector<std::uint8_t> transient;
    bool seedAverage = true;

    std::array<float, 12> keyWeights {};
    bool firstFrame = true;

    // Settings copy.
    int requestedMode = filter;
    float tune = 0.0f, glide = 100.0f, cents = 0.0f;
    std::uint16_t keyMask = 0;

    // Wet path.
    int currentMode = filter;
    float fade = 0.0f, fadeStep = 1.0f / 960.0f;
    int warmUp = 0;
    bool active = false, enabled = false;

    // Hit tracking.
    const std::int32_t* givenHits = nullptr;     // as the owner gave them
    int numGivenHits = 0;
    const std::int32_t* loopHits = nullptr;      // as tracked: none when unusable
    int numLoopHits = 0, loopLength = 0;
    double lastPosition = -1.0;
    std::int64_t sampleCount = 0;
    std::array<std::int64_t, hitRingSize> hitRing {};
    int hitRingCount = 0, hitRingWrite = 0;

    // Per-frame peak lists (reserved to bins entries). peakNote: Pull's voice or Snap's MIDI
    // note per peak, -1 for none.
    std::vector<int> peakBins, regionStart, regionEnd, peakNote;
    std::vector<float> peakFrequencies, peakPowers, peakWeights;

    // Filter.
    std::vector<float> targetGain, smoothedGain;
    std::vector<float> offKeyDepth;  // (1 - in-key share) x band weight per bin, for shareWeights
    std::array<float, 12> shareWeights {};
    bool offKeyStale = true;         // offKeyDepth does not match the table
    std::vector<float> classTable;   // 12 pitch classes of bins each, a class after the other
    float tableCents = 1.0e9f;
    std::vector<std::uint8_t> covered;

    // Pull.
    std::vector<Voice> voices, previousVoices;
    std::vector<float> phaseAccumulator, previousPhaseAccumulator;

    // Snap, per MIDI note.
    static constexpr int numNotes = 128;
    std::array<float, numNotes> notePhase {}, noteFrequency {}, previousNotePhase {}, previousNoteFrequency {};
    std::array<int, numNotes> noteStamp {}, previousNoteStamp {}, claimedStamp {};
    std::array<float, numNotes> leftEnergy {}, rightEnergy {};
    int snapFrame = 0;
};
} // namespace dravo
