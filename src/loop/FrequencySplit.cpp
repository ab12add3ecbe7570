/*
 * Splits audio into bands by giving each FFT bin a gain per band. Crossover frequencies become
 * raised-cosine weights, neighbouring weights are subtracted to form the mask matrix, and the band
 * splitter applies it.
 */
#include "loop/FrequencySplit.h"

#include "loop/BandFrames.h"

#include <cmath>

namespace dravo
{
std::vector<double> crossoverFrequencies (int bandCount)
{
    const auto n = juce::jlimit (minBandCount, maxBandCount, bandCount);
    std::vector<double> edges;

    // The spacing below would divide by n - 2 = 0 here. A single band skips the loop and gets no
    // edges.
    if (n == 2)
        return { std::sqrt (lowestCrossoverHz * highestCrossoverHz) };

    for (int i = 0; i <= n - 2; ++i)
        edges.push_back (lowestCrossoverHz * std::pow (highestCrossoverHz / lowestCrossoverHz, (double) i / (double) (n - 2)));

    return edges;
}

double crossoverWeight (double frequency, double edge) noexcept
{
    // The ramp runs from a sixth of an octave below the edge (a = 0) to a sixth above (a = 1); at
    // the edge a = 0.5 and the weight is 0.5.
    const auto a = 3.0 * (std::log2 (std::max (frequency, 0.001) / edge) + 1.0 / 6.0);

    if (! (a > 0.0))   // a NaN frequency counts as below
        return 0.0;

    if (a >= 1.0)
        return 1.0;

    return 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * a);
}

std::vector<float> crossoverMasks (int bandCount, double sampleRate)
{
    const auto n = juce::jlimit (minBandCount, maxBandCount, bandCount);
    const auto edges = crossoverFrequencies (n);
    std::vector<float> masks ((size_t) bandBins * (size_t) n);

    for (int k = 0; k < bandBins; ++k)
    {
        const auto f = k * sampleRate / bandFftSize;

        for (int b = 0; b < n; ++b)
        {
            const auto below = b == 0 ? 1.0 : crossoverWeight (f, edges[(size_t) b - 1]);
            const auto above = b == n - 1 ? 0.0 : crossoverWeight (f, edges[(size_t) b]);
            // Each edge's weight is subtracted from one band and added to the next, so the sum
            // collapses to 1 - 0. With three bands, 120 Hz gets 0.5, 0.5 and 0.
            masks[(size_t) k * (size_t) n + (size_t) b] = (float) (below - above);
        }
    }

    return masks;
}

BandSplitResult splitByFrequency (const juce::AudioBuffer<float>& audio, double sampleRate, int bandCount,
                                  const SplitStop& stop)
{
    const auto n = juce::jlimit (minBandCount, maxBandCount, bandCount);

    return guardedSplit ([&]
    {
        if (n > 1)
            return splitBandsByMasks (audio, n, crossoverMasks (n, sampleRate), stop);

        BandSplitResult result { makeBandBuffers (1), SplitOutcome::done };
        result.layers[0].makeCopyOf (audio);
        return result;
    });
}
} // namespace dravo
