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
} // namespace dravo
