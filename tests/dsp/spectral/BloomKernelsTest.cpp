#include "dsp/spectral/BloomKernels.h"
#include "base/MathConstants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <algorithm>
#include <random>
#include <vector>

namespace dravo
{
namespace
{
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}

/** Hard cases first (zeros of both signs, the axes, ties of the rounding, quadrant edges),
    then random values over a wide range. */
std::vector<float> testValues (float range)
{
    std::vector<float> v { 0.0f, -0.0f, 1.0f, -1.0f, pi<float>, -pi<float>, 0.5f * pi<float>, -0.5f * pi<float>,
                           0.25f * pi<float>, 0.75f * pi<float>, 1.5f * pi<float>, 2.5f * pi<float>, 3.0f * pi<float>,
                           1.0e-30f, -1.0e-30f, 1.0e-3f, 1000.0f, -2000.5f };
    std::mt19937 random (7);
    std::uniform_real_distribution<float> wide (-range, range), narrow (-4.0f, 4.0f);

    for (int i = 0; i < 400; ++i)
        v.push_back (i % 2 == 0 ? wide (random) : narrow (random));

    while (v.size() % 4 != 3) // a few left for the one-at-a-time tail
        v.push_back (narrow (random));

    return v;
}
} // namespace

// The passes run four bins at a time where they can and one at a time for the rest: the two
// ways must give the same bits, or a render would depend on where a partial falls.
TEST (BloomKernels, FourAtATimeGivesTheBitsOfOneAtATime)
{
    const auto angles = testValues (3000.0f);
    const auto n = (int) angles.size();

    std::vector<float> sines ((size_t) n), cosines ((size_t) n);
    bloom::sinCosMany (n, angles.data(), sines.data(), cosines.data());

    for (int k = 0; k < n; ++k)
    {
        float s, c;
        bloom::sinCos (angles[(size_t) k], s, c);
        EXPECT_TRUE (sameBits (s, sines[(size_t) k]) && sameBits (c, cosines[(size_t) k])) << "angle " << angles[(size_t) k];
        EXPECT_NEAR (s, std::sin ((double) angles[(size_t) k]), 2.0e-4 * (1.0 + std::abs (angles[(size_t) k]) * 1.0e-3));
    }

    // Phases moved on: rates times 2 pi times a hop, wrapped.
    const auto rates = testValues (500.0f);
    auto phases = testValues (3.0f);
    phases.resize (rates.size());
    auto expected = phases;
    bloom::advancePhases ((int) rates.size(), phases.data(), rates.data(), twoPi<float>, 0.0107f);

    for (size_t k = 0; k < rates.size(); ++k)
    {
        const auto want = bloom::wrapPhase (expected[k] + rates[k] * twoPi<float> * 0.0107f);
        EXPECT_TRUE (sameBits (want, phases[k])) << "rate " << rates[k];
        EXPECT_LE (std::abs (phases[k]), pi<float> * 1.0001f);
    }

    // The analysis of a spectrum: every bin once as the four-at-a-time pass sees it (bins
    // 0..3 of a run of at least four), once as the tail does (a run of three or fewer).
    const auto re = testValues (10.0f), im = testValues (0.01f);
    const int bins = (int) re.size(), hop = 512, size = 2048;
    const float omega = twoPi<float> * (float) hop / (float) size;
    std::vector<float> spectrum (2 * (size_t) bins), weight ((size_t) bins), previous = testValues (3.0f);
    previous.resize ((size_t) bins);

    for (size_t k = 0; k < (size_t) bins; ++k)
    {
        spectrum[2 * k] = re[k];
        spectrum[2 * k + 1] = (k % 5 == 0) ? 0.0f : im[k] * (float) k;
        weight[k] = 1.0f + 0.01f * (float) k;
    }

    auto phaseAll = previous;
    std::vector<float> frequencyAll ((size_t) bins), magnitudeAll ((size_t) bins);
    bloom::analyseBins (bins, spectrum.data(), hop, size, omega, weight.data(), phaseAll.data(), frequencyAll.data(),
                        magnitudeAll.data());

    for (int k = 0; k < bins; ++k)
    {
        const auto kk = (size_t) k;
        const auto phase = bloom::atan2 (spectrum[2 * kk + 1], spectrum[2 * kk]);
        const auto advance = twoPi<float> * (float) (((long long) k * hop) & (size - 1)) / (float) size;
        const auto frequency = (float) k + bloom::wrapPhase (phase - previous[kk] - advance) / omega;
        const auto magnitude = std::sqrt (spectrum[2 * kk] * spectrum[2 * kk] + spectrum[2 * kk + 1] * spectrum[2 * kk + 1]) * weight[kk];
        EXPECT_TRUE (sameBits (phase, phaseAll[kk]) && sameBits (frequency, frequencyAll[kk]) && sameBits (magnitude, magnitudeAll[kk]))
            << "bin " << k << " (" << spectrum[2 * kk] << ", " << spectrum[2 * kk + 1] << ")";
        const bool silent = spectrum[2 * kk] == 0.0f && spectrum[2 * kk + 1] == 0.0f;
        EXPECT_NEAR (phase, silent ? 0.0 : std::atan2 ((double) spectrum[2 * kk + 1], (double) spectrum[2 * kk]), 1.0e-6);
    }
}

