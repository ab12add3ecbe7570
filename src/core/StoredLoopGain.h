#pragma once

#include <cmath>

namespace dravo
{
/** Below this a saved loop gain is not believed: undoing it would lift the stored copy by
    more than 60 dB, and a tiny or corrupted value would turn the loop into inf. */
constexpr float minStoredLoopGain = 1.0e-3f;

/** The gain a stored copy was scaled down by, as read back from a saved state: kept when it
    is finite and within minStoredLoopGain..1, else 1 (the copy is played as stored). */
inline float trustedLoopGain (float gain) noexcept
{
    return std::isfinite (gain) && gain >= minStoredLoopGain && gain <= 1.0f ? gain : 1.0f;
}
} // namespace dravo
