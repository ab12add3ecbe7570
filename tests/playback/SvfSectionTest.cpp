/*
 * Runs the same random samples through dravo::svfTickLanes, four lanes at a time, and through
 * SvfSection::tick, one channel at a time, and requires the band and low outputs to match bit for
 * bit. Both sides carry their filter state from sample to sample, so each comparison also depends
 * on the ticks before it.
 */
#include "playback/SvfSection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>

namespace
{
// Comparing bits tells 0.0f from -0.0f, which == on floats takes as equal.
std::uint32_t bitsOf (float f)
{
    std::uint32_t b;
    std::memcpy (&b, &f, sizeof b);
    return b;
}

#if DRAVO_SSE2
// The lenses run two channels, or two sections, in the lanes of one tick and rely on every lane
// giving exactly the bits of the one-channel tick; a reordered operation would shift the sound.
TEST (SvfSection, LaneTickGivesTheBitsOfTheOneChannelTick)
{
    const struct
    {
        double rate, cutoff, q;
    } corners[] = {
        { 48000.0, 120.0, 0.70710677 }, { 48000.0, 2500.0, 0.70710677 }, { 44100.0, 19000.0, 0.5 },
        { 8000.0, 3500.0, 4.0 },        { 96000.0, 10.0, 0.70710677 },
    };

    std::mt19937 rng (7);
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f);

    // Neighbouring corners are paired, so five corners give four passes, (0, 1) to (3, 4).
    for (size_t pair = 0; pair + 1 < std::size (corners); ++pair)
    {
        // Lanes 0 and 1 run one section's channels, lanes 2 and 3 another's.
        const auto first = dravo::svfCoefficients (corners[pair].rate, corners[pair].cutoff, corners[pair].q);
        const auto second = dravo::svfCoefficients (corners[pair + 1].rate, corners[pair + 1].cutoff, corners[pair + 1].q);
        dravo::SvfSection scalar[2];
        scalar[0].setCoefficients (first);
        scalar[1].setCoefficients (second);

        const auto a1 = _mm_setr_ps (first.a1, first.a1, second.a1, second.a1);
        const auto a2 = _mm_setr_ps (first.a2, first.a2, second.a2, second.a2);
        const auto a3 = _mm_setr_ps (first.a3, first.a3, second.a3, second.a3);
        auto s1 = _mm_setzero_ps(), s2 = _mm_setzero_ps();

        for (int i = 0; i < 2000; ++i)
        {
            // Braced initialisers are evaluated left to right, so the lanes draw from the seeded
            // generator in a fixed order.
            alignas (16) float x[4] = { sample (rng), sample (rng), sample (rng), sample (rng) };
            __m128 band, low;
            dravo::svfTickLanes (a1, a2, a3, s1, s2, _mm_load_ps (x), band, low);
            alignas (16) float laneBand[4], laneLow[4];
            _mm_store_ps (laneBand, band);
            _mm_store_ps (laneLow, low);

            for (int lane = 0; lane < 4; ++lane)
            {
                float b, l;
                // Lane 3, for example, is channel 1 of scalar[1], which matches _mm_setr_ps
                // putting its first argument in lane 0.
                scalar[lane / 2].tick (lane % 2, x[lane], b, l);
                ASSERT_EQ (bitsOf (b), bitsOf (laneBand[lane])) << "corner " << pair << " lane " << lane << " sample " << i;
                ASSERT_EQ (bitsOf (l), bitsOf (laneLow[lane])) << "corner " << pair << " lane " << lane << " sample " << i;
            }
        }
    }
}
#endif
} // namespace
