#pragma once

#include "dsp/spectral/RealFft.h"

#include <juce_core/juce_core.h>

namespace dravo
{
/** The band split's short-time Fourier frame: 2048 points a hop of 512 apart, 1025 bins. */
constexpr int bandFftOrder = 11;
constexpr int bandFftSize = 1 << bandFftOrder;
constexpr int bandHop = 512;
constexpr int bandBins = bandFftSize / 2 + 1;

/** Sample i (0 .. 2047) of the periodic Hann window 0.5 - 0.5 cos (2 pi i / 2048). */
float bandWindow (int i) noexcept;

/** Frames over a loop of this length: (length + 511) / 512 + 4, so every sample lies under
    four frames and the first frames reach back over the loop's end. */
int frameCount (int length) noexcept;

/** Where frame j starts: 512 j - 2048 (before the loop's start for the first four). */
int frameStart (int frame) noexcept;

/** a wrapped into 0 .. n - 1 (n > 0), negative a included. */
int wrapIndex (juce::int64 a, int n) noexcept;

/** Windowed frames read circularly around a loop, their packed spectra, and masked frames
    added back circularly: the transform work the band split does for every frame.

    Sizes everything at construction (one transform, one window, one frame buffer and one
    spectrum buffer, 32-byte aligned) and allocates nothing afterwards. One object serves
    one thread.
*/
class BandFrames
{
public:
    BandFrames();

    /** Windows frame j of a channel of a loop of length samples (length > 0), read with
        wrap-around, and returns its packed spectrum: re (0), 0, re (1), im (1), ...,
        re (1024), 0. Valid until the next analyse(). */
    const float* analyse (const float* samples, int length, int frame) noexcept;

    /** Multiplies the last spectrum by a mask (two equal floats per bin, bandFftSize + 2 in
        all), transforms it back (scaled by 1 / 2048), windows it again and adds it into out
        at frame j's wrapped positions. */
    void addMaskedFrame (const float* interleavedMask, float* out, int length, int frame) noexcept;

    /** Adds frame j's squared window into norm at its wrapped positions: what a masked frame
        of an unchanged spectrum adds per unit of signal. */
    void addWindowEnergy (float* norm, int length, int frame) const noexcept;

private:
    /** Calls segment (frameOffset, loopPosition, count) for the runs of frame j that lie
        between two wraps of the loop. */
    template <typename Segment>
    static void forEachRun (int length, int frame, Segment&& segment) noexcept;

    static float* aligned (juce::HeapBlock<float>& storage, int count);

    RealFft fft;
    juce::HeapBlock<float> windowStorage, windowSquaredStorage, frameStorage, maskedStorage;
    float* window;
    float* windowSquared;
    float* frameBuffer;    // the windowed frame, then its spectrum
    float* maskedBuffer;   // a masked copy of the spectrum, then its windowed inverse
};
} // namespace dravo
