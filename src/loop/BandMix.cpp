/*
 * Sums band layers, each with its own gain and circular delay, and turns a delay in sixteenth
 * notes into samples. A negative result of bandShiftSamples() can go to mixBands() as it is, since
 * wrapIndex() brings each shift into the loop first.
 */
#include "loop/BandMix.h"

#include "loop/BandFrames.h"

#include <cmath>

namespace dravo
{
juce::AudioBuffer<float> mixBands (const BandLayers& layers, const std::vector<float>& levels,
                                   const std::vector<int>& shifts)
{
    if (layers.empty())
        return {};

    const auto channels = layers[0].getNumChannels();
    const auto length = layers[0].getNumSamples();
    juce::AudioBuffer<float> out (channels, length);
    out.clear();

    if (length < 1)
        return out;

    for (size_t i = 0; i < layers.size(); ++i)
    {
        const auto& layer = layers[i];
        const auto level = i < levels.size() ? levels[i] : 1.0f;

        if (! (level > 0.0f && std::isfinite (level)))
            continue;

        jassert (layer.getNumChannels() == channels && layer.getNumSamples() == length);
        // The additions below run over length samples, so a layer of another length is left out;
        // differing channel counts are met by taking the smaller.
        if (layer.getNumSamples() != length)
            continue;

        const auto shift = wrapIndex (i < shifts.size() ? shifts[i] : 0, length);

        // Samples t land at t + shift, the last `shift` of them wrapped to the start.
        for (int ch = 0; ch < std::min (channels, layer.getNumChannels()); ++ch)
        {
            const auto* in = layer.getReadPointer (ch);
            auto* mixed = out.getWritePointer (ch);
            // With length 8 and shift 3, samples 0 to 4 go to 3 to 7, then 5 to 7 go to 0 to 2.
            juce::FloatVectorOperations::addWithMultiply (mixed + shift, in, level, length - shift);
            if (shift > 0)
                juce::FloatVectorOperations::addWithMultiply (mixed, in + length - shift, level, shift);
        }
    }

    return out;
}

int bandShiftSamples (int sixteenths, int length, double beats) noexcept
{
    if (length < 1)
        return 0;

    // 96000 samples of 4 beats give 6000 a sixteenth, so 17 sixteenths make 102000, which wraps to
    // 6000, and -1 gives -6000.
    const auto perSixteenth = (double) length / std::max (beats, 1.0e-9) / 4.0;
    const auto samples = (double) sixteenths * perSixteenth;

    // A NaN beat count passes through the floor above and ends here.
    if (! std::isfinite (samples))
        return 0;

    // Exact in whole samples while they fit; beyond that only the place within the loop counts.
    const auto rounded = std::abs (samples) < 4.0e18 ? (juce::int64) std::llrint (samples)
                                                      : (juce::int64) std::llrint (std::fmod (samples, (double) length));
    return (int) (rounded % length);
}
} // namespace dravo
