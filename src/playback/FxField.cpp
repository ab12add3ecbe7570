/*
 * Works out how a point on the FX field scales the amounts of the active effects. fieldPoint moves
 * a base along a curve from fieldShapePoint; applyFieldWeights takes a point, lists the active
 * effects with fieldRingEntries, weighs them by their distance with fieldLensWeights and
 * multiplies the amounts in place. Nothing is remembered between calls, so each call needs
 * unweighted amounts, or the weights would pile up.
 */
#include "playback/FxField.h"

#include "base/MathConstants.h"

#include <algorithm>
#include <cmath>

namespace dravo
{
namespace
{
    // Works for the settings and for a read-only view of them.
    template <typename SettingsType>
    auto* lensAmount (SettingsType& s, int lens) noexcept
    {
        switch (lens)
        {
            case LensChain::heatLens:    return &s.heatAmt;
            case LensChain::liftLens:    return &s.liftAmt;
            case LensChain::irisLens:    return &s.irisAmt;
            case LensChain::flickerLens: return &s.flickerAmt;
            case LensChain::trailsLens:  return &s.trailsAmt;
            case LensChain::hazeLens:    return &s.hazeAmt;
            // Null for an unknown index, typed like the other returns so that the deduced type
            // agrees. The callers dereference without a check and rely on fieldRingEntries to let
            // only known lenses through.
            default:                     return static_cast<decltype (&s.heatAmt)> (nullptr);
        }
    }
} // namespace

juce::Point<float> fieldShapePoint (int shape, double cycles) noexcept
{
    if (! std::isfinite (cycles))
        cycles = 0.0;

    // floor wraps negative cycles forwards as well: -0.25 becomes 0.75.
    const auto ph = cycles - std::floor (cycles);
    const auto b = twoPi<double> * ph;
    double x, y;

    switch (shape)
    {
        case 1:
            x = std::sin (b);
            y = 0.5 * std::sin (2.0 * b);
            break;

        case 2:
        {
            // The whole part picks the side, the fraction the way along it: ph 0.3 gives q 1.2,
            // side 1 and t 0.4, hence (1, -0.6).
            const auto q = 4.0 * ph;
            const auto side = (int) q;
            const auto t = 2.0 * (q - std::floor (q));

            if (side == 0)      { x = t - 1.0; y = -1.0; }
            else if (side == 1) { x = 1.0; y = t - 1.0; }
            else if (side == 2) { x = 1.0 - t; y = 1.0; }
            else                { x = -1.0; y = 1.0 - t; }
            break;
        }

        case 3:
        {
            static constexpr double cx[] = { 0.0, 0.87, -0.87 };
            static constexpr double cy[] = { -1.0, 0.5, 0.5 };
            const auto s = 3.0 * ph;
            // The clamp keeps the index inside the tables when rounding makes ph exactly 1, as
            // cycles of -1e-20 do. In the ordinary case, ph 0.5 gives s 1.5, halfway from corner 1
            // to corner 2: (0, 0.5).
            const auto k = std::clamp ((int) s, 0, 2);
            const auto next = (k + 1) % 3;
            const auto t = s - std::floor (s);
            x = cx[k] + (cx[next] - cx[k]) * t;
            y = cy[k] + (cy[next] - cy[k]) * t;
            break;
        }

        case 4:
            x = std::sin (b);
            y = 0.0;
            break;

        case 5:
        {
            // The radius swings between 0.1 and 1 five times a cycle, which makes the five tips.
            const auto r = 0.45 * std::cos (5.0 * b) + 0.55;
            x = r * std::cos (b);
            y = r * std::sin (b);
            break;
        }

        case 6:
        {
            // A negative radius lands on the opposite side of the centre, which gives four petals.
            const auto r = std::cos (2.0 * b);
            x = r * std::cos (b);
            y = r * std::sin (b);
            break;
        }

        case 7:
        {
            const auto s = std::sin (b);
            x = s * s * s;
            // The negative divisor turns the heart upright, as y runs downwards: half a cycle
            // gives -17 / -17 = 1, the tip at the bottom.
            y = (13.0 * std::cos (b) - 5.0 * std::cos (2.0 * b) - 2.0 * std::cos (3.0 * b) - std::cos (4.0 * b))
                / -17.0;
            break;
        }

        case 8:
            // The radius grows from 0 to 1 over three turns, then the point jumps back to the
            // centre as the cycle wraps.
            x = ph * std::cos (3.0 * b);
            y = ph * std::sin (3.0 * b);
            break;

        default:
            x = std::cos (b);
            y = std::sin (b);
            break;
    }

    return { (float) x, (float) y };
}

juce::Point<float> fieldLensPoint (int index, int count) noexcept
{
    // A count below 2 becomes 1, so the division is never by zero.
    const auto m = count >= 2 ? count : 1;
    const auto a = index * twoPi<double> / m - pi<double> / 2.0;
    return { (float) (0.5 + 0.36 * std::cos (a)), (float) (0.5 + 0.36 * std::sin (a)) };
}

juce::Point<float> fieldPoint (juce::Point<float> base, int shape, float size, float turn, double beat,
                               double periodBeats) noexcept
{
    // Written as negated comparisons so that a NaN period or size also returns the base.
    if (! (periodBeats > 0.0) || ! (size > 0.0f))
        return base;

    const auto p = fieldShapePoint (shape, std::isfinite (beat) ? beat / periodBeats : 0.0);
    const auto r = 0.45 * std::min (size, 1.0f);
    const auto t = twoPi<double> * (std::isfinite (turn) ? turn : 0.0f);
    const auto x = base.x + r * (p.x * std::cos (t) - p.y * std::sin (t));
    const auto y = base.y + r * (p.x * std::sin (t) + p.y * std::cos (t));

    // A base that is not a number falls back to the centre rather than poisoning the lenses.
    const auto limit = [] (double v) { return std::isfinite (v) ? std::clamp (v, 0.03, 0.97) : 0.5; };
    return { (float) limit (x), (float) limit (y) };
}

void fieldLensWeights (juce::Point<float> point, int count, float depth, float* weights) noexcept
{
    const auto n = count < 0 ? 0 : std::min (count, maxFieldEntries);

    if (n == 0 || weights == nullptr)
        return;

    // The small floor keeps the division below from being by zero when all the weights underflow.
    float top = 1e-9f;

    for (int i = 0; i < n; ++i)
    {
        const auto d = point.getDistanceFrom (fieldLensPoint (i, n)) / 0.3f;
        // An entry under the point gets 1, one 0.3 away gets exp(-1), about 0.37.
        weights[i] = std::exp (-d * d);
        top = std::max (top, weights[i]);
    }

    const auto D = std::isfinite (depth) ? std::clamp (depth, 0.0f, 1.0f) : 0.0f;

    // Dividing by the largest weight lifts the nearest entry to 1 at any depth. With that entry at
    // 1, a raw 0.37 at depth 0.5 becomes 0.37 * 0.5 + 0.5, about 0.68.
    for (int i = 0; i < n; ++i)
        weights[i] = weights[i] / top * D + (1.0f - D);
}

double fieldRateBeats (int rateIndex) noexcept
{
    static constexpr double periods[] = { 0.0, 1.0, 2.0, 4.0, 8.0, 16.0, 32.0, 64.0 };
    // Indices past the table stay at 64 beats. A period of 0 makes fieldPoint return its base.
    return rateIndex < 0 ? 0.0 : periods[std::min (rateIndex, 7)];
}

int fieldRingEntries (float bloomAmount, const LensChain::Settings& settings,
                      std::array<int, maxFieldEntries>& entries) noexcept
{
    int count = 0;
    bool listed[LensChain::numLenses] {};

    if (bloomAmount > 0.0f)
        entries[(size_t) count++] = fieldBloomEntry;

    for (auto lens : settings.order)
    {
        // The range test comes first because it guards the listed[] lookup. A lens named twice in
        // the order gets one place, otherwise its amount would be weighted twice.
        if (lens >= LensChain::numLenses || listed[lens] || count >= maxFieldEntries)
            continue;

        listed[lens] = true;

        if (*lensAmount (settings, lens) > 0.0f)
            entries[(size_t) count++] = lens;
    }

    return count;
}

int applyFieldWeights (LensChain::Settings& settings, float& bloomAmount, juce::Point<float> point,
                       float depth) noexcept
{
    std::array<int, maxFieldEntries> entries {};
    // The ring is settled before any amount changes, and its count sets the spacing: one more
    // active effect moves the others to new places.
    const auto count = fieldRingEntries (bloomAmount, settings, entries);

    if (count == 0)
        return 0;

    std::array<float, maxFieldEntries> weights {};
    fieldLensWeights (point, count, depth, weights.data());

    for (int i = 0; i < count; ++i)
    {
        auto* amount = entries[(size_t) i] == fieldBloomEntry ? &bloomAmount
                                                              : lensAmount (settings, entries[(size_t) i]);
        *amount *= weights[(size_t) i];
    }

    return count;
}
} // namespace dravo