// The smoothing follows rising values with the attack and falling ones with the release, with
// the shimmer fed back; silent bins rest on their own frequency.
TEST (BloomKernels, SmoothingFourAtATimeGivesTheBitsOfOneAtATime)
{
    const auto m = testValues (2.0f), f = testValues (300.0f), shimmer = testValues (1.0f), shimmerF = testValues (200.0f);
    const int n = (int) m.size();
    std::vector<float> magnitude ((size_t) n), shimmerPower ((size_t) n);

    for (size_t k = 0; k < (size_t) n; ++k)
    {
        magnitude[k] = k % 7 == 0 ? 0.0f : std::abs (m[k]);
        shimmerPower[k] = k % 5 == 0 ? 0.0f : shimmer[k] * shimmer[k];
    }

    auto smoothed = magnitude, held = magnitude;
    std::reverse (smoothed.begin(), smoothed.end());
    auto smoothedFrequency = f;
    std::reverse (smoothedFrequency.begin(), smoothedFrequency.end());

    const auto before = smoothed, beforeFrequency = smoothedFrequency, heldBefore = held;
    constexpr float attack = 0.3f, release = 0.9f;
    bloom::smoothBins (n, magnitude.data(), f.data(), shimmerPower.data(), shimmerF.data(), attack, release,
                       smoothed.data(), smoothedFrequency.data(), held.data());

    for (size_t k = 0; k < (size_t) n; ++k)
    {
        // In the order of operations of the one-at-a-time pass.
        const auto mk = magnitude[k], total = shimmerPower[k] + mk * mk, r = std::sqrt (total);
        const auto fk = total > 1.0e-20f ? (shimmerPower[k] * shimmerF[k] + mk * mk * f[k]) / total : (float) k;
        const auto coeff = before[k] < r ? attack : release;
        const auto a = before[k] * coeff, b = (1.0f - coeff) * r;
        const auto wantFrequency = a + b > 1.0e-12f ? (a * beforeFrequency[k] + b * fk) / (a + b) : (float) k;
        const auto heldCoeff = heldBefore[k] < mk ? attack : release;
        const auto wantHeld = (1.0f - heldCoeff) * mk + heldCoeff * heldBefore[k];

        EXPECT_TRUE (sameBits (a + b, smoothed[k]) && sameBits (wantFrequency, smoothedFrequency[k]) && sameBits (wantHeld, held[k]))
            << "bin " << k;
    }
}

// A snapped partial's kernel, eight bins at once, must give the bits of the bin-by-bin formula
// (the Hann transform as three sincs), also where a bin, or a neighbour of it, sits within the
// sinc's 1e-5 of the partial and takes its limit of 1.
TEST (BloomKernels, SnappedKernelGivesTheBitsOfEachBin)
{
    std::vector<float> frequencies { 2.0f, 3.0f, 100.0f, 100.000001f, 99.999999f, 100.00001f, 100.5f, 7.25f, 1000.75f,
                                     1000.0f + 0.5e-5f, 2044.9999f };
    std::mt19937 random (11);
    std::uniform_real_distribution<float> anywhere (1.0f, 2045.0f);

    for (int i = 0; i < 300; ++i)
        frequencies.push_back (anywhere (random));

    for (const auto f : frequencies)
    {
        const auto base = (int) std::floor (f);
        const auto first = base - 3;
        const auto sinFirst = (float) std::sin (pi<double> * ((double) first - (double) f));
        float kernel[bloom::kernelWidth];
        bloom::hannKernels (f, first, sinFirst, kernel);

        for (int k = 0; k < bloom::kernelWidth; ++k)
        {
            const auto want = bloom::hannKernel ((float) (first + k) - f, (k & 1) != 0 ? -sinFirst : sinFirst);
            EXPECT_TRUE (sameBits (want, kernel[k])) << "partial at " << f << ", bin " << first + k;
        }

        // The kernel peaks at the bin nearest the partial.
        const auto centre = (int) std::lround (f) - first;
        EXPECT_EQ (*std::max_element (kernel, kernel + bloom::kernelWidth), kernel[centre]) << f;
    }

    // Near 0 the formula takes the sinc's limit: a partial on a bin gives 0.5 there, 0.25 beside.
    float onBin[bloom::kernelWidth];
    bloom::hannKernels (50.0f, 47, 0.0f, onBin);
    EXPECT_FLOAT_EQ (0.5f, onBin[3]);
    EXPECT_FLOAT_EQ (0.25f, onBin[2]);
    EXPECT_FLOAT_EQ (0.25f, onBin[4]);
    EXPECT_FLOAT_EQ (0.0f, onBin[0]);
}
} // namespace dravo

