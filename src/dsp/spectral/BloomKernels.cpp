/*
 * Does the arithmetic over bins for a phase-vocoder style resynthesis: it turns a spectrum into
 * phases, magnitudes and frequencies in bins, smooths them over time, picks peaks, sums the energy
 * around them, and adds partials back into a spectrum and into the octave feed. Nothing is stored
 * here; the caller's arrays carry the phases and smoothed values from one call to the next, so
 * analyseBins and smoothBins each advance time by one frame per call. Where DRAVO_SSE2 is set, the
 * loops take bins in groups and a scalar loop carries on from the same index for what is left;
 * hannKernels has no remainder. A change to one form of a calculation has to be made in the other
 * too, or a bin's result would depend on its position.
 */
#include "dsp/spectral/BloomKernels.h"

#include "base/MathConstants.h"
#include "base/Sse2.h"
#include "base/WordBits.h"
#include "base/WideClones.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace dravo::bloom
{
namespace
{
    // The arctangent's odd polynomial in the smaller over the larger magnitude.
    constexpr float atanC0 = 0.9999993342607479f, atanC1 = -0.33329855586425455f, atanC2 = 0.19946507893499543f,
                    atanC3 = -0.1390834951185065f, atanC4 = 0.0964150408348901f, atanC5 = -0.055903165528806975f,
                    atanC6 = 0.021856805324192485f, atanC7 = -0.004052916815109927f;

    using namespace sinCosTerms;

    // The mask stands in for a modulo, so fftSize must be a power of two. With hop 1024 and
    // fftSize 4096, bin 5 gives 5120 & 4095 = 1024, a quarter turn, or pi / 2.
    float expectedAdvance (int k, int hop, int fftSize) noexcept
    {
        // k x hop / fftSize turns, reduced exactly to less than one.
        return twoPi<float> * (float) (((long long) k * hop) & (fftSize - 1)) / (float) fftSize;
    }

    // Finds how far the phase moved beyond what a partial exactly on bin k would have moved in one
    // hop, and converts that excess to bins through omega, the advance per hop of one bin. With
    // omega = pi / 2, an excess of pi / 4 puts the frequency at k + 0.5. The excess is wrapped to
    // half a turn either way, so at that omega a frequency more than two bins from k cannot be
    // told from a nearer one.
    void analyseBin (int k, const float* spectrum, int hop, int fftSize, float omega, const float* weight,
                     float* previousPhase, float* frequency, float* magnitude) noexcept
    {
        const auto re = spectrum[2 * k], im = spectrum[2 * k + 1];
        const auto phase = bloom::atan2 (im, re);
        const auto deviation = wrapPhase (phase - previousPhase[k] - expectedAdvance (k, hop, fftSize));
        // Stored only after the deviation has read the last frame's phase.
        previousPhase[k] = phase;
        frequency[k] = (float) k + deviation / omega;
        // The weight scales the magnitude alone; phase and frequency keep being tracked in a bin
        // whose weight is 0.
        magnitude[k] = std::sqrt (re * re + im * im) * weight[k];
    }

    // Runs two one-pole smoothers for a bin: `smoothed` follows the input together with the
    // shimmer, `held` the input alone. attack and release are the share of the old value that is
    // kept, so 0 follows at once and 1 freezes the bin.
    inline void smoothBin (int k, const float* magnitude, const float* frequency, const float* shimmerPower,
                           const float* shimmerFrequency, float attack, float release, float* smoothed,
                           float* smoothedFrequency, float* held) noexcept
    {
        const auto m = magnitude[k];
        const auto shimmer = shimmerPower[k];
        // shimmerPower is already a power, so the magnitude is squared to match. With m = 3 and
        // shimmer = 16 the total is 25, r is 5, and the shimmer's frequency counts for 16/25 of f.
        const auto total = shimmer + m * m;
        const auto r = std::sqrt (total);
        // A bin with next to no power falls back to its own centre k, which also avoids dividing 0
        // by 0.
        const auto f = total > 1.0e-20f ? (shimmer * shimmerFrequency[k] + m * m * frequency[k]) / total : (float) k;

        const auto before = smoothed[k];
        const auto coeff = before < r ? attack : release;
        const auto a = before * coeff, b = (1.0f - coeff) * r;
        // The frequency is averaged with the same two parts that make up the new magnitude, so a
        // loud arrival pulls it quickly and a faint one hardly moves it. With before = 1, r = 3
        // and coeff = 0.5, a is 0.5 and b is 1.5: the magnitude becomes 2 and f gets three
        // quarters of the weight.
        smoothedFrequency[k] = a + b > 1.0e-12f ? (a * smoothedFrequency[k] + b * f) / (a + b) : (float) k;
        smoothed[k] = a + b;

        const auto h = held[k];
        const auto heldCoeff = h < m ? attack : release;
        held[k] = (1.0f - heldCoeff) * m + heldCoeff * h;
    }

    /** sin (pi y) / (pi y), given sin (pi y). */
    float sinc (float y, float sinPiY) noexcept
    {
        // Near y = 0 the quotient tends to 0 / 0, so its limit of 1 is returned instead.
        return std::abs (y) < 1.0e-5f ? 1.0f : sinPiY / (pi<float> * y);
    }

#if DRAVO_SSE2
    // mask ? a : b, lane by lane.
    inline __m128 select (__m128 mask, __m128 a, __m128 b) noexcept
    {
        // Works bit by bit, so each lane of the mask must be all ones or all zeros. Both a and b
        // have been computed by then: a lane that divided 0 by 0 does no harm as long as the mask
        // picks the other side.
        return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b));
    }

    inline __m128 wrapPhase4 (__m128 x) noexcept
    {
        // Rounding to the nearest integer, ties to even, as the scalar version does.
        const auto turn = _mm_set1_ps (twoPi<float>);
        // The conversion rounds by the processor's current rounding mode, which is to nearest
        // unless something changed it. For x = 7 the quotient is about 1.11, so one turn comes off
        // and about 0.717 is left.
        const auto turns = _mm_cvtepi32_ps (_mm_cvtps_epi32 (_mm_div_ps (x, turn)));
        return _mm_sub_ps (x, _mm_mul_ps (turn, turns));
    }

    // The lane-wise form of atan2 below: every correction is computed for all four lanes and masks
    // choose where it applies.
    inline __m128 atan24 (__m128 y, __m128 x) noexcept
    {
        const auto signBit = _mm_set1_ps (-0.0f);
        const auto zero = _mm_setzero_ps();
        const auto ax = _mm_andnot_ps (signBit, x), ay = _mm_andnot_ps (signBit, y);
        const auto larger = _mm_max_ps (ax, ay);
        // A lane with x and y both 0 becomes NaN here and is carried along until the last line
        // clears it to 0.
        const auto a = _mm_div_ps (_mm_min_ps (ax, ay), larger);
        const auto s = _mm_mul_ps (a, a);

        // Horner's scheme from the highest coefficient down; the loop leaves s * (atanC1 + ...),
        // to which atanC0 is added after it.
        auto t = _mm_mul_ps (s, _mm_set1_ps (atanC7));
        for (const auto c : { atanC6, atanC5, atanC4, atanC3, atanC2, atanC1 })
            t = _mm_mul_ps (s, _mm_add_ps (_mm_set1_ps (c), t));
        auto r = _mm_mul_ps (a, _mm_add_ps (_mm_set1_ps (atanC0), t));

        r = select (_mm_cmpgt_ps (ay, ax), _mm_sub_ps (_mm_set1_ps (0.5f * pi<float>), r), r);
        r = select (_mm_cmplt_ps (x, zero), _mm_sub_ps (_mm_set1_ps (pi<float>), r), r);
        // Flips the sign bit where y is below 0. The comparison treats -0 as 0, so a y of -0 gives
        // a result that is not negated.
        r = _mm_xor_ps (r, _mm_and_ps (_mm_cmplt_ps (y, zero), signBit));
        return _mm_andnot_ps (_mm_cmpeq_ps (larger, zero), r);
    }

    // Takes the nearest multiple of a quarter turn off x, evaluates short polynomials on the rest,
    // which lies within pi / 4 of 0, and uses the quadrant to put sine and cosine back in place.
    // For x = 2 the quadrant is 1 and the rest about 0.429, so the sine is cos (0.429) = 0.909 and
    // the cosine is -sin (0.429) = -0.416.
    inline void sinCos4 (__m128 x, __m128& sine, __m128& cosine) noexcept
    {
        // The quadrant and the rest, in double as the scalar version.
        const auto scale = _mm_set1_pd (4.0 / twoPi<double>);
        const auto quarter = _mm_set1_pd (twoPi<double> / 4.0);
        const auto low = _mm_cvtps_pd (x);
        const auto high = _mm_cvtps_pd (_mm_movehl_ps (x, x));
        // Each conversion leaves its two integers in the lower half of the register; they are
        // joined into four lanes below.
        const auto quadrantLow = _mm_cvtpd_epi32 (_mm_mul_pd (low, scale));
        const auto quadrantHigh = _mm_cvtpd_epi32 (_mm_mul_pd (high, scale));
        const auto restLow = _mm_sub_pd (low, _mm_mul_pd (_mm_cvtepi32_pd (quadrantLow), quarter));
        const auto restHigh = _mm_sub_pd (high, _mm_mul_pd (_mm_cvtepi32_pd (quadrantHigh), quarter));
        const auto r = _mm_movelh_ps (_mm_cvtpd_ps (restLow), _mm_cvtpd_ps (restHigh));
        const auto quadrant = _mm_unpacklo_epi64 (quadrantLow, quadrantHigh);

        const auto r2 = _mm_mul_ps (r, r);
        auto ts = _mm_mul_ps (r2, _mm_set1_ps (sinC3));
        ts = _mm_mul_ps (r2, _mm_add_ps (_mm_set1_ps (sinC2), ts));
        const auto s = _mm_add_ps (r, _mm_mul_ps (_mm_mul_ps (r, r2), _mm_add_ps (_mm_set1_ps (sinC1), ts)));

        auto tc = _mm_mul_ps (r2, _mm_set1_ps (cosC3));
        tc = _mm_mul_ps (r2, _mm_add_ps (_mm_set1_ps (cosC2), tc));
        const auto c = _mm_add_ps (_mm_sub_ps (_mm_set1_ps (1.0f), _mm_mul_ps (_mm_set1_ps (0.5f), r2)),
                                   _mm_mul_ps (_mm_mul_ps (r2, r2), _mm_add_ps (_mm_set1_ps (cosC1), tc)));

        // Quadrants 1 and 3 swap the two; 2 and 3 negate the sine, 1 and 2 the cosine.
        const auto one = _mm_set1_epi32 (1), two = _mm_set1_epi32 (2);
        // Only the two lowest bits of the quadrant matter, and two's complement makes this hold
        // for negative angles too: quadrant -1 acts as 3.
        const auto swap = _mm_castsi128_ps (_mm_cmpeq_epi32 (_mm_and_si128 (quadrant, one), one));
        const auto negateSine = _mm_castsi128_ps (_mm_cmpeq_epi32 (_mm_and_si128 (quadrant, two), two));
        // Adding one first turns quadrants 1 and 2 into 2 and 3, the values with the second bit
        // set, while 0 and 3 become 1 and 4, which lack it.
        const auto negateCosine = _mm_castsi128_ps (
            _mm_cmpeq_epi32 (_mm_and_si128 (_mm_add_epi32 (quadrant, one), two), two));
        const auto signBit = _mm_set1_ps (-0.0f);
        // The swap comes before the negation because the signs belong to the finished sine and
        // cosine, not to the two polynomials.
        sine = _mm_xor_ps (select (swap, c, s), _mm_and_ps (negateSine, signBit));
        cosine = _mm_xor_ps (select (swap, s, c), _mm_and_ps (negateCosine, signBit));
    }

    inline __m128 sinc4 (__m128 y, __m128 sinPiY) noexcept
    {
        const auto small = _mm_cmplt_ps (_mm_andnot_ps (_mm_set1_ps (-0.0f), y), _mm_set1_ps (1.0e-5f));
        return select (small, _mm_set1_ps (1.0f), _mm_div_ps (sinPiY, _mm_mul_ps (_mm_set1_ps (pi<float>), y)));
    }

    inline __m128 hannKernel4 (__m128 x, __m128 sinPiX) noexcept
    {
        const auto one = _mm_set1_ps (1.0f);
        // Moving x by one bin either way turns the sine by half a turn, so its negative serves
        // both neighbours and no further sine is needed.
        const auto minusSin = _mm_xor_ps (sinPiX, _mm_set1_ps (-0.0f));
        const auto sides = _mm_add_ps (sinc4 (_mm_sub_ps (x, one), minusSin), sinc4 (_mm_add_ps (x, one), minusSin));
        return _mm_add_ps (_mm_mul_ps (_mm_set1_ps (0.5f), sinc4 (x, sinPiX)), _mm_mul_ps (_mm_set1_ps (0.25f), sides));
    }
