/*
 * Turns one stretch of a signal into magnitudes, through buffers sized once in the constructor and
 * overwritten by each call, so one object must not be used by two threads at once.
 */
#include "loop/FrameSpectrum.h"

#include "base/MathConstants.h"

#include <algorithm>
#include <cmath>

namespace dravo
{
FrameSpectrum::FrameSpectrum (int order)
    : size (1 << order)
{
    fft.setSize (order);
    window.resize ((size_t) size);
    // The N / 2 + 1 complex bins take N + 2 floats.
    buffer.resize ((size_t) size + 2);
    mags.resize ((size_t) size / 2 + 1);

    for (int i = 0; i < size; ++i)
        window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (twoPi<double> * i / size));
}

int FrameSpectrum::frameCount (int length, int frameSize, int hop) noexcept
{
    if (length <= 0 || hop <= 0)
        return 0;

    // 2048 samples, frames of 1024 and a hop of 256 give 1 + 1024 / 256 = 5.
    return length < frameSize ? 1 : 1 + (length - frameSize) / hop;
}

const float* FrameSpectrum::magnitudes (const float* signal, int length, int start, float offset) noexcept
{
    const auto available = std::clamp (length - start, 0, size);

    for (int i = 0; i < available; ++i)
        buffer[(size_t) i] = (signal[start + i] - offset) * window[(size_t) i];

    // Clears what the previous transform left behind.
    std::fill (buffer.begin() + available, buffer.end(), 0.0f);
    fft.forward (buffer.data());

    for (int k = 0; k <= size / 2; ++k)
        mags[(size_t) k] = std::hypot (buffer[(size_t) (2 * k)], buffer[(size_t) (2 * k + 1)]);

    return mags.data();
}
} // namespace dravo
