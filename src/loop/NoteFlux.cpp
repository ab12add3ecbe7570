#include "loop/NoteFlux.h"

#include "loop/FrameSpectrum.h"

#include <algorithm>
#include <cmath>

namespace dravo
{
namespace
{
    constexpr int order = 10;
    constexpr int frameSize = 1 << order;
    constexpr int frameHop = frameSize / 2;
    constexpr double reducedRate = 12000.0;
    constexpr double topHz = 4000.0;
    constexpr int leastFrames = 8;

    // A bin's neighbourhood in the frame before: a wide vibrato's swing (70 cents) either way.
    constexpr double vibratoWidth = 0.04;

    // What a bin must gain to count as clearly new: one neper, 8.7 dB.
    constexpr float clearGain = 1.0f;

    // The loop's RMS that reads as 0.1 (a full mix at a sensible level); quieter loops are
    // raised to it, down to a -80 dBFS floor below which nothing is raised further.
    constexpr double referenceRms = 0.1;
    constexpr double leastRms = 1.0e-4;
} // namespace

NoteFlux::NoteFlux (const float* mono, int n, double rate)
{
    const auto D = std::max (1, (int) std::lround (rate / reducedRate));
    const auto m = n / D;

    if (! (rate > 0.0) || m < leastFrames * frameHop)
        return;

    hopSamples = frameHop * D;
    bins = std::clamp ((int) (topHz * frameSize * D / rate), 1, frameSize / 2 - 1);

    // The reduced loop, with its first frame's worth again after its end so that every
    // frame reads straight through.
    std::vector<float> reduced ((std::size_t) (m + frameSize));
    double sumSquares = 0.0;

    for (int i = 0; i < m; ++i)
    {
        float sum = 0.0f;

        for (int j = 0; j < D; ++j)
            sum += mono[i * D + j];

        const auto v = sum / (float) D;
        reduced[(std::size_t) i] = v;
        sumSquares += (double) v * v;
    }

    for (int i = 0; i < frameSize; ++i)
        reduced[(std::size_t) (m + i)] = reduced[(std::size_t) (i % m)];

    const auto scale = (float) (100.0 * referenceRms / std::max (std::sqrt (sumSquares / m), leastRms));

    // Frame k starts half a frame before k x hop.
    const auto frames = (m + frameHop - 1) / frameHop;
    levels.assign ((std::size_t) frames * (std::size_t) bins, 0.0f);
    reach.assign (levels.size(), 0.0f);
    FrameSpectrum spectrum (order);

    for (int k = 0; k < frames; ++k)
    {
        auto start = (k - 1) * frameHop % m;
        start += start < 0 ? m : 0;
        const auto* magnitudes = spectrum.magnitudes (reduced.data(), (int) reduced.size(), start);
        auto* out = levels.data() + (std::size_t) k * (std::size_t) bins;
        auto* wide = reach.data() + (std::size_t) k * (std::size_t) bins;

        for (int j = 0; j < bins; ++j)
            out[j] = std::log (1.0f + scale * magnitudes[j + 1]);

        for (int j = 0; j < bins; ++j)
        {
            const auto w = std::max (1, (int) std::lround (vibratoWidth * (j + 1)));
            wide[j] = *std::max_element (out + std::max (0, j - w), out + std::min (bins, j + w + 1));
        }
    }

    flux.resize ((std::size_t) frames);
    clearFlux.resize ((std::size_t) frames);

    for (int k = 0; k < frames; ++k)
    {
        const auto* now = row (levels, k);
        const auto* before = row (reach, k - 1);
        float sum = 0.0f, clear = 0.0f;

        for (int j = 0; j < bins; ++j)
        {
            const auto gain = now[j] - before[j];
            sum += std::max (0.0f, gain);
            clear += std::max (0.0f, gain - clearGain);
        }

        flux[(std::size_t) k] = sum;
        clearFlux[(std::size_t) k] = clear;
    }
}

int NoteFlux::wrap (int k) const noexcept
{
    const auto count = frameCount();
    k %= count;
    return k < 0 ? k + count : k;
}

float NoteFlux::lastingGain (int k) const noexcept
{
    const float* after[] = { row (levels, k), row (levels, k + 1), row (levels, k + 2) };
    const float* before[] = { row (reach, k - 3), row (reach, k - 2), row (reach, k - 1) };
    float sum = 0.0f;

    for (int j = 0; j < bins; ++j)
    {
        const auto kept = std::min ({ after[0][j], after[1][j], after[2][j] });
        const auto had = std::max ({ before[0][j], before[1][j], before[2][j] });
        sum += std::max (0.0f, kept - had - clearGain);
    }

    return sum;
}
} // namespace dravo