#endif
} // namespace

//==============================================================================
float wrapPhase (float x) noexcept
{
    // The result lies within about half a turn of 0. The number of turns passes through an int, so
    // x must stay well inside that range.
    return x - twoPi<float> * (float) juce::roundToInt (x / twoPi<float>);
}

// Evaluates the polynomial on the smaller magnitude over the larger, which keeps its argument in
// 0..1, and then unfolds the angle into the right octant, half plane and sign.
float atan2 (float y, float x) noexcept
{
    const auto ax = std::abs (x), ay = std::abs (y);
    const auto larger = std::max (ax, ay);
    // Without this a silent bin would divide 0 by 0; its phase is defined as 0, as in the
    // four-lane version.
    if (larger == 0.0f)
        return 0.0f;

    const auto a = std::min (ax, ay) / larger;
    const auto s = a * a;
    auto r = a * (atanC0 + s * (atanC1 + s * (atanC2 + s * (atanC3 + s * (atanC4 + s * (atanC5
           + s * (atanC6 + s * atanC7)))))));

    // These corrections must run in this order, each working on the angle left by the one before.
    // For y = -2, x = -1 the ratio 0.5 gives 0.464, the swap of axes makes it 1.107, the negative
    // x 2.034 and the negative y -2.034.
    if (ay > ax)
        r = 0.5f * pi<float> - r;
    if (x < 0.0f)
        r = pi<float> - r;
    return y < 0.0f ? -r : r;
}

