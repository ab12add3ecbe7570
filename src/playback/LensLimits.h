#pragma once

#include <cmath>

namespace dravo
{
/** Clamps a lens setting into its range; a value that is not a number gives the fallback.
    Settings come from the parameters, but the lenses must stay finite whatever they get. */
inline float limitSetting (float value, float low, float high, float fallback) noexcept
{
    if (! std::isfinite (value))
        return std::isinf (value) ? (value > 0.0f ? high : low) : fallback;

    return value < low ? low : (value > high ? high : value);
}

/** A choice index clamped to 0..5, as the lens choice tables have six entries. */
inline int limitChoice (int index) noexcept
{
    return index < 0 ? 0 : (index > 5 ? 5 : index);
}
} // namespace dravo
