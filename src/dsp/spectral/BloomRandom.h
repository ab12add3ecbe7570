#pragma once

/*  The generator behind Bloom's phase spread and jitter: juce::Random's own steps and bits
    (the 48-bit linear congruence and its float from the top 32 bits), inline, because a
    partial draws once per bin and the out-of-line call cost more than the step itself.

    Any thread; no allocation, no lock.
*/
#include <cstdint>
#include <limits>

namespace dravo
{
class BloomRandom
{
public:
    explicit BloomRandom (std::int64_t seedValue = 0) noexcept : seed (seedValue) {}

    void setSeed (std::int64_t seedValue) noexcept { seed = seedValue; }
    std::int64_t getSeed() const noexcept { return seed; }

    /** As juce::Random::nextInt(). */
    int nextInt() noexcept
    {
        seed = (std::int64_t) ((((std::uint64_t) seed) * 0x5deece66dULL + 11) & 0xffffffffffffULL);
        return (int) (seed >> 16);
    }

    /** As juce::Random::nextFloat(): within [0, 1). */
    float nextFloat() noexcept
    {
        const auto result = (float) (std::uint32_t) nextInt() / ((float) std::numeric_limits<std::uint32_t>::max() + 1.0f);
        return result == 1.0f ? 1.0f - std::numeric_limits<float>::epsilon() : result;
    }

private:
    std::int64_t seed;
};
} // namespace dravo