//==============================================================================
void analyseBins (int count, const float* spectrum, int hop, int fftSize, float omega, const float* weight,
                  float* previousPhase, float* frequency, float* magnitude) noexcept
{
    int k = 0;

#if DRAVO_SSE2
    const auto turn = _mm_set1_ps (twoPi<float>);
    const auto size = _mm_set1_ps ((float) fftSize);
    const auto mask = _mm_set1_epi32 (fftSize - 1);
    const auto hopStep = _mm_set1_epi32 (4 * hop);
    const auto indexStep = _mm_set1_epi32 (4);
    const auto omegas = _mm_set1_ps (omega);
    auto index = _mm_setr_epi32 (0, 1, 2, 3);
    // Kept as integers and stepped by 4 x hop, so no rounding error builds up along the spectrum.
    auto advance = _mm_setr_epi32 (0, hop, 2 * hop, 3 * hop);   // k x hop, below 2^31 for every size in use

    for (; k + 4 <= count; k += 4)
    {
        const auto first = _mm_loadu_ps (spectrum + 2 * k), second = _mm_loadu_ps (spectrum + 2 * k + 4);
        // The spectrum interleaves real and imaginary parts: the even positions of the two loads
        // are the four real parts, the odd ones the four imaginary parts.
        const auto re = _mm_shuffle_ps (first, second, _MM_SHUFFLE (2, 0, 2, 0));
        const auto im = _mm_shuffle_ps (first, second, _MM_SHUFFLE (3, 1, 3, 1));
        const auto phase = atan24 (im, re);
        // The mask is applied before the conversion to float; what remains is below fftSize and
        // small enough to convert exactly, which k x hop itself might not be.
        const auto expected = _mm_div_ps (_mm_mul_ps (turn, _mm_cvtepi32_ps (_mm_and_si128 (advance, mask))), size);
        const auto deviation = wrapPhase4 (_mm_sub_ps (_mm_sub_ps (phase, _mm_loadu_ps (previousPhase + k)), expected));
        _mm_storeu_ps (previousPhase + k, phase);
        _mm_storeu_ps (frequency + k, _mm_add_ps (_mm_cvtepi32_ps (index), _mm_div_ps (deviation, omegas)));
        const auto power = _mm_add_ps (_mm_mul_ps (re, re), _mm_mul_ps (im, im));
        _mm_storeu_ps (magnitude + k, _mm_mul_ps (_mm_sqrt_ps (power), _mm_loadu_ps (weight + k)));
        index = _mm_add_epi32 (index, indexStep);
        advance = _mm_add_epi32 (advance, hopStep);
    }
#endif

    for (; k < count; ++k)
        analyseBin (k, spectrum, hop, fftSize, omega, weight, previousPhase, frequency, magnitude);
}

