#pragma once

#include "dsp/spectral/BloomRandom.h"
#include "dsp/spectral/RealFft.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace dravo
{
/** The Bloom glow: a stereo spectral resynthesis of the tracked peaks of each channel's
    smoothed spectrum. Every hop (N/4 samples) it analyses the last N samples of a channel,
    smooths the magnitudes over time (blur, swell), feeds octave and octave-plus-fifth energy
    back into them (shimmer), sharpens or flattens them (focus), picks the peaks and rebuilds
    each one twice: where it is (shifted by `shift`) and snapped to the nearest note of the
    key, with phase continuity, random phase spread (diffuse), a slow amplitude wobble
    (motion), a spectral tilt and low and high cuts.

    The output replaces the input: it is fully wet and lags the input by getLatency() = N
    samples (N = 4096 up to 60 kHz, 8192 above). Both channels run their frames on the same
    sample, so the cost of a hop lands in one block.

    Threads: prepare() runs while nothing processes. reset(), setSettings(), process() and the
    hop counter accessors belong to one thread at a time (the audio thread, or the thread that
    primes a start while the audio thread leaves Bloom alone). The Display may be read from
    any thread at any time.

    Allocation: prepare() sizes every buffer; nothing else allocates.
*/
class BloomEngine
{
public:
    /** Filled once per block. Values out of range (or not finite) are brought into range by
        setSettings(); bits of the key mask above 11 are ignored. */
    struct Settings
    {
        float blur = 0.0f;          // 0..1: release of the smoothing, 8 blur^2 seconds
        float swell = 0.0f;         // 0..1: attack of the smoothing as a share of the release
        float snapBlend = 0.9f;     // 0..1: power share of the key-snapped copy of each peak
        float shift = 0.0f;         // semitones, -48..48, moves every copy
        float shimmer = 0.0f;       // 0..1: octave and twelfth feedback, energy ceiling
        float focus = 0.0f;         // -1..1: power law on the magnitudes; below 0 also spreads phases
        float diffuse = 0.0f;       // 0..1: random phase spread and jitter
        float motion = 0.0f;        // 0..1: depth of the slow amplitude wobble
        float tilt = 0.0f;          // dB per octave around 1 kHz, -48..48
        float lowCut = 20.0f;       // Hz, 20..highCut, active above 20.5 Hz
        float highCut = 20000.0f;   // Hz, 20..20000, active below 19900 Hz
        bool hold = false;          // freezes the smoothing and stops the shimmer feed
        std::uint16_t keyMask = 0;  // bit n = pitch class n (C = 0); 0 = no key, nothing snaps
    };

    /** The live spectrum for the editor: 256 bands in 0..1, logarithmic from 30 Hz to 16 kHz,
        and the energy of each of the 12 pitch classes (C first). Each value is one atomic word,
        written by whichever thread runs Bloom; the update counter is raised after both arrays
        were written, so a reader that sees a new count sees at least that update (a reader
        racing a write may see part of the next one, a display glitch and nothing worse). The
        values keep their last state across resets and while Bloom does not run.
    */
    class Display
    {
    public:
        static constexpr int numBands = 256;
        static constexpr int numPitchClasses = 12;

        Display() noexcept;

        /** Copies the bands (numBands floats) and, when energies is not null, the pitch-class
            energies (numPitchClasses floats) out; returns the update counter read first. Any
            thread, no lock, no allocation. */
        std::uint32_t read (float* bandsOut, float* energiesOut = nullptr) const noexcept;

        float getEnergy (int pitchClass) const noexcept;
        std::uint32_t getUpdateCount() const noexcept { return updates.load (std::memory_order_acquire); }

    private:
        friend class BloomEngine;
        void publish (const float* newBands, const float* newEnergies) noexcept;

        std::array<std::atomic<float>, numBands> bands;
        std::array<std::atomic<float>, numPitchClasses> energies;
        std::atomic<std::uint32_t> updates { 0 };
    };

    BloomEngine();

    /** Sizes everything for the sample rate (clamped to 8 kHz .. 384 kHz), seeds both
        channels' random generators, draws the wobble and resets. The same input after a
        prepare gives the same output. */
    void prepare (double sampleRate);

    /** Clears rings, spectra, phases and counters; the random generators, the wobble and the
        display carry on. */
    void reset() noexcept;

    /** Samples the output lags the input: the frame length N. */
    int getLatency() const noexcept { return fftSize; }

    /** Samples between two frames of a channel (N/4). */
    int getHop() const noexcept { return hop; }

    /** Samples since the first channel's last frame (0 before prepare); frames run when it
        reaches getHop(). */
    int getHopCounter() const noexcept;

    /** Moves every channel's hop counter (clamped to 0 .. getHop() - 1), so that frames run
        in a chosen phase to another stage's. */
    void setHopCounter (int counter) noexcept;

    /** Settings for the following process calls, brought into range. */
    void setSettings (const Settings& newSettings) noexcept;

    /** Replaces numSamples of each channel by Bloom's output; right may be null for one
        channel. Non-finite input counts as 0. Real-time safe. */
    void process (float* left, float* right, int numSamples) noexcept;

    const Display& getDisplay() const noexcept { return display; }

    /** The per-bin weight of the low and high cut (1 inside the band). */
    const std::vector<float>& getBandWeights() const noexcept { return bandWeight; }

    /** Frequency in bins moved to the nearest note of the key (12-tone equal temperament,
        A4 = 440 Hz), the lower note on a tie; unchanged for a mask of 0 and below 1 Hz. */
    static float snapToKey (float frequency, float binWidth, std::uint16_t keyMask) noexcept;

    /** Nearest MIDI note of a frequency in bins, 0..127. */
    static int frequencyToNote (float frequency, float binWidth) noexcept;

private:
    static constexpr int numNotes = 128;

    /** A frequency in bins on the key, and its MIDI note. */
    struct KeyNote
    {
        float frequency;
        int note;
    };

    static KeyNote snap (float frequency, float binWidth, std::uint16_t keyMask) noexcept;

    struct NoteTables
    {
        std::array<float, numNotes> phase {}, previousPhase {}, previousFrequency {}, frequency {};
        std::array<int, numNotes> stamp {}, previousStamp {}, presentStamp {};
    };

    struct Channel
    {
        std::vector<float> inputRing, outputRing;
        std::vector<float> previousPhase, smoothed, held, smoothedFrequency;
        std::vector<float> shimmerPower, shimmerFrequency;
        std::vector<float> synthesisPhase, wobblePhase, wobbleRate;
        std::vector<int> synthesisStamp;
        NoteTables notes;
        std::vector<float> outputReal, outputImag;
        std::array<float, Display::numBands> displayBands {};
        std::array<float, Display::numPitchClasses> energies {};
        BloomRandom random { 0 };
        int ringIndex = 0, hopCounter = 0, frameCounter = 0;
        bool frameDone = false;
    };

    void setSizes (double sampleRate) noexcept;
    void buildBinTables();
    void prepareChannel (Channel& c, int index);
    void resetChannel (Channel& c) noexcept;
    void updateTiltTable() noexcept;
    void updateBandWeights() noexcept;
    void processChannel (Channel& c, float* samples, int numSamples) noexcept;

    // The steps of one channel's frame.
    void processFrame (Channel& c) noexcept;
    void analyse (Channel& c) noexcept;
    void smooth (Channel& c) noexcept;
    void limitShimmer (Channel& c) noexcept;
    float focusMagnitudes (const Channel& c) noexcept;
    void findPeaksAndRegions (float maximum) noexcept;
    void advanceNoteTables (Channel& c) noexcept;
    void snapPeaks (Channel& c, int now, float ratio) noexcept;
    void synthesisePeak (Channel& c, int peakIndex, int now, float ratio, float spread, float wideSpread) noexcept;
    void synthesiseUnsnapped (Channel& c, int peak, int first, int last, float sf, float ratio, float gain, int now,
                              float spread, float wideSpread) noexcept;
    void synthesiseSnapped (Channel& c, float frequency, int note, float gain, float amplitude, int now, float spread) noexcept;

    /** A partial's phase with its sine and cosine. */
    struct Phase
    {
        float angle, sine, cosine;
    };

    /** A partial's phase with its sine and cosine, the slow wobble of its amplitude (the wobble
        phase at an index) and the sine of x, turned together. */
    struct PartialTurn
    {
        Phase phase;
        float wobble, sine;
    };

    PartialTurn turnPartial (const Channel& c, float angle, int wobbleIndex, float x) const noexcept;

    /** Starts a partial's run of bins [start, start + length), none of them queued yet. */
    void startRun (int start, int length) noexcept;

    /** Queues amplitude e^(i phase) for the bin at an offset into the run, the phase spread at
        random by up to `spread` either way when that is above 0.01 (drawn now from the channel's
        generator, or the copy of it that the caller carries). */
    void queuePartialBin (BloomRandom& random, int offset, float amplitude, float partialAmplitude, const Phase& phase,
                          float spread) noexcept;

    /** Adds the run's queued bins into the output spectrum, and feeds the shimmer with each in
        the order of the bins. */
    void addQueuedBins (Channel& c, float frequency, const Phase& phase) noexcept;

    bool wasNotePresent (const Channel& c, int note, int now) const noexcept;
    float notePhase (Channel& c, int note, float frequency, int now) noexcept;
    float binPhase (Channel& c, int bin, float frequency, int now) noexcept;
    float jitter (Channel& c) noexcept;
    void feedShimmer (Channel& c, float frequency) noexcept;
    void finishShimmer (Channel& c) noexcept;
    void applyTilt (Channel& c) noexcept;
    void updateDisplay (Channel& c) noexcept;
    void overlapAdd (Channel& c) noexcept;
    void publishDisplay (int numChannels) noexcept;

    double sampleRate = 48000.0;
    int order = 12, fftSize = 4096, hop = 1024, bins = 2049;
    float binWidth = 48000.0f / 4096.0f;
    float omega = 0.0f;         // phase advance per hop of one bin's frequency
    float hopSeconds = 0.0f;

    std::vector<std::int8_t> binPitchClass;
    RealFft fft;
    std::vector<float> window, tiltTable;

    // frame scratch, shared by the channels
    std::vector<float> frame, magnitude, instantFrequency, focused, outputPower;
    std::vector<int> peakBins, regionStart, regionEnd, peakNote;
    std::vector<float> peakSnapped;
    std::vector<double> regionEnergy;   // of each peak's region, for its snapped copy
    int numPeaks = 0;

    // One partial's run of neighbouring bins, so that their spread phases turn and their sums
    // go in four at a time; queued and spreading bins are marked with all bits set.
    std::vector<float> queuedAmplitudes, queuedPartials, queuedAngles, queuedSines, queuedCosines;
    std::vector<std::int32_t> queuedTaken, queuedSpread;
    std::vector<int> twelfthBin;    // where each bin's octave-and-fifth shimmer lands
    int runStart = 0, runLength = 0;
    bool anySpread = false;
    bool shimmerOn = false;     // this frame feeds the shimmer
    float octaveFeed = 0.0f, twelfthFeed = 0.0f;    // this frame's shares of a partial's power

    std::array<int, Display::numBands> bandLowBin {}, bandHighBin {};
    std::array<Channel, 2> channels;
    int numChannels = 0;

    Settings settings;
    float lastTilt = 1000.0f, lastLowCut = -1.0f, lastHighCut = -1.0f;
    std::vector<float> bandWeight;

    Display display;
};
} // namespace dravo
