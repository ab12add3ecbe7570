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
} // namespace dravo
