#pragma once

namespace dravo
{
/** The low and high cut of the output stage: a stereo fourth-order Linkwitz-Riley low-pass
    (what the low cut removes) and high-pass (what the high cut removes), both run on every
    sample. Each is two cascaded trapezoidal state-variable sections with the framework's
    Linkwitz-Riley filter's arithmetic, operation for operation, so the results are the same
    bits; the four filters (two kinds, two channels) run side by side in one vector.

    Audio thread; no allocation. Cutoffs must lie in (0, sample rate / 2).
*/
class CutFilters
{
public:
    void prepare (double sampleRate) noexcept;

    /** Cutoffs in Hz of the low-pass (the low cut) and the high-pass (the high cut). */
    void setCutoffs (float lowCut, float highCut) noexcept;

    void reset() noexcept;

    /** Runs numSamples of both channels; writes what lies below the low cut and above the
        high cut. The outputs may not alias the inputs. */
    void process (const float* left, const float* right, float* lowLeft, float* lowRight, float* highLeft,
                  float* highRight, int numSamples) noexcept;

private:
    // Lanes: low-pass left, low-pass right, high-pass left, high-pass right.
    static constexpr int lanes = 4;

    void setLane (int lane, float cutoff) noexcept;

    double sampleRate = 44100.0;
    alignas (16) float g[lanes] {}, h[lanes] {}, r2PlusG[lanes] {};
    alignas (16) float s1[lanes] {}, s2[lanes] {}, s3[lanes] {}, s4[lanes] {};
};
} // namespace dravo
