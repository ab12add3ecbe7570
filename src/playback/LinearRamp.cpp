#include "playback/LinearRamp.h"

#include <algorithm>
#include <cmath>

namespace dravo
{
void LinearRamp::setRampLength (int numSamples) noexcept
{
    rampLength = std::max (0, numSamples);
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

void LinearRamp::fill (float* values, int numSamples) noexcept
{
    // The ramp's fields in locals: written through values, they would be read back from
    // memory on every sample.
    auto value = current;
    auto left = stepsLeft;
    const auto end = target, by = step;
    int i = 0;

    for (; i < numSamples && left > 0; ++i)
    {
        --left;
        value = left == 0 ? end : value + by;
        values[i] = value;
    }

    std::fill (values + i, values + std::max (i, numSamples), end);
    current = value;
    stepsLeft = left;
}
} // namespace dravo
