/*
 * Turns a slice's stutter fractions into a list of segments. makePlanner first converts the
 * fractions into sample counts, then fill and roll append pieces to the planner's plan, which
 * works only if they are called in output order. rampStutterSegments builds the same planner a
 * second time to learn where the roll lies, and rewrites just the source positions of the finished
 * plan. Settings are sanitised on entry, so the arithmetic behind sees finite numbers.
 */
#include "loop/StutterPlan.h"

#include "base/FiniteValues.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace dravo
{
namespace
{
// Bounds both the search for a piece count and the size of the piece list.
constexpr int maxRollPieces = 4095;

StutterSettings sanitised (StutterSettings st) noexcept
{
    return { finiteOrZero (st.loop), finiteOrZero (st.pos), finiteOrZero (st.ramp) };
}

// Rounds a single-precision product to the nearest whole sample, limited to the int range.
int roundedProduct (float value) noexcept
{
    // The limit comes before the rounding because a larger value would not fit the int.
    return (int) std::lround (juce::jlimit (-2.0e9f, 2.0e9f, value));
}

// Output positions run from 0 to remain, while source positions run from posOff to length. A
// loopLen of 0 means no repeats.
struct Planner
{
    int length, unit, posOff, remain, loopLen, rampLen;
    StutterPlan plan;

    void add (int start, int count, int sourceStart)
    {
        if (count > 0)
            plan.push_back ({ start, count, sourceStart });
    }

    void fill (int a, int b)
    {
        if (loopLen > 0)
        {
            // The last repeat is cut at b: 0 .. 1000 with a loop of 300 gives 300, 300, 300 and
            // 100, each read from posOff.
            for (int x = a; x < b; x += loopLen)
                add (x, std::min (loopLen, b - x), posOff);
        }
        else if (a < b)
        {
            add (a, b - a, a + posOff);
        }
    }

    // Pieces growing (or shrinking) geometrically between one unit and the longest, all read
    // from the same point, scaled to cover a .. b exactly.
    void roll (int a, int b, bool rising, int from)
    {
        const auto d = b - a;
        if (d <= 0)
            return;

        // Without a loop the longest piece is a sixth of the roll. Keeping it at one unit or more
        // keeps ratio at 1 or above.
        const auto longest = std::max (loopLen >= 1 ? (double) loopLen : d / 6.0, (double) unit);
        const auto ratio = longest / unit;

        // The smallest count of pieces whose series reaches d (closed form, so the search stays
        // linear in the count).
        auto seriesSum = [&] (int c)
        {
            if (c == 1)
                return longest;
            // With unit 100, longest 400 and three pieces, q is 2 and the series 100 + 200 + 400
            // sums to 700. A q of exactly 1 would divide by zero in the closed form, hence the
            // separate case.
            const auto q = std::pow (ratio, 1.0 / (c - 1));
            return q == 1.0 ? c * (double) unit : unit * (std::pow (q, c) - 1.0) / (q - 1.0);
        };

        int count = 1;
        while (count < maxRollPieces && seriesSum (count) < d)
            ++count;

        std::vector<double> pieces ((size_t) count);
        if (count == 1)
            pieces[0] = longest;
        else
            for (int j = 0; j < count; ++j)
                pieces[(size_t) j] = unit * std::pow (ratio, (double) j / (count - 1));

        if (! rising)
            std::reverse (pieces.begin(), pieces.end());

        double total = 0.0;
        for (auto p : pieces)
            total += p;

        double running = 0.0;
        int previousEnd = a;

        for (auto p : pieces)
        {
            running += p;
            // Rounds the running sum, not the single piece, so rounding errors do not add up and
            // the last piece ends exactly at b.
            const auto end = a + (int) std::lround (running / total * d);

            // A piece that rounds to nothing is skipped; previousEnd stays put, so the next one
            // leaves no gap.
            if (end > previousEnd)
            {
                add (previousEnd, end - previousEnd, from);
                previousEnd = end;
            }
        }
    }
};

Planner makePlanner (int length, StutterSettings st, double rate)
{
    Planner p;
    p.length = length;
    p.unit = stutterUnit (rate);
    p.posOff = stutterPosOffset (length, st, rate);
    p.remain = length - p.posOff;
    p.loopLen = 0;

    if (st.loop > 0.0f)
    {
        const auto q = roundedProduct ((float) length * st.loop);
        p.loopLen = q < p.unit ? p.unit : std::min (q, length);
    }

    if (p.loopLen >= p.remain)
        p.loopLen = 0;   // a loop as long as the rest is no loop

    // The ramp is a share of what POS leaves over: length 10000, pos 0.2 and ramp -0.5 give remain
    // 8000 and rampLen 4000.
    p.rampLen = std::min (roundedProduct (std::abs (juce::jlimit (-1.0f, 1.0f, st.ramp)) * (float) p.remain), p.remain);
    return p;
}

bool stutters (int length, StutterSettings st, double rate) noexcept
{
    return length >= 4 * stutterUnit (rate) && st.isActive();
}
} // namespace

int stutterUnit (double rate) noexcept
{
    // A rate that is not finite gives 0 here and so a unit of 1. At 44100 Hz the unit is 529
    // samples.
    const auto samples = std::isfinite (rate) ? std::lround (juce::jlimit (0.0, 1.0e7, 0.012 * rate)) : 0L;
    return std::max (1, (int) samples);
}

int stutterPosOffset (int length, StutterSettings st, double rate) noexcept
{
    st = sanitised (st);

    if (! stutters (length, st, rate))
        return 0;

    const auto offset = roundedProduct ((float) length * juce::jlimit (0.0f, 1.0f, st.pos));
    // Even a pos of 1 leaves one unit to play.
    return std::min (offset, length - stutterUnit (rate));
}

StutterPlan stutterSegments (int length, StutterSettings st, double rate)
{
    st = sanitised (st);

    if (! stutters (length, st, rate))
        return { { 0, std::max (0, length), 0 } };

    auto p = makePlanner (length, st, rate);

    if (p.rampLen == 0)
    {
        p.fill (0, p.remain);
    }
    else if (st.ramp > 0.0f)
    {
        // Short, fast repeats at the start that slow down into normal playing.
        p.roll (0, p.rampLen, true, p.posOff);
        p.fill (p.rampLen, p.remain);
    }
    else
    {
        // Normal playing that ends in repeats speeding up to one unit.
        const auto rollStart = p.remain - p.rampLen;
        p.fill (0, rollStart);

        auto from = p.posOff;
        if (p.loopLen == 0)
        {
            // Without a loop the roll repeats the audio from where normal playing stopped, length
            // - rampLen. Only a roll shorter than one unit starts earlier, one unit before the
            // slice's end.
            const auto top = std::min (rollStart + p.posOff, length - 1);
            if (top >= p.posOff)
            {
                const auto back = (int) std::ceil (std::max (p.rampLen / 6.0, (double) p.unit));
                from = std::min (std::max (p.posOff, length - back), top);
            }
        }

        p.roll (rollStart, p.remain, false, from);
    }

    return std::move (p.plan);
}

StutterPlan rampStutterSegments (int length, StutterSettings st, double rate)
{
    st = sanitised (st);

    if (st.ramp == 0.0f)
        return {};

    // A slice too short to stutter gets posOff 0 and a single segment at 0, which the loop below
    // leaves reading from 0.
    const auto p = makePlanner (length, st, rate);
    auto plan = stutterSegments (length, st, rate);

    for (auto& segment : plan)
    {
        // Comparing starts is enough, because fill and roll meet exactly at this border and no
        // segment crosses it.
        const bool inRoll = st.ramp > 0.0f ? segment.start < p.rampLen
                                           : segment.start >= p.remain - p.rampLen;
        // The rendered slice has already lost its first posOff samples, so a roll's source moves
        // back by that much.
        segment.sourceStart = inRoll ? std::max (0, segment.sourceStart - p.posOff) : segment.start;
    }

    return plan;
}

int planLength (const StutterPlan& plan) noexcept
{
    return plan.empty() ? 0 : plan.back().start + plan.back().length;
}
} // namespace dravo
