#include "dsp/spectral/BloomRandom.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace dravo
{
namespace
{
constexpr std::uint64_t multiplier = 0x5deece66dULL, mask48 = 0xffffffffffffULL;

/** The seed whose next step lands on `after` (the step is a bijection of the 48-bit seeds). */
std::int64_t seedBefore (std::uint64_t after)
{
    auto inverse = multiplier; // right to 3 bits for an odd number; each round doubles that
    for (int i = 0; i < 6; ++i)
        inverse *= 2 - multiplier * inverse;

    return (std::int64_t) (((after - 11) * inverse) & mask48);
}

bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}

void expectSameStream (std::int64_t seed, int draws)
{
    juce::Random reference (seed);
    BloomRandom random (seed);

    for (int i = 0; i < draws; ++i)
    {
        // Mixed draws: both kinds advance the one state alike.
        if (i % 7 == 3)
            ASSERT_EQ (random.nextInt(), reference.nextInt()) << "seed " << seed << ", draw " << i;
        else
        {
            const auto expected = reference.nextFloat(), actual = random.nextFloat();
            ASSERT_TRUE (sameBits (actual, expected)) << "seed " << seed << ", draw " << i << ": " << actual << " vs " << expected;
        }
        ASSERT_EQ (random.getSeed(), reference.getSeed());
    }
}
} // namespace

TEST (BloomRandom, GivesJuceRandomsBitsForEverySeed)
{
    // The engine's channel seeds, the edges of the 48-bit state and seeds beyond it (a
    // negative or wide seed is masked only by the first step).
    const std::int64_t seeds[] { 0, 1, -1, 0x51ab1e, 0x51ab1e + 0x1eef, 0x51ab1e + 2 * 0x1eef, (std::int64_t) mask48,
                                 (std::int64_t) mask48 + 1, std::numeric_limits<std::int64_t>::min(),
                                 std::numeric_limits<std::int64_t>::max(), 0x123456789abcdefLL };

    for (const auto seed : seeds)
        expectSameStream (seed, 20000);
}

TEST (BloomRandom, DrawsThatRoundUpToOneStayBelowOneAsJuceRandoms)
{
    // Top 32 bits all set (and just below): the float rounds to 2^32 / 2^32 = 1, which both
    // must turn into the largest float below one.
    const std::uint64_t afters[] { 0xffffffff0000ULL, 0xffffffffffffULL, 0xffffff800000ULL, 0xffffff7f0000ULL, 0 };

    for (const auto after : afters)
    {
        const auto seed = seedBefore (after);
        juce::Random reference (seed);
        BloomRandom random (seed);
        const auto expected = reference.nextFloat(), actual = random.nextFloat();

        ASSERT_EQ ((std::uint64_t) random.getSeed(), after);
        EXPECT_TRUE (sameBits (actual, expected)) << std::hex << after << ": " << actual << " vs " << expected;
        EXPECT_LT (actual, 1.0f);
        expectSameStream (seed, 100);
    }

    EXPECT_EQ (BloomRandom (seedBefore (0xffffffff0000ULL)).nextFloat(), 1.0f - std::numeric_limits<float>::epsilon());
}
} // namespace dravo
