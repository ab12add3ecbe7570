#pragma once

#include "base/Sse2.h"

namespace dravo
{
/** Coefficients of a trapezoidal state-variable filter section. */
struct SvfCoefficients
{
    float a1 = 1.0f, a2 = 0.0f, a3 = 0.0f, k = 1.41421356f;
};

/** Coefficients for a corner frequency (kept within 1 Hz .. 0.45 x sample rate) and Q. */
SvfCoefficients svfCoefficients (double sampleRate, double cutoff, double q) noexcept;

/** Coefficients from a pre-warped g (tan (pi f / sr)) and damping k. */
SvfCoefficients svfCoefficientsFromG (float g, float k) noexcept;

/** A stereo state-variable filter section (trapezoidal form) giving band and low parts;
    the high part is x - k band - low.
*/
class SvfSection
{
public:
    void setCoefficients (const SvfCoefficients& c) noexcept { coeffs = c; }
    const SvfCoefficients& getCoefficients() const noexcept { return coeffs; }

    void reset() noexcept;

    /** The two channels' states, for code that runs both channels side by side. */
    void getState (float s1[2], float s2[2]) const noexcept
    {
        s1[0] = ic1[0]; s1[1] = ic1[1]; s2[0] = ic2[0]; s2[1] = ic2[1];
    }

    void setState (const float s1[2], const float s2[2]) noexcept
    {
        ic1[0] = s1[0]; ic1[1] = s1[1]; ic2[0] = s2[0]; ic2[1] = s2[1];
    }

    /** Runs one sample of one channel (0 or 1), writing the band and low outputs. */
    void tick (int channel, float x, float& band, float& low) noexcept
    {
        tickWith (coeffs.a1, coeffs.a2, coeffs.a3, channel, x, band, low);
    }

    /** tick, with coefficients of the moment in place of the section's own. */
    void tickWith (float a1, float a2, float a3, int channel, float x, float& band, float& low) noexcept
    {
        auto& s1 = ic1[channel];
        auto& s2 = ic2[channel];
        const auto d = x - s2;
        band = a1 * s1 + a2 * d;
        low = s2 + a2 * s1 + a3 * d;
        s1 = 2.0f * band - s1;
        s2 = 2.0f * low - s2;
    }

    float lowPass (int channel, float x) noexcept
    {
        float band, low;
        tick (channel, x, band, low);
        return low;
    }

    float highPass (int channel, float x) noexcept
    {
        float band, low;
        tick (channel, x, band, low);
        return x - coeffs.k * band - low;
    }

private:
    SvfCoefficients coeffs;
    float ic1[2] {}, ic2[2] {};
};

#if DRAVO_SSE2
/** SvfSection::tickWith on four lanes at once (both channels, or two sections side by side),
    with its operations in its order, so every lane gets the bits of the one-channel tick. */
inline void svfTickLanes (__m128 a1, __m128 a2, __m128 a3, __m128& s1, __m128& s2, __m128 x,
                          __m128& band, __m128& low) noexcept
{
    const auto d = _mm_sub_ps (x, s2);
    band = _mm_add_ps (_mm_mul_ps (a1, s1), _mm_mul_ps (a2, d));
    low = _mm_add_ps (_mm_add_ps (s2, _mm_mul_ps (a2, s1)), _mm_mul_ps (a3, d));
    s1 = _mm_sub_ps (_mm_add_ps (band, band), s1);
    s2 = _mm_sub_ps (_mm_add_ps (low, low), s2);
}
#endif
} // namespace dravo
