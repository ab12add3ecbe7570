#pragma once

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
} // namespace dravo
