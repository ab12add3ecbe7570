#pragma once

#include "playback/PlaybackEngineFixtures.h"

#include <cmath>
#include <random>
#include <vector>

namespace dravo::test
{
/** A hit of a generated loop: where it starts and how strong the analysis says it is. */
struct LoopHit
{
    int position;
    float strength; // dB
};

/** A quiet noise bed with a short decaying noise burst on every hit, louder for stronger
    hits. The hits and their strengths go into the analysis as given; with withStrengths false
    the loop has hits but no strengths.
*/
inline Loop::Ptr makeHitLoop (int length, const std::vector<LoopHit>& hits, int channels = 2,
                              bool withStrengths = true, double bpm = 120.0)
{
    std::mt19937 rng (29);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float> values ((size_t) (channels * length));

    for (auto& v : values)
        v = 0.05f * noise (rng);

    for (const auto& hit : hits)
    {
        const float level = std::isfinite (hit.strength) ? juce::jlimit (0.1f, 1.0f, hit.strength / 30.0f) : 0.5f;

        for (int ch = 0; ch < channels; ++ch)
            for (int k = 0; k < 1200 && hit.position + k < length; ++k)
                if (hit.position + k >= 0)
                    values[(size_t) (ch * length + hit.position + k)] += 0.8f * level * std::exp (-k / 240.0f) * noise (rng);
    }

    auto loop = makeEngineLoop (length, bpm, channels,
                                [&] (int ch, int i) { return values[(size_t) (ch * length + i)]; });

    for (const auto& hit : hits)
    {
        loop->analysis.hits.push_back (hit.position);

        if (withStrengths)
            loop->analysis.hitStrengths.push_back (hit.strength);
    }

    return loop;
}
} // namespace dravo::test
