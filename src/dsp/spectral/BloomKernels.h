#pragma once

/*  The per-bin passes of BloomEngine, four bins at a time where the processor has SSE2 (every
    x86-64 one), one at a time elsewhere and for the last few bins. Both ways do the same
    single-precision arithmetic in the same order, without fused multiply-adds, so they give
    the same bits on every machine. The glow needs no library-exact phases: sine, cosine and
    arctangent are short polynomials (to about 1e-7), which vectorise.

    Arrays of one call must not overlap unless said otherwise. No allocation, no lock.
*/
#include "base/MathConstants.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstring>

namespace dravo::bloom
{
/** x less the nearest whole number of turns (ties to even): within [-pi, pi]. */
float wrapPhase (float x) noexcept;

namespace sinCosTerms
{
    // Sine and cosine on [-pi/4, pi/4].
    constexpr float sinC1 = -1.6666654611e-1f, sinC2 = 8.3321608736e-3f, sinC3 = -1.9515295891e-4f;
    constexpr float cosC1 = 4.166664568298827e-2f, cosC2 = -1.388731625493765e-3f, cosC3 = 2.443315711809948e-5f;
} // namespace sinCosTerms

/** Sine and cosine of x, for |x| up to a few thousand. Inline: most callers want one partial's
    pair, or only the sine. */
inline void sinCos (float x, float& sine, float& cosine) noexcept
{
    using namespace sinCosTerms;
    const auto quadrant = juce::roundToInt ((double) x * (4.0 / twoPi<double>));
    const auto r = (float) ((double) x - quadrant * (twoPi<double> / 4.0));
    const auto r2 = r * r;
    const auto s = r + r * r2 * (sinC1 + r2 * (sinC2 + r2 * sinC3));
    const auto c = 1.0f - 0.5f * r2 + r2 * r2 * (cosC1 + r2 * (cosC2 + r2 * cosC3));

    // The quadrant picks and negates by bits, not by a branch: from one partial to the next it
    // is as good as random, and a mispredicted jump costs more than the whole polynomial.
    // Quadrants 1 and 3 swap the two; 2 and 3 negate the sine, 1 and 2 the cosine.
    std::uint32_t sBits, cBits;
    std::memcpy (&sBits, &s, sizeof (s));
    std::memcpy (&cBits, &c, sizeof (c));
    const auto swap = 0u - (std::uint32_t) (quadrant & 1);
    const auto negateSine = (std::uint32_t) (quadrant & 2) << 30;
    const auto negateCosine = (std::uint32_t) ((quadrant + 1) & 2) << 30;
    const auto sineBits = ((cBits & swap) | (sBits & ~swap)) ^ negateSine;
    const auto cosineBits = ((sBits & swap) | (cBits & ~swap)) ^ negateCosine;
    std::memcpy (&sine, &sineBits, sizeof (sine));
    std::memcpy (&cosine, &cosineBits, sizeof (cosine));
}

/** The angle of (x, y), within [-pi, pi]; 0 for (0, 0). */
float atan2 (float y, float x) noexcept;

/** The analysis of bins [0, count) of an interleaved spectrum (re, im pairs): each bin's
    phase goes into previousPhase, what it moved beyond the bin's own advance (bin k turns
    k x hop / fftSize times a hop) gives its frequency in bins, and its magnitude is weighted.
    omega is the phase advance of one bin over a hop; fftSize a power of two. */
void analyseBins (int count, const float* spectrum, int hop, int fftSize, float omega, const float* weight,
                  float* previousPhase, float* frequency, float* magnitude) noexcept;

/** The smoothing of bins [0, count): magnitude (with the shimmer power fed back) and frequency
    follow with the attack coefficient while rising, the release one while falling; held follows
    the plain magnitude alike. */
void smoothBins (int count, const float* magnitude, const float* frequency, const float* shimmerPower,
                 const float* shimmerFrequency, float attack, float release, float* smoothed,
                 float* smoothedFrequency, float* held) noexcept;

/** phase[k] = wrapPhase (phase[k] + rate[k] x rateScale x timeScale) for k < count. */
void advancePhases (int count, float* phase, const float* rate, float rateScale, float timeScale) noexcept;

/** Sines and cosines of count angles. */
void sinCosMany (int count, const float* angles, float* sines, float* cosines) noexcept;

/** A partial's run of count bins into a spectrum: re[k] += amplitude[k] x cosine, im[k] +=
    amplitude[k] x sine for each k where taken[k] is set, with the bin's own sine and cosine where
    spreads[k] is set and the partial's elsewhere. taken and spreads hold 0 or all bits set; the
    sines and cosines of bins that do not spread are not read, nor anything of bins not taken. */
void addRun (int count, const float* amplitude, const std::int32_t* taken, const std::int32_t* spreads,
             const float* sines, const float* cosines, float sine, float cosine, float* re, float* im) noexcept;

/** The octave feed of the shimmer from a run of count bins: bin k of the run, where taken[k]
    is set, adds share x amplitude[k]^2 to powers[2k] and powers[2k + 1], and that times
    frequency to sums[2k] and sums[2k + 1]. */
void feedOctaves (int count, const float* amplitude, const std::int32_t* taken, float share, float frequency,
                  float* powers, float* sums) noexcept;

/** The peaks among bins [first, last] of magnitude into peaks, in order; returns how many. A
    peak is above threshold and its two neighbours on either side, and at least as high as
    those above it. Reads bins first - 2 .. last + 2. */
int findPeaks (int first, int last, const float* magnitude, float threshold, int* peaks) noexcept;

/** energies[i] = the sum of magnitude[b]^2 over b = start[i] .. end[i], in double, added in
    the order of the bins, for i < count. */
void regionEnergies (int count, const int* start, const int* end, const float* magnitude, double* energies) noexcept;

/** sums[k] = sums[k] / powers[k] where powers[k] is above 0, else 0, for k < count: the
    power-weighted frequencies of the shimmer feed from their sums. */
void averageFrequencies (int count, const float* powers, float* sums) noexcept;

/** Bins a snapped partial spreads over. */
constexpr int kernelWidth = 8;

/** The Hann window's transform against its peak, x bins from a partial, given sin (pi x). */
float hannKernel (float x, float sinPiX) noexcept;

/** hannKernel at the kernelWidth bins first, first + 1, .. around a partial at frequency bins:
    sinFirst is sin (pi (first - frequency)), whose sign turns from one bin to the next. */
void hannKernels (float frequency, int first, float sinFirst, float* kernel) noexcept;
} // namespace dravo::bloom
