/*
 * Turns a song position into tempo-synced movement of the lens amounts. phaseAt splits the beat
 * into a cycle number and a phase, a shape maps these to 0..1, and applyMotion shifts a base value
 * by the result. applyMotionToLenses overwrites the amounts it is given, so it needs the unmoved
 * settings on each call, or the movement would add up. No state is kept between calls.
 */
#include "playback/Motion.h"

#include "base/MathConstants.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace dravo
{
namespace
{
    struct Phase
    {
        float p = 0.0f;
        std::int64_t cycle = 0;
    };

    Phase phaseAt (int rate, double beat) noexcept
    {
        if (! std::isfinite (beat))
            beat = 0.0;

        const auto cycles = beat / motionRateBeats (rate);
        const auto cycle = std::floor (cycles);
        const auto limit = 4.0e18;

        Phase ph;
        // A phase just below 1 can round up to 1.0f here, which is why the stepped shapes cap
        // their index.
        ph.p = (float) std::clamp (cycles - cycle, 0.0, 1.0);
        // The clamp keeps the cast inside the range of std::int64_t.
        ph.cycle = (std::int64_t) std::clamp (cycle, -limit, limit);
        return ph;
    }

    float randomValue (int eighth, std::int64_t cycle) noexcept
    {
        constexpr std::uint64_t m1 = 0x9E3779B97F4A7C15u, m2 = 0x0E44323405AC1F58u, m3 = 0xBF58476D1CE4E5B9u;
        auto h = (std::uint64_t) eighth * m1 - (std::uint64_t) cycle * m2;
        h ^= h >> 31;
        h *= m3;
        // The top 24 bits fit a float exactly, so the result stays below 1.
        return (float) (h >> 40) * (1.0f / 16777216.0f);
    }
} // namespace

double motionRateBeats (int rate) noexcept
{
    static constexpr double periods[] = { 0.25, 0.5, 1.0, 2.0, 4.0, 8.0, 16.0, 32.0, 64.0 };
    return periods[std::clamp (rate, 0, 8)];
}

float motionShapeValue (int shape, int rate, double beat) noexcept
{
    const auto ph = phaseAt (rate, beat);
    const auto p = ph.p;

    switch (shape)
    {
        case 1: return 0.5f - 0.5f * std::cos (twoPi<float> * p);
        case 2: return 1.0f - std::abs (2.0f * p - 1.0f);
        case 3: return p;
        case 4: return 1.0f - p;
        case 5: return p < 0.5f ? 1.0f : 0.0f;
        case 6: return (float) std::min ((int) (4.0f * p), 3) / 3.0f;
        case 7: return 1.0f - (float) std::min ((int) (4.0f * p), 3) / 3.0f;
        case 8:
        {
            static constexpr float z[] = { 0.0f, 1.0f, 0.3f, 0.8f, 0.0f };
            const auto k = std::min ((int) (4.0f * p), 3);
            // Phase 0.375 gives 1.5, so k is 1 and the value lies halfway between 1.0 and 0.3, at
            // 0.65.
            return z[k] + (z[k + 1] - z[k]) * (4.0f * p - (float) k);
        }
        case 9: return randomValue (std::min ((int) (8.0f * p), 7), ph.cycle);
        default: return 0.5f;
    }
}

float applyMotion (float base, int shape, int rate, float depth, double beat) noexcept
{
    // The negated comparison also sends a NaN depth back with the plain base.
    if (shape < 1 || shape > 9 || ! (depth > 0.0f))
        return base;

    const auto v = motionShapeValue (shape, rate, beat);
    return std::clamp (base + (v - 0.5f) * depth, 0.0f, 1.0f);
}

bool MotionSettings::isActive() const noexcept
{
    for (const auto* t : { &bloom, &heat, &lift, &iris, &flicker, &trails, &haze })
        if (t->isActive())
            return true;

    return false;
}

void applyMotionToLenses (LensChain::Settings& s, float& bloomAmount, const MotionSettings& m, double beat) noexcept
{
    if (! m.isActive())
        return;

    const auto move = [beat] (float& amount, const MotionTarget& t)
    {
        if (amount > 0.0f)
            amount = std::max (1e-4f, applyMotion (amount, t.shape, t.rate, t.depth, beat));
    };

    move (bloomAmount, m.bloom);
    move (s.heatAmt, m.heat);
    move (s.liftAmt, m.lift);
    move (s.flickerAmt, m.flicker);
    move (s.trailsAmt, m.trails);
    move (s.hazeAmt, m.haze);

    // The cut runs from -1 to 1, so it is moved as 0..1 and mapped back: 0 becomes 0.5, and 0.75
    // after the motion gives 0.5.
    if (s.irisAmt > 0.0f)
        s.irisCut = 2.0f * applyMotion ((s.irisCut + 1.0f) * 0.5f, m.iris.shape, m.iris.rate, m.iris.depth, beat) - 1.0f;
}
} // namespace dravo
