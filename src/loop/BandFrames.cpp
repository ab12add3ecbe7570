/*
 * Reads a loop as a circle in overlapping windowed frames and adds masked spectra back at the same
 * places. After one analyse(), addMaskedFrame() can run for several masks, as the spectrum stays
 * whole in frameBuffer. addWindowEnergy() needs no spectrum and sums the squared window that the
 * caller divides out.
 */
#include "loop/BandFrames.h"

#include "base/MathConstants.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>

namespace dravo
{
namespace
{
constexpr int alignment = 32;
constexpr int spectrumFloats = bandFftSize + 2;
} // namespace

float bandWindow (int i) noexcept
{
    return (float) (0.5 - 0.5 * std::cos (twoPi<double> * (double) i / (double) bandFftSize));
}

int frameCount (int length) noexcept
{
    // Length 1000 gives 1511 / 512 = 2, plus 4: six frames, with starts from -2048 to 512.
    return (std::max (0, length) + bandHop - 1) / bandHop + 4;
}

int frameStart (int frame) noexcept
{
    return bandHop * frame - bandFftSize;
}

int wrapIndex (juce::int64 a, int n) noexcept
{
    jassert (n > 0);
    // The first remainder keeps the sign of a, so n is added before the second: -2048 with n =
    // 1000 gives -48, then 952.
    return (int) (((a % n) + n) % n);
}

//==============================================================================
float* BandFrames::aligned (juce::HeapBlock<float>& storage, int count)
{
    // Eight spare floats cover the longest step to a boundary: an address 4 bytes past one moves
    // on by 28, which is 7 floats.
    constexpr int slack = alignment / (int) sizeof (float);
    storage.calloc ((size_t) (count + slack));
    const auto address = reinterpret_cast<std::uintptr_t> (storage.get());
    const auto offset = (alignment - (int) (address % alignment)) % alignment;
    return storage.get() + offset / (int) sizeof (float);
}

// The storage blocks must stay declared before the pointers, because members are initialised in
// that order and aligned() allocates into them.
BandFrames::BandFrames()
    : window (aligned (windowStorage, bandFftSize)),
      windowSquared (aligned (windowSquaredStorage, bandFftSize)),
      frameBuffer (aligned (frameStorage, spectrumFloats)),
      maskedBuffer (aligned (maskedStorage, spectrumFloats))
{
    fft.setSize (bandFftOrder);

    for (int i = 0; i < bandFftSize; ++i)
    {
        window[i] = bandWindow (i);
        windowSquared[i] = window[i] * window[i];
    }
}

template <typename Segment>
void BandFrames::forEachRun (int length, int frame, Segment&& segment) noexcept
{
    jassert (length > 0);
    auto position = wrapIndex (frameStart (frame), length);

    // With length 1000, frame 0 starts at 952 and has runs of 48, 1000 and 1000 samples, so a
    // short loop is passed over more than once.
    for (int offset = 0; offset < bandFftSize;)
    {
        const auto count = std::min (bandFftSize - offset, length - position);
        segment (offset, position, count);
        offset += count;
        position = 0;
    }
}

const float* BandFrames::analyse (const float* samples, int length, int frame) noexcept
{
    forEachRun (length, frame, [&] (int offset, int position, int count)
                { juce::FloatVectorOperations::multiply (frameBuffer + offset, samples + position, window + offset, count); });

    fft.forward (frameBuffer);
    return frameBuffer;
}

void BandFrames::addMaskedFrame (const float* interleavedMask, float* out, int length, int frame) noexcept
{
    // The inverse overwrites its input, so the product has its own buffer and the next mask finds
    // the spectrum unchanged.
    juce::FloatVectorOperations::multiply (maskedBuffer, frameBuffer, interleavedMask, spectrumFloats);
    fft.inverse (maskedBuffer);

    forEachRun (length, frame, [&] (int offset, int position, int count)
                { juce::FloatVectorOperations::addWithMultiply (out + position, maskedBuffer + offset, window + offset, count); });
}

void BandFrames::addWindowEnergy (float* norm, int length, int frame) const noexcept
{
    forEachRun (length, frame, [&] (int offset, int position, int count)
                { juce::FloatVectorOperations::add (norm + position, windowSquared + offset, count); });
}
} // namespace dravo