namespace dravo
{
// A partial's run of bins goes into the spectrum four bins at a time and one at a time for
// the rest: each bin taken must get the one-at-a-time sum, with its own phase only where it
// spreads, and each bin left out must keep its bits (a -0 stays -0, a NaN amplitude or phase
// of a bin left out stays out).
TEST (BloomKernels, RunOfBinsAddsTheBitsOfEachBin)
{
    std::mt19937 random (13);
    std::uniform_real_distribution<float> value (-2.0f, 2.0f);
    std::uniform_int_distribution<int> pattern (0, 3);
    const float sine = 0.6f, cosine = -0.8f;
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    for (int count = 0; count <= 13; ++count)
        for (int trial = 0; trial < 20; ++trial)
        {
            const auto n = (size_t) count;
            std::vector<float> amplitude (n), sines (n), cosines (n), re (n), im (n);
            std::vector<std::int32_t> taken (n), spreads (n);

            for (size_t k = 0; k < n; ++k)
            {
                const auto kind = pattern (random);
                taken[k] = kind == 0 ? 0 : -1;
                spreads[k] = kind == 2 ? -1 : 0;
                amplitude[k] = taken[k] == 0 && trial % 2 == 1 ? nan : value (random);
                sines[k] = spreads[k] == 0 && trial % 2 == 1 ? nan : value (random);
                cosines[k] = spreads[k] == 0 && trial % 2 == 1 ? nan : value (random);
                re[k] = k % 3 == 0 ? -0.0f : value (random);
                im[k] = k % 4 == 1 ? -0.0f : value (random);
            }

            const auto reBefore = re, imBefore = im;
            bloom::addRun (count, amplitude.data(), taken.data(), spreads.data(), sines.data(), cosines.data(), sine,
                           cosine, re.data(), im.data());

            for (size_t k = 0; k < n; ++k)
            {
                auto wantRe = reBefore[k], wantIm = imBefore[k];
                if (taken[k] != 0)
                {
                    wantRe += amplitude[k] * (spreads[k] != 0 ? cosines[k] : cosine);
                    wantIm += amplitude[k] * (spreads[k] != 0 ? sines[k] : sine);
                }

                EXPECT_TRUE (sameBits (wantRe, re[k]) && sameBits (wantIm, im[k]))
                    << "run of " << count << ", bin " << k << ", taken " << taken[k] << ", spreads " << spreads[k];
            }
        }
}
} // namespace dravo

namespace dravo
{
// The shimmer's octave feed goes in two bins (four targets) at a time: every run length must
// give each target the one-at-a-time sum, and targets of bins left out must keep their bits.
TEST (BloomKernels, OctaveFeedGivesTheBitsOfEachBin)
{
    std::mt19937 random (17);
    std::uniform_real_distribution<float> value (0.0f, 3.0f);
    constexpr float share = 0.06875f, frequency = 123.456f;

    for (int count = 0; count <= 9; ++count)
        for (int trial = 0; trial < 20; ++trial)
        {
            const auto n = (size_t) count;
            std::vector<float> amplitude (n), powers (2 * n + 1), sums (2 * n + 1);
            std::vector<std::int32_t> taken (n);

            for (size_t k = 0; k < n; ++k)
            {
                taken[k] = (k + (size_t) trial) % 3 == 0 ? 0 : -1;
                amplitude[k] = taken[k] == 0 && trial % 2 == 1 ? std::numeric_limits<float>::quiet_NaN() : value (random);
            }
            for (size_t q = 0; q < powers.size(); ++q)
            {
                powers[q] = q % 4 == 2 ? -0.0f : value (random);
                sums[q] = q % 5 == 1 ? -0.0f : value (random);
            }

            const auto powersBefore = powers, sumsBefore = sums;
            bloom::feedOctaves (count, amplitude.data(), taken.data(), share, frequency, powers.data(), sums.data());

            for (size_t q = 0; q < powers.size(); ++q)
            {
                const auto k = q / 2;
                auto wantPower = powersBefore[q], wantSum = sumsBefore[q];
                if (k < n && taken[k] != 0)
                {
                    const auto feed = share * (amplitude[k] * amplitude[k]);
                    wantPower += feed;
                    wantSum += feed * frequency;
                }

                EXPECT_TRUE (sameBits (wantPower, powers[q]) && sameBits (wantSum, sums[q]))
                    << "run of " << count << ", target " << q;
            }
        }
}
} // namespace dravo

