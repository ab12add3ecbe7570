#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace dravo
{
/** The arranged slice that holds a position (samples): the last start not above
    floor(position); slice 0 when there are no starts or the position lies before the first. */
inline int arrangedSliceAt (const std::vector<std::int32_t>& starts, double position) noexcept
{
    const auto at = std::floor (position);
    const auto after = std::upper_bound (starts.begin(), starts.end(), at,
                                         [] (double p, std::int32_t start) { return p < (double) start; });
    return after == starts.begin() ? 0 : (int) std::distance (starts.begin(), after) - 1;
}

/** Where in an arranged loop of `length` samples and `beats` beats a play position (beats) is
    heard, 0 <= sample < length; -1 when the loop has no length or beats, or the position is
    negative or not a number (no position known yet). */
inline double heardSampleAt (double length, double beats, double position) noexcept
{
    if (! (length > 0.0) || ! (beats > 0.0) || ! std::isfinite (beats) || ! (position >= 0.0) || ! std::isfinite (position))
        return -1.0;

    const auto sample = std::fmod (length / beats * position, length);
    return sample >= 0.0 && sample < length ? sample : -1.0;
}
} // namespace dravo
