#pragma once

#include "dsp/spectral/Stft.h"

#include <complex>
#include <cstdint>
#include <random>
#include <vector>

namespace dravo
{
/** Stereo phase-vocoder time stretch and pitch shift.

    process() turns any number of input samples into any number of output samples. Frames
    are one interval of output apart; the input position of each frame follows the ratio of
    the two counts of the call. The work of a frame (analysis, the spectral steps, synthesis)
    is cut into numbered steps that run spread over the frame's output samples, so no single
    output sample carries a whole frame. That costs one interval of extra output delay.

    Frequencies can be multiplied (setFrequencyMultiplier) while the spectral envelope stays
    in place; the envelope can also be scaled on its own (setFormantFactor).

    Nothing is allocated after prepare(); one thread uses an object at a time.
*/
class SpectralStretch
{
public:
    struct SpectralPeak
    {
        float inputBin = 0.0f, outputBin = 0.0f;
    };

    struct BinMapEntry
    {
        float inputBin = 0.0f;          // fractional input bin feeding this output bin
        float frequencyGradient = 1.0f; // d inputBin / d outputBin
    };

    /** What the current frame is doing; for tests and diagnostics. */
    struct FrameState
    {
        std::uint64_t sampleInFrame, frameSteps, stepsDone, spectrumSteps;
        bool newInput, reanalysePrevious, mapActive, formantActive;
        float stretchRatio;
    };

    SpectralStretch();
    ~SpectralStretch();

    /** Sizes everything for the sample rate and resets. Rates outside 8 kHz .. 384 kHz are
        clamped into that range.
    */
    void prepare (double sampleRate);

    /** Frequencies up to limit / sqrt (multiplier) (cycles per sample) are multiplied, those
        above are shifted by the amount the limit moves. A limit of 0 or below multiplies
        everything.
    */
    void setFrequencyMultiplier (float multiplier, float limit);

    /** Scales the spectral envelope by factor. With compensatePitch the envelope stays where it
        was (times factor) when frequencies are multiplied; without it, it moves with them.
    */
    void setFormantFactor (float factor, bool compensatePitch);

    /** Samples between the newest input sample and the centre of the newest frame. */
    int inputDelay() const noexcept;

    /** Samples between a frame's centre and the moment it is heard. */
    int outputDelay() const noexcept;

    /** How many input samples seek() wants: those that end inputDelay() after the new position. */
    int seekLength() const noexcept;

    /** Replaces the input history after a jump; the next frame analyses afresh and takes
        1 / rate as its stretch ratio. inputs: two channel pointers.
    */
    void seek (const float* const* inputs, int count, double rate);

    /** Restarts so that the very next output sample corresponds to inputs[c][0]. Give it at
        least inputDelay() + 1 samples, ideally inputDelay() + outputDelay() x (input per output).
    */
    void outputSeek (const float* const* inputs, int count);

    /** Forgets all input and output, cheaply: until a seek() and new input, the output is
        silence. For a restart whose output nobody hears; outputSeek() when it is heard.
    */
    void clear() noexcept;

    /** Consumes inputCount samples per channel and writes outputCount per channel (either may
        be 0). inputs and outputs are two channel pointers each.
    */
    void process (const float* const* inputs, int inputCount, float* const* outputs, int outputCount);

    int getInterval() const noexcept        { return interval; }
    int getBlockLength() const noexcept     { return blockLength; }
    int getFftSize() const noexcept         { return fftSize; }
    int getBins() const noexcept            { return bins; }
    FrameState getFrameState() const noexcept;

private:
    static constexpr int channels = 2;

    void resetFrame() noexcept;
    void clearBands() noexcept;
    void processViews (const float* const* inputs, int inputOffset, int inputCount,
                       float* const* outputs, int outputOffset, int outputCount);
    void startFrame (const float* const* inputs, int inputOffset, int inputCount,
                     int outputIndex, int outputCount, std::int64_t& copiedInput);
    void runFrameStep (std::uint64_t step);
    void analyseChannel (int channel, int delay, std::complex<float>* spectra) noexcept;

    // Input storage. While a frame still has to analyse, new input waits in heldInput so the
    // analysis sees the input as it stood when the frame began.
    void storeInput (const float* const* inputs, int offset, int count);
    void storeChannels (const float* const* samples, int count);
    void releaseHeldInput();

