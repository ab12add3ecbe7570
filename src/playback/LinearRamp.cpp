#include "playback/LinearRamp.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace dravo
{
namespace
{
    bool nearlyEqual (float a, float b) noexcept
    {
        if (! (std::isfinite (a) && std::isfinite (b)))
            return a == b;

        const auto diff = std::abs (a - b);
        return diff <= FLT_MIN || diff <= FLT_EPSILON * std::max (std::abs (a), std::abs (b));
    }
} // namespace

void LinearRamp::setRampLength (int numSamples) noexcept
{
    rampLength = std::max (0, numSamples);
}

void LinearRamp::setCurrentAndTarget (float value) noexcept
{
    current = target = value;
    step = 0.0f;
    stepsLeft = 0;
}

void LinearRamp::setTarget (float newTarget) noexcept
{
    if (nearlyEqual (newTarget, target))
        return;

    target = newTarget;

    if (rampLength > 0)
    {
        stepsLeft = rampLength;
        step = (target - current) / (float) rampLength;
    }
    else
    {
        current = target;
        stepsLeft = 0;
    }
}

void LinearRamp::prepare (double seconds, double sampleRate) noexcept
{
    setRampLength ((int) std::floor (seconds * sampleRate));
    setCurrentAndTarget (target);
}

void LinearRamp::skip (int numSamples) noexcept
{
    for (int i = std::min (numSamples, stepsLeft); --i >= 0;)
        next();
}
} // namespace dravo
