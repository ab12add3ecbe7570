#pragma once

#include "base/MathConstants.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dravo
{
/** The modified Bessel function of order 0 as the window code uses it: the power series
    sum over g of ((x/2)^g / g!)^2 in double precision, each term being the previous one
    times x^2 / (4 g^2), with terms added while they exceed 1e-4.
*/
inline double besselI0 (double x) noexcept
{
    if (std::isnan (x))
        return x;

    if (std::isinf (x))
        return std::numeric_limits<double>::infinity();

    const double quarterSquare = 0.25 * x * x;
    double sum = 1.0, term = 1.0;

    for (double g = 1.0;; g += 1.0)
    {
        term *= quarterSquare / (g * g);

        if (! (term > 1e-4))
            break;

        sum += term;

        if (! std::isfinite (sum))
            break;
    }

    return sum;
}

/** Kaiser window parameter for frames 'ratio' hops long, where ratio = frame length / hop:
    bandwidth b = 8 / (r + 3)^2 + r + 0.25 max (0, 3 - r), at least 2, and beta = pi sqrt (b^2/4 - 1).
*/
inline double kaiserBetaForOverlap (double ratio) noexcept
{
    double bandwidth = 8.0 / ((ratio + 3.0) * (ratio + 3.0)) + ratio + 0.25 * std::max (0.0, 3.0 - ratio);
    bandwidth = std::max (2.0, bandwidth);
    return pi<double> * std::sqrt (bandwidth * bandwidth / 4.0 - 1.0);
}
} // namespace dravo
