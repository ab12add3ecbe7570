#pragma once

#include <cmath>

namespace dravo
{
/** x folded into [0, length), for a length above 0 (NaN and infinities give 0). Runs for every
    position of every chunk, so the common case skips the division. Real-time safe.
*/
inline double foldIntoLoop (double x, double length) noexcept
{
    if (x >= 0.0 && x < length)
        return x;

    auto r = x - std::floor (x / length) * length;

    if (r < 0.0)
        r += length;
    else if (r >= length)
        r -= length;

    if (r >= 0.0 && r < length)
        return r;

    r = std::fmod (x, length);

    if (r < 0.0)
        r += length;

    return r < length ? r : 0.0; // a tiny negative remainder can round up to length
}
} // namespace dravo
