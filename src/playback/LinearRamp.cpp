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
    // The steps before the landing, as one plain chain of adds: the value in a local, as
    // written through values the field would be read back from memory on every sample.
    const auto adding = std::max (0, std::min (numSamples, stepsLeft - 1));
    const auto by = step;
    auto value = current;

    for (int i = 0; i < adding; ++i)
    {
        value += by;
        values[i] = value;
    }

    // The landing (the last step gives the target itself), then the target at rest.
    std::fill (values + adding, values + std::max (adding, numSamples), target);

    if (stepsLeft > 0)
    {
        current = stepsLeft <= numSamples ? target : value;
        stepsLeft = std::max (0, stepsLeft - std::max (0, numSamples));
    }
}
} // namespace dravo
