/*
 * Delays each loop change by the latency given when it came.
 */
#include "core/LensLoopDelay.h"

#include <algorithm>

namespace dravo
{
const Loop* LensLoopDelay::next (const Loop* candidate, int latency, int numSamples) noexcept
{
    if (candidate != pending)
    {
        pending = candidate;
        countdown = latency;
    }

    // With latency 1000 and blocks of 512, the third switches.
    if (countdown <= 0)
        current = pending;

    countdown = std::max (0, countdown - numSamples);
    return current;
}
} // namespace dravo