// Smooths each bin from its own values alone and updates smoothed, smoothedFrequency and held in
// place. Each call is one time step, so a second call on the same frame would smooth it twice.
DRAVO_WIDE_CLONES
void smoothBins (int count, const float* magnitude, const float* frequency, const float* shimmerPower,
                 const float* shimmerFrequency, float attack, float release, float* smoothed,
                 float* smoothedFrequency, float* held) noexcept
{
    int k = 0;

#if DRAVO_SSE2
    const auto attacks = _mm_set1_ps (attack), releases = _mm_set1_ps (release);
    const auto one = _mm_set1_ps (1.0f);
    const auto quiet = _mm_set1_ps (1.0e-20f), silent = _mm_set1_ps (1.0e-12f);
    auto index = _mm_setr_epi32 (0, 1, 2, 3);

    for (; k + 4 <= count; k += 4)
    {
        const auto bin = _mm_cvtepi32_ps (index);
        const auto m = _mm_loadu_ps (magnitude + k);
        const auto shimmer = _mm_loadu_ps (shimmerPower + k);
        const auto mm = _mm_mul_ps (m, m);
        const auto total = _mm_add_ps (shimmer, mm);
        const auto r = _mm_sqrt_ps (total);
        // Divides in silent lanes too; the select after it replaces those results with the bin's
        // centre.
        const auto mixed = _mm_div_ps (_mm_add_ps (_mm_mul_ps (shimmer, _mm_loadu_ps (shimmerFrequency + k)),
                                                   _mm_mul_ps (mm, _mm_loadu_ps (frequency + k))),
                                       total);
        const auto f = select (_mm_cmpgt_ps (total, quiet), mixed, bin);

        const auto before = _mm_loadu_ps (smoothed + k);
        const auto coeff = select (_mm_cmplt_ps (before, r), attacks, releases);
        const auto a = _mm_mul_ps (before, coeff), b = _mm_mul_ps (_mm_sub_ps (one, coeff), r);
        const auto sum = _mm_add_ps (a, b);
        // Reads the old smoothed frequency, so it must come before the store that overwrites it.
        const auto moved = _mm_div_ps (_mm_add_ps (_mm_mul_ps (a, _mm_loadu_ps (smoothedFrequency + k)), _mm_mul_ps (b, f)), sum);
        _mm_storeu_ps (smoothedFrequency + k, select (_mm_cmpgt_ps (sum, silent), moved, bin));
        _mm_storeu_ps (smoothed + k, sum);

        const auto h = _mm_loadu_ps (held + k);
        const auto heldCoeff = select (_mm_cmplt_ps (h, m), attacks, releases);
        _mm_storeu_ps (held + k, _mm_add_ps (_mm_mul_ps (_mm_sub_ps (one, heldCoeff), m), _mm_mul_ps (heldCoeff, h)));
        index = _mm_add_epi32 (index, _mm_set1_epi32 (4));
    }
#endif

    for (; k < count; ++k)
        smoothBin (k, magnitude, frequency, shimmerPower, shimmerFrequency, attack, release, smoothed,
                   smoothedFrequency, held);
}

