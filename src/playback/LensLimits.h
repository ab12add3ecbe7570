#pragma once

#include "playback/LinearRamp.h"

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

/** Every lens moves its amount over this long, in and out. */
constexpr double lensAmountRampSeconds = 0.03;

/** A lens has work to do while its amount is above 0 or its amount ramp has not come to
    rest at 0; otherwise it is a bypass. */
inline bool lensIsActive (float amount, const LinearRamp& amountRamp) noexcept
{
    return limitSetting (amount, 0.0f, 1.0f, 0.0f) > 0.0f || ! amountRamp.restsAtZero();
}

/** A choice index clamped to 0..5, as the lens choice tables have six entries. */
inline int limitChoice (int index) noexcept
{
    return index < 0 ? 0 : (index > 5 ? 5 : index);
}
} // namespace dravo
