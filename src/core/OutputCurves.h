#pragma once

#include <cmath>

namespace dravo
{
/** Output gain in dB to a factor: exactly 1 within 0.001 dB of 0, and silence at -100 dB
    and below. */
inline float decibelsToGain (float decibels) noexcept
{
    if (std::abs (decibels) < 0.001f)
        return 1.0f;

    return decibels > -100.0f ? std::pow (10.0f, decibels * 0.05f) : 0.0f;
}

/** Leaves |x| <= 2 untouched and folds anything louder smoothly towards 4, so a hot mix
    never leaves the plug-in unbounded. NaN becomes silence. */
inline float softFold (float x) noexcept
{
    const auto magnitude = std::abs (x);

    if (magnitude <= 2.0f)
        return x;

    if (std::isnan (x))
        return 0.0f;

    const auto folded = 2.0f + 2.0f * std::tanh ((magnitude - 2.0f) * 0.5f);
    return x < 0.0f ? -folded : folded;
}
} // namespace dravo
