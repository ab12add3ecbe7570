/*
 * Holds the float functions of lensmath to two promises: close to the double-precision standard
 * library, and the same bits however they are called. One table of functions, ranges and error
 * limits drives both the accuracy sweep and the array comparison, with arguments from argumentsOf;
 * fixed edge values and the sine of a known parity have tests of their own. The bit comparisons
 * use memcmp, which tells 0 from -0 where == does not.
 */
#include "playback/LensMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

namespace lensmath = dravo::lensmath;

namespace
{
struct Function
{
    const char* name;
    float (*approximation) (float);
    double (*reference) (double);
    double low, high;
    bool logSpaced;
    double maxEpsilons;   // relative error allowed, in units of FLT_EPSILON
};

const Function functions[] = {
    { "exp", lensmath::exp, [] (double x) { return std::exp (x); }, -87.0, 88.0, false, 1.5 },
    { "log", lensmath::log, [] (double x) { return std::log (x); }, 1.0e-37, 1.0e37, true, 2.0 },
    { "log near 1", lensmath::log, [] (double x) { return std::log (x); }, 0.5, 2.0, false, 2.0 },
    { "powerToDb", lensmath::powerToDb, [] (double x) { return 10.0 * std::log10 (x); }, 1.0e-20, 1.0e20, true, 2.5 },
    { "tanh", lensmath::tanh, [] (double x) { return std::tanh (x); }, -20.0, 20.0, false, 2.0 },
    { "tanh near 0", lensmath::tanh, [] (double x) { return std::tanh (x); }, 1.0e-30, 1.0, true, 2.0 },
    { "sin", lensmath::sin, [] (double x) { return std::sin (x); }, -8.0, 8.0, false, 2.0 },
    { "cos", lensmath::cos, [] (double x) { return std::cos (x); }, -8.0, 8.0, false, 2.0 },
    { "tan", lensmath::tan, [] (double x) { return std::tan (x); }, -1.5, 1.5, false, 2.5 },
};

std::vector<float> argumentsOf (const Function& f, int count)
{
    std::vector<float> x ((size_t) count);

    for (int i = 0; i < count; ++i)
    {
        // t runs from 0 to 1 with both ends included, so count must be at least 2. Log spacing
        // needs low above 0; from 1e-20 to 1e20 its middle is 1e-20 * (1e40)^0.5 = 1.
        const auto t = (double) i / (count - 1);
        x[(size_t) i] = (float) (f.logSpaced ? f.low * std::pow (f.high / f.low, t) : f.low + (f.high - f.low) * t);
    }

    return x;
}
} // namespace

TEST (LensMath, StaysWithinAFewUnitsInTheLastPlace)
{
    for (const auto& f : functions)
    {
        double worst = 0.0;
        float worstAt = 0.0f;

        // The odd count puts a point at t = 0.5, which is exactly 0 for the evenly spaced ranges
        // symmetric about it, such as -20 to 20.
        for (auto x : argumentsOf (f, 400001))
        {
            const auto exact = f.reference ((double) x);
            // The floor avoids 0 / 0 where the exact value is 0. A nonzero result there becomes a
            // huge error, so sin (0) has to be exactly 0.
            const auto error = std::abs ((double) f.approximation (x) - exact) / std::max (std::abs (exact), 1.0e-300)
                               / FLT_EPSILON;

            if (! (error <= worst))
            {
                worst = error;
                worstAt = x;
            }
        }

        EXPECT_LE (worst, f.maxEpsilons) << f.name << " at " << worstAt;
    }
}

TEST (LensMath, ArraysGiveTheBitsOfSingleCalls)
{
    // A loop over an array runs as vector code, a call through a pointer that cannot be
    // followed runs alone: every processor and every path must give the same bits.
    for (const auto& f : functions)
    {
        // 4099 leaves three over for vectors of 4, 8 or 16 floats, so the leftover path of such a
        // loop is compared as well.
        const auto x = argumentsOf (f, 4099);
        std::vector<float> looped (x.size()), single (x.size());

        for (size_t i = 0; i < x.size(); ++i)
            looped[i] = f.approximation (x[i]);

        float (*volatile call) (float) = f.approximation;

        for (size_t i = 0; i < x.size(); ++i)
            single[i] = call (x[i]);

        EXPECT_EQ (std::memcmp (looped.data(), single.data(), x.size() * sizeof (float)), 0) << f.name;
    }
}