    // Spectral steps
    void processSpectrum (std::uint64_t step);
    void rotate (int channel) noexcept;
    void energyStep() noexcept;
    void smoothEnergy (int pass) noexcept;
    template <bool smooth, bool shape, bool erode>
    void sweep() noexcept;
    void startEnvelope() noexcept;
    void collectPeaks() noexcept;
    void buildBinMap() noexcept;
    void buildMapEntries() noexcept;
    void locateSources() noexcept;
    void formantStep (int step) noexcept;
    float estimateFundamentalBin() noexcept;
    void continueChannel (int channel) noexcept;
    void predict (int part) noexcept;
    enum { wholeOffsets, fixedOffsets, mappedSources };
    template <int sources>
    void predictRange (int begin, int end) noexcept;
    float mapFrequency (float f) const noexcept;
    float drawDistance (float v) noexcept;

    bool spreadWork = false;
    std::uint64_t sampleInFrame = ~std::uint64_t (0);
    std::uint64_t frameSteps = 0, stepsDone = 0;
    bool newInput = false, reanalysePrevious = false, mapActive = false, formantActive = false;
    float stretchRatio = 1.0f;
    std::uint64_t silentSamples = 0;
    bool soundSeen = true;
    float frequencyMultiplier = 1.0f;
    float scalingLimit = 0.5f;
    float formantFactor = 1.0f;
    bool formantCompensation = true;

    Stft stft;

    int interval = 0, blockLength = 0, fftSize = 0, bins = 0;

    std::vector<float> inputScratch;
    std::vector<float> seekScratch;
    std::vector<float> heldInput;       // channels x (interval + blockLength)
    int heldCount = 0;
    bool holdingInput = false;
    bool inputNeedsCleaning = false;    // the current call carries non-finite samples
    // How many of the newest samples in the analysis ring are the same in both channels (at most
    // the ring's length): a frame made only of those has the same spectrum in both.
    int sharedInput = 0;
    std::vector<float> frameOutput;     // channels x interval: what this frame's interval reads

    std::int64_t previousInputIndex = -1;
    bool didSeek = false;
    float seekStretchRatio = 1.0f;

    // Per-bin state, one array per field so that each pass streams only what it uses;
    // channel c's bins start at c * bins.
    std::vector<std::complex<float>> binInput, binPrevious, binOutput;
    bool previousPending = false; // binPrevious is still to take binInput's values
    std::vector<float> binEnergy;
    std::vector<float> predictedEnergy;
    std::vector<std::complex<float>> predictedInput;
    std::vector<std::complex<float>> binTurn; // rotate()'s per-bin turn, the same every frame
    // Without random distances the mapped sources sit at one offset from each bin's input
    // position; both channels' values there, worked out once per position for a part (and the
    // far reach beyond it): each is a bin's own source and its lower neighbour's upper one.
    struct SourcePair
    {
        std::complex<float> channel[2];
    };
    std::vector<SourcePair> nearSources, farSources;
    std::vector<float> partLevels; // both channels' sqrt (predicted energy) over one part
    std::vector<SpectralPeak> peaks;
    std::vector<float> energySum, smoothedEnergy;
    std::vector<BinMapEntry> binMap;
    // Where each bin's source sits in the input, worked out once per map for both channels
    // (see locateSources()): its kind, lower bin and fraction, and the clamped gradient.
    enum SourceKind : std::uint8_t { ownBin, betweenBins, outsideSpectrum };
    std::vector<std::uint8_t> sourceKind;
    std::vector<int> sourceLower;
    std::vector<float> sourceFraction, sourceGradient;
    std::mt19937 generator { 4261u };
    std::uint64_t spectrumSteps = 0;
    float smoothingCarry = 0.0f;
    float weightedBin = 0.0f, weight = 0.0f;
    float nextWeightedBin = 0.0f, nextWeight = 0.0f;
    float fundamentalBin = 0.0f;
    float envelopeCarry = 0.0f;
    double energyBefore = 0.0; // both channels' energy summed in bin order, for the formant step
    std::vector<float> formantEnvelope;
};
} // namespace dravo