namespace dravo
{
// Peaks are tested four bins at a time and one at a time for the rest: every span must give the
// peaks of the bin-by-bin test, in order, with flat tops (equal neighbours) and NaNs among them.
TEST (BloomKernels, PeaksFourAtATimeAreThePeaksOfEachBin)
{
    std::mt19937 random (23);
    std::uniform_int_distribution<int> level (0, 6);
    std::vector<float> magnitude (64);

    for (int trial = 0; trial < 200; ++trial)
    {
        for (auto& m : magnitude)
            m = (float) level (random) * 0.25f;
        if (trial % 3 == 0)
            magnitude[(size_t) (trial % 60) + 2] = std::numeric_limits<float>::quiet_NaN();

        const auto first = 2 + trial % 5, last = 61 - trial % 7;
        const auto threshold = trial % 2 == 0 ? 0.3f : 1.0e-9f;

        std::vector<int> want;
        for (int k = first; k <= last; ++k)
        {
            const auto v = magnitude[(size_t) k];
            if (v > threshold && v > magnitude[(size_t) k - 1] && v >= magnitude[(size_t) k + 1]
                && v > magnitude[(size_t) k - 2] && v >= magnitude[(size_t) k + 2])
                want.push_back (k);
        }

        std::vector<int> peaks (magnitude.size());
        peaks.resize ((size_t) bloom::findPeaks (first, last, magnitude.data(), threshold, peaks.data()));
        EXPECT_EQ (peaks, want) << "trial " << trial;
    }
}

// Four regions' energies are summed side by side: each must be the sum in the order of its bins,
// to the bit, also beside regions much longer or shorter than itself, and for any number of them.
TEST (BloomKernels, RegionEnergiesAreTheOrderedSumOfEachRegion)
{
    std::mt19937 random (29);
    std::uniform_real_distribution<float> value (0.0f, 2.0f);
    std::uniform_int_distribution<int> length (1, 12);
    std::vector<float> magnitude (400);
    for (auto& m : magnitude)
        m = value (random) * value (random) * 1.0e3f;

    for (int count = 0; count <= 9; ++count)
    {
        std::vector<int> start, end;
        for (int i = 0, b = 1; i < count; ++i)
        {
            start.push_back (b);
            b += i == 2 ? 150 : length (random);
            end.push_back (b - 1);
        }

        std::vector<double> energies ((size_t) count);
        bloom::regionEnergies (count, start.data(), end.data(), magnitude.data(), energies.data());

        for (size_t i = 0; i < (size_t) count; ++i)
        {
            double want = 0.0;
            for (int b = start[i]; b <= end[i]; ++b)
                want += (double) magnitude[(size_t) b] * magnitude[(size_t) b];
            EXPECT_EQ (std::memcmp (&want, &energies[i], sizeof want), 0) << count << " regions, region " << i;
        }
    }
}

// The shimmer's frequencies are averaged four bins at a time: the bits of the per-bin division,
// and 0 wherever the power is not above 0 (-0 and NaN included).
TEST (BloomKernels, ShimmerAveragesGiveTheBitsOfEachBin)
{
    auto powers = testValues (5.0f), sums = testValues (900.0f);
    sums.resize (powers.size());
    powers[3] = -0.0f;
    powers[5] = std::numeric_limits<float>::quiet_NaN();
    powers[6] = 1.0e-38f;

    auto averaged = sums;
    bloom::averageFrequencies ((int) powers.size(), powers.data(), averaged.data());

    for (size_t k = 0; k < powers.size(); ++k)
        EXPECT_TRUE (sameBits (averaged[k], powers[k] > 0.0f ? sums[k] / powers[k] : 0.0f)) << "bin " << k;
}
} // namespace dravo