// Adds rate x rateScale x timeScale to each phase and wraps it at once. Since the phases never
// grow, their float precision stays the same however long they run.
void advancePhases (int count, float* phase, const float* rate, float rateScale, float timeScale) noexcept
{
    int k = 0;

#if DRAVO_SSE2
    const auto rates = _mm_set1_ps (rateScale), times = _mm_set1_ps (timeScale);

    for (; k + 4 <= count; k += 4)
    {
        const auto step = _mm_mul_ps (_mm_mul_ps (_mm_loadu_ps (rate + k), rates), times);
        _mm_storeu_ps (phase + k, wrapPhase4 (_mm_add_ps (_mm_loadu_ps (phase + k), step)));
    }
#endif

    for (; k < count; ++k)
        phase[k] = wrapPhase (phase[k] + rate[k] * rateScale * timeScale);
}

void sinCosMany (int count, const float* angles, float* sines, float* cosines) noexcept
{
    int k = 0;

#if DRAVO_SSE2
    for (; k + 4 <= count; k += 4)
    {
        __m128 s, c;
        sinCos4 (_mm_loadu_ps (angles + k), s, c);
        _mm_storeu_ps (sines + k, s);
        _mm_storeu_ps (cosines + k, c);
    }
#endif

    for (; k < count; ++k)
        sinCos (angles[k], sines[k], cosines[k]);
}

