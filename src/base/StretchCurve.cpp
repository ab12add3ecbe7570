/*
 * Converts stretch values to factors and back on an exponential curve, and carries values of the
 * older curve over by way of their factor.
 */
#include "base/StretchCurve.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dravo
{
double stretchFactor (float value)
{
    if (! (value < 0.95f)) // NaN counts as freeze rather than as an undefined factor
        return std::numeric_limits<double>::infinity();

    if (std::abs (value - unityStretchValue) < 1.0e-4f)
        return 1.0;

    return 0.2 * std::pow (100.0, static_cast<double> (value) / 0.95);
}

double stretchValueForFactor (double factor)
{
    return 0.95 * std::log (factor / 0.2) / std::log (100.0);
}

float migrateStretchValue (float oldValue)
{
    if (std::isnan (oldValue))
        return unityStretchValue;

    if (oldValue >= 0.95f)
        return 1.0f;

    const auto oldFactor = std::pow (2.0, 7.0 * static_cast<double> (oldValue) / 0.95 - 1.0);

    if (std::abs (oldFactor - 1.0) < 0.001)
        return unityStretchValue;

    const auto v = stretchValueForFactor (std::clamp (oldFactor, 0.2, 20.0));
    // An old 0.9 has a factor of about 50, clamped to 20, which maps to 0.95; the cap at 0.949
    // keeps it below freeze.
    return static_cast<float> (std::clamp (v, 0.0, 0.949));
}
} // namespace dravo
