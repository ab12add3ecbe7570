/*
 * Builds the loop to be played from a source loop and its settings. The source passes through a
 * fixed order of steps: crop, bands, start and end flags, slicing, play order, per-slice edits,
 * then one render of the finished plan. Fewer than two slices take a shorter path that treats the
 * loop as a single slice. Ramp rolls and field points are attached after the render, because they
 * are indexed by the played slots in the result's slice table. With nothing to change, the source
 * itself comes back uncopied.
 */
#include "loop/Arranger.h"

#include "base/NumberLists.h"
#include "loop/LoopRanges.h"
#include "loop/SliceTexts.h"
#include "loop/StutterPlan.h"

#include <algorithm>
#include <cmath>

namespace dravo
{
namespace
{
/** The arrangement's direction index as its choice. */
constexpr Direction directionOf (std::int32_t index) noexcept { return static_cast<Direction> (index); }
} // namespace

Arranger::Arranger (BandsStep bands, LoopAnalyser analyser)
    : bandsStep (std::move (bands)), renderer (std::move (analyser))
{
}

// Falls back to 0, 1, 2 and so on unless the text holds every index below k exactly once, so the
// result can index k slices directly. For k = 3, "2,0,1" is used as it stands, while "0,0,1" fails
// at the second sorted entry and gives 0, 1, 2.
std::vector<std::int32_t> Arranger::baseOrder (const juce::String& orderText, int k)
{
    std::vector<std::int32_t> order;

    for (const auto& token : juce::StringArray::fromTokens (orderText, ",", {}))
        if (token.trim().isNotEmpty())
            order.push_back (token.trim().getIntValue());

    auto sorted = order;
    std::sort (sorted.begin(), sorted.end());
    bool permutation = (int) sorted.size() == k;

    for (int i = 0; permutation && i < k; ++i)
        permutation = sorted[(size_t) i] == i;

    if (permutation)
        return order;

    order.resize ((size_t) std::max (0, k));
    for (int i = 0; i < k; ++i)
        order[(size_t) i] = i;
    return order;
}

std::vector<std::int32_t> Arranger::playOrder (const std::vector<std::int32_t>& kept, int direction, int seed)
{
    const auto m = (int) kept.size();

    if (directionOf (direction) == Direction::bounce)
    {
        // There and back without repeating either end.
        auto order = kept;
        // Kept slices 0, 1, 2, 3 become 0, 1, 2, 3, 2, 1; one or two slices stay as they are.
        for (int i = m - 2; i >= 1 && m > 2; --i)
            order.push_back (kept[(size_t) i]);
        return order;
    }

    if (directionOf (direction) == Direction::random && m > 0)
    {
        // Seeded, so the same settings draw the same order on a rebuild.
        juce::Random random ((juce::int64) seed);
        std::vector<std::int32_t> order;
        order.reserve ((size_t) (4 * m));
        int previous = -1;

        for (int draw = 0; draw < 4 * m; ++draw)
        {
            // A repeat moves on by 1 to m - 1 places, which cannot land on itself: with m = 4 and
            // r = 2 it becomes 3, 0 or 1.
            auto r = random.nextInt (m);

            // Compared with the slice appended last, so no slice ever plays twice in a row.
            if (m > 1 && r == previous)
                r = (r + 1 + random.nextInt (m - 1)) % m;

            order.push_back (kept[(size_t) r]);
            previous = r;
        }

        return order;
    }

    return kept;   // Forward, Reverse and Stop play the kept slices in order
}

Loop::Ptr Arranger::build (Loop::Ptr source, const ArrangeSettings& s)
{
    if (source == nullptr)
        return nullptr;

    auto result = arrange (source, s);

    // A loop made here records what it was cut from; the source itself, played as it is, is
    // its own cut.
    if (result != nullptr && result != source)
    {
        result->cutSourceSerial = source->getSerial();
        result->cutStart = std::isfinite (s.cropStart) ? s.cropStart : 0.0;
        result->cutEnd = std::isfinite (s.cropEnd) ? s.cropEnd : 1.0;
    }

    return result;
}

Loop::Ptr Arranger::arrange (Loop::Ptr source, const ArrangeSettings& s)
{
    // Without a crop this is the same object as the source, and the comparison passed to
    // buildUnsliced() relies on that to protect the source from changes.
    auto loop = (s.cropStart > 0.0 || s.cropEnd < 1.0) ? croppedLoop (*source, s.cropStart, s.cropEnd) : source;

    // A null result from the step keeps the loop as it is.
    if (s.bandsMode >= 0 && loop->getNumSamples() >= 2 && bandsStep)
        if (auto mixed = bandsStep (*source, loop, s))
            loop = mixed;

    const auto n = (juce::int64) loop->getNumSamples();
    if (n < 1)
        return loop;

    const auto flagStart = std::isfinite (s.flagStart) ? s.flagStart : 0.0;
    const auto flagEnd = std::isfinite (s.flagEnd) ? s.flagEnd : 1.0;
    const bool flagsOn = flagStart > 0.0 || flagEnd < 1.0;
    // Limiting the fraction first keeps the rounding in range. The flags then span at least one
    // sample: with n = 1000, a start flag of 1.0 gives a = 999 and b = 1000.
    const auto a = juce::jlimit ((juce::int64) 0, n - 1, (juce::int64) std::llrint (juce::jlimit (-1.0, 2.0, flagStart) * (double) n));
    const auto b = juce::jlimit (a + 1, n, (juce::int64) std::llrint (juce::jlimit (-1.0, 2.0, flagEnd) * (double) n));

    // Slice starts in samples of the (cropped) loop.
    std::vector<std::int32_t> starts;

    if (s.sliceCode == slicedByHand)
    {
        starts.push_back (0);
        for (auto cut : s.handCuts)
        {
            if (! std::isfinite (cut))
                continue;
            const auto at = (juce::int64) std::llrint (juce::jlimit (-1.0, 2.0, cut) * (double) n);
            // Starts must rise strictly, so duplicates and cuts out of order are dropped: with n =
            // 1000, cuts 0.5, 0.3 and 0.7 give starts 0, 500 and 700.
            if (at > starts.back() && at < n && (int) starts.size() < maxSourceSlices)
                starts.push_back ((std::int32_t) at);
        }
    }
    else if (s.sliceCode == slicedAtHits)
    {
        starts = sliceStartSamples (*loop, 0);
    }
    else if (s.sliceCode > 0)
    {
        starts = sliceStartSamples (*loop, std::min (s.sliceCode, maxSourceSlices));
    }

    const auto k = (int) starts.size();

    if (k < 2)
        return buildUnsliced (loop, s, flagsOn, a, b, loop == source);

    ArrangementPlan plan;
    plan.slices.resize ((size_t) k);

    for (int i = 0; i < k; ++i)
    {
        // A slice outside the flags keeps its place with length 0, so marks, pitches and the other
        // lists still line up by source index. With flags at 250 and 750, a slice from 200 to 400
        // becomes 250 to 400.
        const auto start = std::max ((juce::int64) starts[(size_t) i], a);
        const auto end = std::min (i < k - 1 ? (juce::int64) starts[(size_t) i + 1] : n, b);
        plan.slices[(size_t) i] = { (std::int32_t) start, (std::int32_t) std::max ((juce::int64) 0, end - start) };
    }

    std::vector<std::int32_t> kept;
    for (auto i : baseOrder (s.order, k))
        if (plan.slices[(size_t) i].length > 0)
            kept.push_back (i);

    if (kept.empty())
        return loop;

    plan.order = playOrder (kept, s.direction, s.seed);

    plan.marks.resize ((size_t) k, 0);
    for (int i = 0; i < k && i < s.marks.length(); ++i)
    {
        const auto c = s.marks[i];
        plan.marks[(size_t) i] = (c == 'm' || c == 'x') ? 2 : (c == 'r' ? 1 : 0);
    }

    // Reverse plays every unmuted slice backwards in its place; a reversed one then plays forwards.
    if (directionOf (s.direction) == Direction::reverse)
        for (auto& mark : plan.marks)
            if (mark != 2)
                mark = mark == 1 ? 0 : 1;

    // When set, the render leaves the ramp out and the rolls are stored on the result instead;
    // doing both would apply the ramp twice.
    const bool post = s.stutterPost != 0;
    plan.stutters.resize ((size_t) k);
    for (int i = 0; i < k; ++i)
    {
        auto st = s.sliceStutter (i);
        if (post)
            st.ramp = 0.0f;   // the output stage replays the roll
        plan.stutters[(size_t) i] = st;
    }

    plan.pitches = parseFloats (s.pitch);
    plan.levels = parseFloats (s.level);

    auto result = renderer.render (*loop, plan);
    const auto arrangedCount = result->slices.sources.size();

    if (post)
    {
        result->postRolls.assign (arrangedCount, {});
        bool any = false;

        // Rolls go by played slot, so a slice played twice gets two entries. The settings are read
        // afresh because the plan's copies have lost their ramp.
        for (size_t j = 0; j < arrangedCount; ++j)
        {
            const auto i = result->slices.sources[j];
            const auto st = s.sliceStutter (i);

            if (st.ramp != 0.0f)
            {
                result->postRolls[j] = rampStutterSegments (plan.slices[(size_t) i].length, st, result->rate);
                any = true;
            }
        }

        if (! any)
            result->postRolls.clear();
    }

    {
        const auto xs = readSliceList (s.lists[SliceList::fieldX]);
        const auto ys = readSliceList (s.lists[SliceList::fieldY]);
        result->fieldPoints.assign (arrangedCount, FieldPoint {});
        bool any = false;

        for (size_t j = 0; j < arrangedCount; ++j)
        {
            const auto i = (size_t) result->slices.sources[j];

            // Both coordinates must be above 0 to count; 25 and 50 become 0.25 and 0.5. Otherwise
            // the slot keeps the default point.
            if (i < xs.size() && i < ys.size() && xs[i] > 0.0 && ys[i] > 0.0)
            {
                result->fieldPoints[j] = { (float) (xs[i] / 100.0), (float) (ys[i] / 100.0) };
                any = true;
            }
        }

        if (! any)
            result->fieldPoints.clear();
    }

    // These are the slice starts before the flags narrowed them, without the first: starts 0, 250
    // and 500 of 1000 samples give 0.25 and 0.5.
    for (int i = 1; i < k; ++i)
        result->slices.startFractions.push_back ((double) starts[(size_t) i] / (double) n);

    return result;
}

// The whole loop counts as slice 0, so that slice's stutter overrides still apply. Only reversal
// or an active stutter needs a render; otherwise the loop passes through, cropped if the flags are
// on.
Loop::Ptr Arranger::buildUnsliced (Loop::Ptr loop, const ArrangeSettings& s, bool flagsOn, juce::int64 a, juce::int64 b,
                                   bool loopIsShared)
{
    const auto n = (double) loop->getNumSamples();
    auto played = flagsOn ? croppedLoop (*loop, (double) a / n, (double) b / n) : loop;

    auto st = s.sliceStutter (0);
    float postRamp = 0.0f;

    if (s.stutterPost != 0)
    {
        postRamp = st.ramp;
        st.ramp = 0.0f;
    }

    auto result = played;

    if (directionOf (s.direction) == Direction::reverse || st.isActive())
    {
        ArrangementPlan plan;
        plan.slices = { { 0, (std::int32_t) played->getNumSamples() } };
        plan.order = { 0 };
        plan.marks = { (std::uint8_t) (directionOf (s.direction) == Direction::reverse ? 1 : 0) };
        plan.stutters = { st };

        result = renderer.render (*played, plan);
        // The renderer lists its one slot in the table, which is cleared because this loop counts
        // as not sliced.
        result->slices = {};
    }

    if (postRamp != 0.0f)
    {
        // A loop shared with the source is never changed; a fresh one can take the rolls as it is.
        if (result == played && ! flagsOn && loopIsShared)
            result = copyWithAudio (*played, juce::AudioBuffer<float> (played->audio));

        // The ramp was taken out of st before the render, so it is put back here to lay out the
        // rolls.
        auto rollSettings = st;
        rollSettings.ramp = postRamp;
        result->postRolls = { rampStutterSegments (played->getNumSamples(), rollSettings, result->rate) };
    }

    return result;
}
} // namespace dravo
