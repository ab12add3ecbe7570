#include "playback/FlickerLens.h"

#include "base/MathConstants.h"
#include "base/WideClones.h"
#include "playback/LensLimits.h"
#include "playback/LensMath.h"

#include <algorithm>

#include <cmath>

namespace dravo
{
namespace
{
    /** Shapes below 0.5: from a raised cosine (0) to a triangle (0.5). */
    inline float cosineToTriangle (float phase, float shape) noexcept
    {
        const auto tri = std::abs (1.0f - 2.0f * phase);
        const auto rc = 0.5f * lensmath::cos (twoPi<float> * phase) + 0.5f;
        return rc + (tri - rc) * 2.0f * shape;
    }

    /** Shapes from 0.5: from a triangle (0.5) to a square (1). */
    inline float triangleToSquare (float phase, float shape) noexcept
    {
        const auto tri = std::abs (1.0f - 2.0f * phase);
        const auto sq = lensmath::select (phase < 0.5f, 1.0f, 0.0f);
        return tri + (sq - tri) * (2.0f * shape - 1.0f);
    }
} // namespace

float flickerShape (float phase, float shape, bool invert) noexcept
{
    const auto value = shape < 0.5f ? cosineToTriangle (phase, shape) : triangleToSquare (phase, shape);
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

DRAVO_WIDE_CLONES
void FlickerLens::process (float* left, float* right, int numSamples, int rate, float shape, bool invert,
                           double tempoBpm, double startBeat) noexcept
{
    // Every period is a power of two, so its inverse is exact and so is the product.
    const auto cyclesPerBeat = 1.0 / flickerPeriodBeats (rate);
    const auto beatsPerSample = tempoBpm / (60.0 * sampleRate);
    const auto maxStep = (float) (1.0 / (0.002 * sampleRate));
    const auto s = limitSetting (shape, 0.0f, 1.0f, 0.3f);

    for (int offset = 0; offset < numSamples; offset += pieceLength)
    {
        const auto n = std::min (pieceLength, numSamples - offset);
        float target[pieceLength];

        for (int i = 0; i < n; ++i)
        {
            const auto beat = (offset + i) * beatsPerSample + startBeat;
            const auto cycles = beat * cyclesPerBeat;
            target[i] = (float) (cycles - std::floor (cycles));
        }

        // The shape of every sample's phase, as vectors.
        if (s < 0.5f)
            for (int i = 0; i < n; ++i)
                target[i] = cosineToTriangle (target[i], s);
        else
            for (int i = 0; i < n; ++i)
                target[i] = triangleToSquare (target[i], s);

        if (invert)
            for (int i = 0; i < n; ++i)
                target[i] = 1.0f - target[i];

        // Only the chase of the value and the ramp go one sample after the other; the gains
        // then run as vectors.
        float amount[pieceLength];

        for (int i = 0; i < n; ++i)
        {
            if (target[i] > value)
                value = std::min (target[i], value + maxStep);
            else
                value = std::max (target[i], value - maxStep);

            target[i] = value;
        }

        amountRamp.fill (amount, n);

        for (int i = 0; i < n; ++i)
        {
            const auto gain = 1.0f - (1.0f - target[i]) * amount[i];
            left[offset + i] *= gain;
            right[offset + i] *= gain;
        }
    }
}
} // namespace dravo