// Adds amplitude x (cosine, sine) to each taken bin, using the bin's own angle where it is marked
// as spread and the partial's shared one elsewhere. The marks must be 0 or have all bits set: the
// four-lane loop uses them directly as masks, though the scalar loop would accept any nonzero
// value.
void addRun (int count, const float* amplitude, const std::int32_t* taken, const std::int32_t* spreads,
             const float* sines, const float* cosines, float sine, float cosine, float* re, float* im) noexcept
{
    int k = 0;

#if DRAVO_SSE2
    const auto partialSine = _mm_set1_ps (sine), partialCosine = _mm_set1_ps (cosine);

    for (; k + 4 <= count; k += 4)
    {
        const auto take = _mm_castsi128_ps (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (taken + k)));
        const auto spread = _mm_castsi128_ps (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (spreads + k)));
        const auto a = _mm_loadu_ps (amplitude + k);
        const auto s = select (spread, _mm_loadu_ps (sines + k), partialSine);
        const auto c = select (spread, _mm_loadu_ps (cosines + k), partialCosine);
        const auto r = _mm_loadu_ps (re + k), i = _mm_loadu_ps (im + k);

        // Bins not taken keep their bits, a -0 included.
        _mm_storeu_ps (re + k, select (take, _mm_add_ps (r, _mm_mul_ps (a, c)), r));
        _mm_storeu_ps (im + k, select (take, _mm_add_ps (i, _mm_mul_ps (a, s)), i));
    }
#endif

    for (; k < count; ++k)
        if (taken[k] != 0)
        {
            const bool spread = spreads[k] != 0;
            re[k] += amplitude[k] * (spread ? cosines[k] : cosine);
            im[k] += amplitude[k] * (spread ? sines[k] : sine);
        }
}

// Each taken bin k feeds the two bins 2k and 2k + 1 an octave up, so powers and sums must hold 2 x
// count values. sums gathers power times frequency, to be divided by powers later for a weighted
// mean. With share 0.5, amplitude 2 and frequency 10, both targets gain 2 in powers and 20 in
// sums.
void feedOctaves (int count, const float* amplitude, const std::int32_t* taken, float share, float frequency,
                  float* powers, float* sums) noexcept
{
    int k = 0;

#if DRAVO_SSE2
    const auto shares = _mm_set1_ps (share), frequencies = _mm_set1_ps (frequency);

    // Two bins feed four neighbouring targets.
    for (; k + 2 <= count; k += 2)
    {
        // Two floats each, loaded as one unaligned 64-bit piece (a double load would need 8-byte alignment).
        const auto a = _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (amplitude + k)));
        const auto t = _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (taken + k)));
        const auto feed = _mm_mul_ps (shares, _mm_mul_ps (a, a));
        // Doubles each bin's feed into neighbouring lanes (feed0, feed0, feed1, feed1), matching
        // targets 2k to 2k + 3; the marks are doubled the same way.
        const auto add = _mm_unpacklo_ps (feed, feed);
        const auto take = _mm_unpacklo_ps (t, t);
        const auto p = _mm_loadu_ps (powers + 2 * k), f = _mm_loadu_ps (sums + 2 * k);
        _mm_storeu_ps (powers + 2 * k, select (take, _mm_add_ps (p, add), p));
        _mm_storeu_ps (sums + 2 * k, select (take, _mm_add_ps (f, _mm_mul_ps (add, frequencies)), f));
    }
