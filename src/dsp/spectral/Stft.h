#pragma once

#include "dsp/spectral/RealFft.h"

#include <complex>
#include <cstdint>
#include <vector>

namespace dravo
{
/** Windowed analysis and overlap-add resynthesis for the stretch engine.

    Keeps a ring of recent input per channel, turns the newest frame of a channel into a
    half-bin spectrum (slot k at (k + 1/2) / fftSize cycles per sample), turns a spectrum back
    into a windowed frame added into an output ring, and keeps a ring of accumulated window
    products by which every output sample is divided when read, so reconstruction is exact
    whatever the overlap history. Frames are blockLength samples long and interval apart.

    Usage: prepare() and setInterval() when the sample rate is known, then reset(). Per
    frame: storeInput() for every channel and advanceInput() once, analyse() per channel,
    change the spectra, synthesise() per channel in channel order, and read interval samples
    with outputSample() for every channel followed by advanceOutput (1).

    Nothing is allocated after setInterval(); counts passed in are clamped to the ring
    lengths and out-of-range channels are ignored.
*/
class Stft
{
public:
    using Complex = std::complex<float>;

    /** Input position and ring; may be copied or swapped with another state of the same
        object (same sizes) without allocating.
    */
    struct InputState
    {
        uint64_t inputPos = 0;
        std::vector<float> inputRing;   // channel c starts at c * inputRingLength
    };

    /** Output position, ring and window products; as InputState. */
    struct OutputState
    {
        uint64_t outputPos = 0;
        std::vector<float> outputRing;  // channel c starts at c * blockLength
        std::vector<float> windowProducts;
    };

    Stft() = default;
    ~Stft() = default;

    /** Plans the transform (fftSize, made even and at least blockLength) and sizes every
        buffer that does not depend on the interval.
    */
    void prepare (int channels, int fftSize, int blockLength);

    /** Stores the hop between frames (1 .. blockLength), sizes the input ring and builds
        both windows and offsets.
    */
    void setInterval (int interval);

    /** Clears all rings and spectra and primes the window products with weight times their
        steady-state value, so the first frames fade in.
    */
    void reset (float weight);

    /** Writes count samples into the channel's input ring from inputPos on; inputPos does
        not move until advanceInput() is called once for all channels.
    */
    void storeInput (int channel, int count, const float* samples) noexcept;
    void advanceInput (int count) noexcept;

    /** Spectrum of the channel's frame that ends delay samples before the newest stored sample. */
    void analyse (int channel, int delay) noexcept;

    /** The same into slots (bins entries) instead of the channel's spectrum. */
    void analyse (int channel, int delay, Complex* slots) noexcept;

    /** Adds the windowed inverse of the channel's spectrum into its output ring at outputPos;
        channel 0 first adds one frame's window products.
    */
    void synthesise (int channel) noexcept;

    /** The same from slots (bins entries) instead of the channel's spectrum. */
    void synthesise (int channel, const Complex* slots) noexcept;

    void accumulateWindowProducts() noexcept;

    /** Discards count output samples from outputPos on (at most blockLength). */
    void advanceOutput (int count) noexcept;

    /** Adds samples into the output so that outputSample() reads them back unchanged (plus
        whatever frames contribute).
    */
    void mixIntoOutput (int channel, int count, const float* samples) noexcept;

    /** The output sample at outputPos; reading does not move outputPos. */
    float outputSample (int channel) const noexcept;

    /** Reads count samples (at most blockLength) of every channel into outputs[c] (one
        pointer per channel), as outputSample() and advanceOutput (1) per sample would.
    */
    void readOutput (float* const* outputs, int count) noexcept;

    Complex* getSpectrum (int channel) noexcept;
    const Complex* getSpectrum (int channel) const noexcept;

    int getChannels() const noexcept          { return (int) synthesisChannels; }
    int getBlockLength() const noexcept       { return (int) blockLength; }
    int getInterval() const noexcept          { return (int) interval; }
    int getFftSize() const noexcept           { return (int) fftSize; }
    int getBins() const noexcept              { return (int) bins; }
    int getInputRingLength() const noexcept   { return (int) inputRingLength; }
    int getAnalysisOffset() const noexcept    { return (int) analysisOffset; }
    int getSynthesisOffset() const noexcept   { return (int) synthesisOffset; }

    const std::vector<float>& getAnalysisWindow() const noexcept  { return analysisWindow; }
    const std::vector<float>& getSynthesisWindow() const noexcept { return synthesisWindow; }

    InputState& getInputState() noexcept                  { return input; }
    const InputState& getInputState() const noexcept      { return input; }
    OutputState& getOutputState() noexcept                { return output; }
    const OutputState& getOutputState() const noexcept    { return output; }

    /** window[i] = I0 (beta sqrt (1 - o^2)) / I0 (beta) with o = 2i/length - 1. */
    static void fillKaiserWindow (float* window, size_t length, double beta);

private:
    RealFft transform;
    InputState input;
    OutputState output;
    uint64_t analysisChannels = 0, synthesisChannels = 0;
    uint64_t inputRingLength = 0;
    uint64_t blockLength = 0;
    uint64_t fftSize = 0;
    uint64_t bins = 0;
    uint64_t interval = 0;
    std::vector<float> analysisWindow, synthesisWindow;
    uint64_t analysisOffset = 0, synthesisOffset = 0;
    // What one frame adds to the window products, from slot productsBegin of the frame on.
    std::vector<float> frameProducts;
    uint64_t productsBegin = 0;
    std::vector<Complex> spectrum;
    std::vector<float> timeBuffer;
};
} // namespace dravo
