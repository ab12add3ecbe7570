/*
 * Pins the stretch curve at chosen points, and the conversion of values from an older scale onto
 * it, with NaN tried on both.
 */
#include "base/StretchCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST (StretchCurve, FactorTable)
{
    const auto inf = std::numeric_limits<double>::infinity();
    struct Case { float value; double factor; double tolerance; };
    // With tolerance 0, both values near 0.332 must give exactly 1, not just something close.
    const Case cases[] = {
        { 0.33201075f, 1.0, 0.0 },
        { 0.3321f, 1.0, 0.0 },
        { 0.0f, 0.2, 1e-12 },
        { 0.475f, 2.0, 1e-5 },
        { 0.9499f, 19.99, 0.01 },
        { 0.95f, inf, 0.0 },
        { 1.0f, inf, 0.0 },
    };

    for (const auto& c : cases)
    {
        const auto f = dravo::stretchFactor (c.value);
        // Infinity minus infinity is NaN, so a tolerance cannot compare infinite factors.
        if (std::isinf (c.factor))
            EXPECT_TRUE (std::isinf (f) && f > 0) << c.value;
        else
            EXPECT_NEAR (f, c.factor, c.tolerance) << c.value;
    }

    EXPECT_TRUE (std::isinf (dravo::stretchFactor (std::numeric_limits<float>::quiet_NaN())));
}

TEST (StretchCurve, MigrationTable)
{
    struct Case { float oldValue; float value; float tolerance; };
    // Just below the old freeze, 0.94 stops at 0.949, where the factor is still finite; 0.95 jumps
    // to 1, where it is infinite.
    const Case cases[] = {
        { 0.95f / 7.0f, 0.33201075f, 0.0f }, // old factor 1
        { 0.0f, 0.189f, 0.001f },            // old factor 0.5
        { 0.94f, 0.949f, 0.0f },             // never reaches freeze
        { 0.95f, 1.0f, 0.0f },
        { 1.0f, 1.0f, 0.0f },
        { -5.0f, 0.0f, 0.0f },               // below the old range: clamped to factor 0.2
    };

    for (const auto& c : cases)
        EXPECT_NEAR (dravo::migrateStretchValue (c.oldValue), c.value, c.tolerance) << c.oldValue;

    EXPECT_FLOAT_EQ (dravo::migrateStretchValue (std::numeric_limits<float>::quiet_NaN()), 0.33201075f);
}