#endif

    for (; k < count; ++k)
        if (taken[k] != 0)
        {
            const auto feed = share * (amplitude[k] * amplitude[k]);
            for (const auto q : { 2 * k, 2 * k + 1 })
            {
                powers[q] += feed;
                sums[q] += feed * frequency;
            }
        }
}

//==============================================================================
DRAVO_WIDE_CLONES
int findPeaks (int first, int last, const float* magnitude, float threshold, int* peaks) noexcept
{
    // Strict towards lower bins and not towards higher ones, so a flat top counts once, at its
    // first bin: in 0 0 5 5 0 0 only the first 5 passes. It follows that two peaks are at least
    // three bins apart. Two bins on either side are read, so first must be at least 2 and last + 2
    // must still lie in the array.
    const auto isPeak = [magnitude, threshold] (int k)
    {
        const auto v = magnitude[k];
        return v > threshold && v > magnitude[k - 1] && v >= magnitude[k + 1] && v > magnitude[k - 2]
            && v >= magnitude[k + 2];
    };

    int count = 0, k = first;

#if DRAVO_SSE2
    // Four bins tested at once; peaks are few, so most fours have none and go on at once.
    const auto thresholds = _mm_set1_ps (threshold);

    // last is inclusive, hence the + 1: with first = 2 and last = 5 one group of four covers the
    // whole range.
    for (; k + 4 <= last + 1; k += 4)
    {
        const auto v = _mm_loadu_ps (magnitude + k);
        auto peak = _mm_and_ps (_mm_cmpgt_ps (v, thresholds), _mm_cmpgt_ps (v, _mm_loadu_ps (magnitude + k - 1)));
        peak = _mm_and_ps (peak, _mm_cmpge_ps (v, _mm_loadu_ps (magnitude + k + 1)));
        peak = _mm_and_ps (peak, _mm_cmpgt_ps (v, _mm_loadu_ps (magnitude + k - 2)));
        peak = _mm_and_ps (peak, _mm_cmpge_ps (v, _mm_loadu_ps (magnitude + k + 2)));

        // Clears the lowest set bit on each turn, so peaks come out in ascending order: bits 1001
        // give k and then k + 3.
        for (auto bits = _mm_movemask_ps (peak); bits != 0; bits &= bits - 1)
            peaks[count++] = k + lowestSetBit ((std::uint32_t) bits);
    }
#endif

    for (; k <= last; ++k)
        if (isPeak (k))
            peaks[count++] = k;

    return count;
}

