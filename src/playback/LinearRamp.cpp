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
} // namespace dravo
