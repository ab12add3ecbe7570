#pragma once

#include "dsp/spectral/RealFft.h"

#include <vector>

namespace dravo
{
/** Hann-windowed magnitude spectra of frames of a signal, for the loop analysis passes.

    Frames of N samples start at 0 and advance by a hop; the first frame is always taken,
    later ones only while they lie wholly inside the signal. Samples past the end count as 0.
*/
class FrameSpectrum
{
public:
    /** Plans frames of 1 << order samples. */
    explicit FrameSpectrum (int order);

    int getSize() const noexcept { return size; }

    /** How many frames a signal of this length gives at this hop. */
    static int frameCount (int length, int frameSize, int hop) noexcept;

    /** Magnitudes |X[k]|, k = 0 .. N/2, of the frame starting at start, with offset taken
        off every sample; unscaled. The pointer stays valid until the next call. */
    const float* magnitudes (const float* signal, int length, int start, float offset = 0.0f) noexcept;

private:
    RealFft fft;
    std::vector<float> window, buffer, mags;
    int size = 0;
};
} // namespace dravo