TEST (LensMath, EdgesComeOutExact)
{
    EXPECT_EQ (lensmath::exp (0.0f), 1.0f);
    EXPECT_EQ (lensmath::log (1.0f), 0.0f);
    EXPECT_EQ (lensmath::powerToDb (1.0f), 0.0f);
    EXPECT_EQ (lensmath::sin (0.0f), 0.0f);
    EXPECT_EQ (lensmath::cos (0.0f), 1.0f);
    EXPECT_EQ (lensmath::tan (0.0f), 0.0f);
    EXPECT_EQ (lensmath::tanh (30.0f), 1.0f);
    EXPECT_EQ (lensmath::tanh (-30.0f), -1.0f);
    // == takes -0 for 0, so only the sign bit shows that tanh keeps the sign.
    EXPECT_TRUE (std::signbit (lensmath::tanh (-0.0f)));

    // Far outside, exp holds at its ends instead of overflowing or reaching 0.
    EXPECT_EQ (lensmath::exp (-1000.0f), lensmath::exp (-87.0f));
    // exp (-87) is about 1.6e-38, still above the smallest normal float of about 1.18e-38.
    EXPECT_GT (lensmath::exp (-1000.0f), 0.0f);
    EXPECT_TRUE (std::isfinite (lensmath::exp (1000.0f)));

    for (const auto select : { true, false })
        EXPECT_EQ (lensmath::select (select, 2.0f, -3.0f), select ? 2.0f : -3.0f);
}

TEST (LensMath, SineOfAKnownParityGivesTheBitsOfSine)
{
    // Every x of 0..8 with the series of its own quadrant's parity, in a vector loop and
    // alone, near the quadrant edges too; the sine must come out bit for bit.
    std::vector<float> x;

    for (int i = 1; i < 80001; ++i)
        x.push_back (8.0f * (float) i / 80000.0f);

    // Quadrants meet at odd multiples of pi / 4; q = 5 gives about 7.07, while q = 6 would give
    // 8.64, beyond the range.
    for (int q = 1; q < 6; ++q)
    {
        auto edge = (float) ((q - 0.5) * 1.5707963267948966);

        // Four floats down, then eight values pushed on the way up: four below the edge, the edge
        // itself and three above it.
        for (int ulps = 0; ulps < 4; ++ulps)
            edge = std::nextafter (edge, 0.0f);

        for (int ulps = 0; ulps < 8; ++ulps, edge = std::nextafter (edge, 9.0f))
            x.push_back (edge);
    }

    // The sine row has five terms and the cosine row six, so the sine row starts with a 0 to give
    // both the same shape. e is 1 for sine and 0 for cosine.
    struct Parity { float c[6], e; };
    const Parity evenQuadrant { { 0.0f, lensmath::sinSeries[0], lensmath::sinSeries[1], lensmath::sinSeries[2],
                                  lensmath::sinSeries[3], lensmath::sinSeries[4] }, 1.0f };
    const Parity oddQuadrant { { lensmath::cosSeries[0], lensmath::cosSeries[1], lensmath::cosSeries[2],
                                 lensmath::cosSeries[3], lensmath::cosSeries[4], lensmath::cosSeries[5] }, 0.0f };

    std::vector<float> c[6], e (x.size()), looped (x.size()), single (x.size());

    for (size_t i = 0; i < x.size(); ++i)
    {
        // x times 2 / pi, rounded, is the quadrant, and its low bit the parity: x = 2 gives 1.27,
        // so quadrant 1, odd, the cosine row.
        const auto odd = ((int) lensmath::roundNearest (x[i] * 0.636619772f) & 1) != 0;
        const auto& p = odd ? oddQuadrant : evenQuadrant;

        for (int k = 0; k < 6; ++k)
            c[k].push_back (p.c[k]);

        e[i] = p.e;
    }

    for (size_t i = 0; i < x.size(); ++i)
        looped[i] = lensmath::sinOfParity (x[i], c[0][i], c[1][i], c[2][i], c[3][i], c[4][i], c[5][i], e[i]);

    float (*volatile call) (float, float, float, float, float, float, float, float) = lensmath::sinOfParity;

    for (size_t i = 0; i < x.size(); ++i)
    {
        single[i] = call (x[i], c[0][i], c[1][i], c[2][i], c[3][i], c[4][i], c[5][i], e[i]);
        const auto expected = lensmath::sin (x[i]);
        ASSERT_EQ (std::memcmp (&looped[i], &expected, sizeof expected), 0) << "looped at " << x[i];
        ASSERT_EQ (std::memcmp (&single[i], &expected, sizeof expected), 0) << "alone at " << x[i];
    }
}
