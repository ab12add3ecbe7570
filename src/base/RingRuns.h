#pragma once

#include <algorithm>

namespace dravo
{
/** Calls f (i, a, b, run) for the runs of i in [0, size) over which neither (offsetA + i) nor
    (offsetB + i), taken modulo size (a power of two), wraps: a and b are their values at i. A
    loop over a ring or a rotated frame then runs over contiguous memory, which vectorises.
    Any thread; allocates nothing. */
template <typename Function>
inline void forEachRingRun (int size, int offsetA, int offsetB, Function&& f) noexcept
{
    const auto mask = size - 1;

    for (int i = 0; i < size;)
    {
        const auto a = (offsetA + i) & mask, b = (offsetB + i) & mask;
        const auto run = std::min ({ size - i, size - a, size - b });
        f (i, a, b, run);
        i += run;
    }
}
} // namespace dravo
