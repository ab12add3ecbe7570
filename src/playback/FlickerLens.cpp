#include "playback/FlickerLens.h"

#include "base/MathConstants.h"
#include "playback/LensLimits.h"

#include <cmath>

namespace dravo
{
float flickerShape (float phase, float shape, bool invert) noexcept
{
    const auto rc = 0.5f * std::cos (twoPi<float> * phase) + 0.5f;
    const auto tri = std::abs (1.0f - 2.0f * phase);
    const auto sq = phase < 0.5f ? 1.0f : 0.0f;

    const auto value = shape < 0.5f ? rc + (tri - rc) * 2.0f * shape
                                    : tri + (sq - tri) * (2.0f * shape - 1.0f);

    return invert ? 1.0f - value : value;
}

double flickerPeriodBeats (int rateIndex) noexcept
{
    static constexpr double periods[] = { 4.0, 2.0, 1.0, 0.5, 0.25, 0.125 };
    return periods[limitChoice (rateIndex)];
}

void FlickerLens::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    amountRamp.prepare (lensAmountRampSeconds, sampleRate);
    reset();
}

void FlickerLens::reset()
{
    amountRamp.setCurrentAndTarget (0.0f);
    value = 1.0f;
}

void FlickerLens::setTargets (float amount)
{
    amountRamp.setTarget (limitSetting (amount, 0.0f, 1.0f, 0.0f));
}

void FlickerLens::process (float* left, float* right, int numSamples, int rate, float shape, bool invert,
                           double tempoBpm, double startBeat) noexcept
{
    const auto period = flickerPeriodBeats (rate);
    const auto beatsPerSample = tempoBpm / (60.0 * sampleRate);
    const auto maxStep = (float) (1.0 / (0.002 * sampleRate));
    const auto s = limitSetting (shape, 0.0f, 1.0f, 0.3f);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto beat = i * beatsPerSample + startBeat;
        const auto cycles = beat / period;
        const auto phase = (float) (cycles - std::floor (cycles));
        const auto target = flickerShape (phase, s, invert);

        if (target > value)
            value = std::min (target, value + maxStep);
        else
            value = std::max (target, value - maxStep);

        const auto a = amountRamp.next();
        const auto gain = 1.0f - (1.0f - value) * a;
        left[i] *= gain;
        right[i] *= gain;
    }
}
} // namespace dravo
