/*
 * Turns a corner frequency and Q into the filter's coefficients, and clears the state its ticks
 * carry between samples.
 */
#include "playback/SvfSection.h"

#include "base/MathConstants.h"

#include <algorithm>
#include <cmath>

namespace dravo
{
SvfCoefficients svfCoefficients (double sampleRate, double cutoff, double q) noexcept
{
    // The upper limit keeps the tangent's argument at 0.45 pi, short of its pole at pi / 2.
    const auto f = std::clamp (cutoff, 1.0, 0.45 * sampleRate);
    const auto g = (float) std::tan (pi<double> * f / sampleRate);
    return svfCoefficientsFromG (g, (float) (1.0 / q));
}

SvfCoefficients svfCoefficientsFromG (float g, float k) noexcept
{
    SvfCoefficients c;
    c.k = k;
    c.a1 = 1.0f / (1.0f + g * (g + k));
    c.a2 = g * c.a1;
    c.a3 = g * c.a2;
    return c;
}

void SvfSection::reset() noexcept
{
    ic1[0] = ic1[1] = ic2[0] = ic2[1] = 0.0f;
}
} // namespace dravo
