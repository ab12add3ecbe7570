#pragma once

#include <cstring>

namespace dravo
{
/** The n floats at a and at b have the same bits: whatever the same steps make of them comes
    out the same, so work on one can stand for work on the other (stereo made of one channel).
    Any thread; allocates nothing. */
inline bool sameBits (const float* a, const float* b, int n) noexcept
{
    return n <= 0 || std::memcmp (a, b, (size_t) n * sizeof (float)) == 0;
}

/** How many of the last of the n floats at a and at b have the same bits (0 .. n). */
inline int sameBitsAtEnd (const float* a, const float* b, int n) noexcept
{
    if (sameBits (a, b, n))
        return n > 0 ? n : 0;

    int i = n;

    while (sameBits (a + i - 1, b + i - 1, 1))
        --i;

    return n - i;
}
} // namespace dravo