// Sums the squared magnitudes of each region, both ends inclusive, in double. A region whose end
// lies before its start gets 0, but its start must still index a readable bin, because the
// four-lane loop loads that value before masking it out.
void regionEnergies (int count, const int* start, const int* end, const float* magnitude, double* energies) noexcept
{
    int i = 0;

#if DRAVO_SSE2
    // Each sum is a chain of additions that must keep its order; four regions' chains run side
    // by side. A region that has ended adds 0, which leaves its sum as it is.
    for (; i + 4 <= count; i += 4)
    {
        int last[4], steps = 0;
        const float* from[4];
        for (int q = 0; q < 4; ++q)
        {
            from[q] = magnitude + start[i + q];
            // The last offset a region may read. Once past it, the loop loads that bin again
            // instead of running on into bins beyond the region. For lengths 3 and 7 there are 7
            // steps, and the shorter region reads its offset 2 again in the last four, masked to
            // 0.
            last[q] = std::max (0, end[i + q] - start[i + q]);
            steps = std::max (steps, end[i + q] - start[i + q] + 1);
        }

        const auto ends = _mm_setr_epi32 (end[i] - start[i], end[i + 1] - start[i + 1], end[i + 2] - start[i + 2],
                                          end[i + 3] - start[i + 3]);
        auto low = _mm_setzero_pd(), high = _mm_setzero_pd();

        for (int j = 0; j < steps; ++j)
        {
            const auto v = _mm_setr_ps (from[0][std::min (j, last[0])], from[1][std::min (j, last[1])],
                                        from[2][std::min (j, last[2])], from[3][std::min (j, last[3])]);
            const auto inside = _mm_cmplt_epi32 (_mm_set1_epi32 (j - 1), ends);     // j <= end - start
            const auto lowValues = _mm_cvtps_pd (v), highValues = _mm_cvtps_pd (_mm_movehl_ps (v, v));
            // The mask has 32 bits per region and a double needs 64, so each lane is paired with
            // itself to cover the whole value.
            low = _mm_add_pd (low, _mm_and_pd (_mm_castsi128_pd (_mm_unpacklo_epi32 (inside, inside)),
                                               _mm_mul_pd (lowValues, lowValues)));
            high = _mm_add_pd (high, _mm_and_pd (_mm_castsi128_pd (_mm_unpackhi_epi32 (inside, inside)),
                                                 _mm_mul_pd (highValues, highValues)));
        }

        _mm_storeu_pd (energies + i, low);
        _mm_storeu_pd (energies + i + 2, high);
    }
#endif

    for (; i < count; ++i)
    {
        double energy = 0.0;
        for (int b = start[i]; b <= end[i]; ++b)
            energy += (double) magnitude[b] * magnitude[b];
        energies[i] = energy;
    }
}

// Turns the sums of power times frequency into means, in place, and leaves powers alone. It must
// run once per accumulation, as a second call would divide the means again. A bin that received
// nothing gets 0.
void averageFrequencies (int count, const float* powers, float* sums) noexcept
{
    int k = 0;

#if DRAVO_SSE2
    const auto zero = _mm_setzero_ps();

    for (; k + 4 <= count; k += 4)
    {
        const auto p = _mm_loadu_ps (powers + k);
        _mm_storeu_ps (sums + k, select (_mm_cmpgt_ps (p, zero), _mm_div_ps (_mm_loadu_ps (sums + k), p), zero));
    }
#endif

    for (; k < count; ++k)
        sums[k] = powers[k] > 0.0f ? sums[k] / powers[k] : 0.0f;
}

//==============================================================================
float hannKernel (float x, float sinPiX) noexcept
{
    // The transform of a Hann window at a distance of x bins from the partial: a sinc at the
    // centre and half as much of one a bin to each side. It gives 0.5 at x = 0, 0.25 at x = 1 and
    // 0 at x = 2.
    return 0.5f * sinc (x, sinPiX) + 0.25f * (sinc (x - 1.0f, -sinPiX) + sinc (x + 1.0f, -sinPiX));
}

// Fills kernelWidth values for the bins from `first` on. sinFirst is sin (pi (first - frequency));
// from one bin to the next that sine only changes sign, so a single sine serves the whole run.
void hannKernels (float frequency, int first, float sinFirst, float* kernel) noexcept
{
    // The four-lane loop has no scalar remainder, so a width that is not a multiple of four would
    // write past the end of the kernel.
    static_assert (kernelWidth % 4 == 0);

#if DRAVO_SSE2
    const auto f = _mm_set1_ps (frequency);
    const auto sines = _mm_setr_ps (sinFirst, -sinFirst, sinFirst, -sinFirst);

    for (int k = 0; k < kernelWidth; k += 4)
    {
        const auto bins = _mm_cvtepi32_ps (_mm_setr_epi32 (first + k, first + k + 1, first + k + 2, first + k + 3));
        _mm_storeu_ps (kernel + k, hannKernel4 (_mm_sub_ps (bins, f), sines));
    }
#else
    for (int k = 0; k < kernelWidth; ++k)
        kernel[k] = hannKernel ((float) (first + k) - frequency, (k & 1) != 0 ? -sinFirst : sinFirst);
#endif
}
} // namespace dravo::bloom
