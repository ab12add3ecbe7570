#pragma once

#include "base/MathConstants.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

// Double-precision references for the transform tests: plain DFT sums, evaluated either
// at every bin or, for the largest sizes, at a spread of bins so that sanitizer builds
// stay quick.
namespace dravo::test
{
using cd = std::complex<double>;

inline std::vector<float> makeNoise (size_t count, uint32_t seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> v (count);

    for (auto& s : v)
        s = dist (rng);

    return v;
}

/** The bins to check for size n: all of them up to fullUpTo, else about 'spread' of them
    including the edges and both neighbours of the middle.
*/
inline std::vector<size_t> binsToCheck (size_t n, size_t fullUpTo = 1024, size_t spread = 64)
{
    std::vector<size_t> bins;

    if (n <= fullUpTo)
    {
        for (size_t k = 0; k < n; ++k)
            bins.push_back (k);

        return bins;
    }

    std::mt19937 rng ((uint32_t) n);

    for (size_t k : { (size_t) 0, (size_t) 1, (size_t) 2, n / 2 - 1, n / 2, n / 2 + 1, n - 2, n - 1 })
        bins.push_back (k);

    while (bins.size() < spread)
        bins.push_back (rng() % n);

    return bins;
}

/** Plain DFT sums in double precision for one size n, with the unit circle tabulated at
    2n points so that half-bin frequencies are exact too.
*/
class DftReference
{
public:
    explicit DftReference (size_t size) : n (size), circle (2 * size)
    {
        for (size_t p = 0; p < 2 * n; ++p)
        {
            const double angle = pi<double> * (double) p / (double) n;
            circle[p] = { std::cos (angle), std::sin (angle) };
        }
    }

    /** e^(sign i pi p / n) */
    cd unit (uint64_t p, int sign) const
    {
        const auto u = circle[p % (2 * n)];
        return sign < 0 ? std::conj (u) : u;
    }

    /** sum over m of x[m] e^(sign 2 pi i k m / n), k a whole or half-integer frequency given as 2k */
    cd bin (const std::vector<cd>& x, uint64_t twiceK, int sign) const
    {
        const uint64_t period = 2 * n, step = twiceK % period;
        cd sum = 0.0;
        uint64_t p = 0;

        for (size_t m = 0; m < x.size(); ++m)
        {
            const auto u = circle[p];
            sum += x[m] * (sign < 0 ? std::conj (u) : u);
            p += step;

            if (p >= period)
                p -= period;
        }

        return sum;
    }

private:
    size_t n;
    std::vector<cd> circle;
};

/** Relative error ||a - b|| / ||b|| over matching entries. */
inline double relativeError (const std::vector<cd>& a, const std::vector<cd>& b)
{
    double num = 0.0, den = 0.0;

    for (size_t i = 0; i < a.size(); ++i)
    {
        num += std::norm (a[i] - b[i]);
        den += std::norm (b[i]);
    }

    return den > 0.0 ? std::sqrt (num / den) : std::sqrt (num);
}

/** Error bound for a single-precision transform of size n: a few units of rounding per
    level of the transform.
*/
inline double errorBound (size_t n, double unitsPerLevel = 2.0)
{
    const double eps = 5.9604645e-8;
    const double levels = std::max (1.0, std::log2 ((double) n));
    return unitsPerLevel * eps * (levels + 2.0);
}
} // namespace dravo::test
