#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace dravo::test
{
/** True when both buffers have the same shape and the same bits in every sample. */
inline bool bitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;

    return true;
}

/** FNV-1a over the samples' bits, byte by byte: a render's fingerprint for pinning it. */
inline std::uint64_t sampleBitsHash (const std::vector<float>& samples)
{
    std::uint64_t h = 14695981039346656037ull;

    for (auto s : samples)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &s, sizeof bits);

        for (int b = 0; b < 4; ++b)
        {
            h ^= (bits >> (8 * b)) & 0xffu;
            h *= 1099511628211ull;
        }
    }

    return h;
}
} // namespace dravo::test
