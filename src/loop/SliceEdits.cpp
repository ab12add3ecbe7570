/*
 * Keeps the edits made to a loop's slices as texts, lists and fractions, and turns the slice
 * choice into boundaries. An edit typically computes its result, writes it inside a short lock
 * scope, and asks for an arrangement once that scope has closed, so the callback can read the new
 * state back. Cutting and joining work on what getSliceStarts returns, splice the per-slice texts
 * to match, and end in setHandCuts. timerStep reconciles the edits with the current choices
 * through applySlicesChoice, which compares them with lastSliceCode and lastDirection. A path that
 * brings its own edits must therefore set those two, or keepRestored, before the next timer step,
 * or its edits are wiped.
 */
#include "loop/SliceEdits.h"

#include "base/NumberLists.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace dravo
{
namespace
{
// Guards the setters that grow a text or list up to the slice index. A negative index would become
// huge in the cast to size_t, and a very large one would pad the text without limit.
bool isUsableSlice (int slice) noexcept
{
    return slice >= 0 && slice < maxSourceSlices;
}

/** Entry slice of a list set to value, the list first grown with zeros. */
juce::String withEntry (const juce::String& text, int slice, double value, int decimals)
{
    // Only a list that is too short is resized, so entries behind the slice stay. With two entries
    // and slice 4, the list grows to five and entries 2 and 3 become 0, the neutral value.
    auto values = readSliceList (text);
    if (values.size() < (size_t) slice + 1)
        values.resize ((size_t) slice + 1, 0.0);

    values[(size_t) slice] = value;
    return writeSliceList (values, decimals);
}

// Marks hold one character per slice, with '.' for none. Setting 'm' on slice 3 of "r" first pads
// to "r..." and then gives "r..m".
juce::String withMark (const juce::String& marks, int slice, juce::juce_wchar mark)
{
    auto padded = marks;
    while (padded.length() < slice + 1)
        padded << ".";

    return padded.substring (0, slice) + juce::String::charToString (mark) + padded.substring (slice + 1);
}

/** A 0..1 control value as a list entry. The product is taken in single precision so
    that 0.4f gives 40 and not 40.0000006, which would be written "40.0". */
double timesHundred (float value, float low, float high)
{
    // A value that is not finite counts as 0 and is then limited, so it ends at low when low is
    // above 0: a field coordinate becomes 3, not 0.
    return (double) juce::jlimit (low, high, 100.0f * (std::isfinite (value) ? value : 0.0f));
}

double clampedFraction (double value, double low, double high)
{
    // The value is made finite before the limit, because NaN fails both comparisons in jlimit and
    // would come out unchanged.
    return juce::jlimit (low, high, finiteOrZero (value));
}

/** A slice's field point from its list entries (percent): none, (-1, -1), unless both are above
    0; else kept within the field, so hostile saved lists are never drawn or hit outside it. */
juce::Point<float> fieldPointFrom (double x, double y)
{
    if (! (x > 0.0 && y > 0.0))
        return { -1.0f, -1.0f };

    return { (float) juce::jlimit (0.03, 0.97, x / 100.0), (float) juce::jlimit (0.03, 0.97, y / 100.0) };
}
} // namespace

SliceEdits::SliceEdits (ParameterSetter setParameterFunction)
    : parameterSetter (std::move (setParameterFunction))
{
}

void SliceEdits::requestArrangement()
{
    // An empty std::function throws when called, so an owner that sets no callback is allowed. The
    // same goes for the parameter setter below.
    if (onArrangementRequested)
        onArrangementRequested();
}

void SliceEdits::setParameter (const juce::String& id, float value)
{
    if (parameterSetter)
        parameterSetter (id, value);
}

// The caller holds the lock. Cuts, crop, flags and the scramble amount are left alone, so a caller
// that also wants the amount back at 0 stores that itself.
void SliceEdits::clearPerSliceEditsLocked()
{
    marks.clear();
    order.clear();
    pitch.clear();
    level.clear();
    lists.clear();
}

// The caller holds the lock, since both crop ends must belong together. A 4 s loop cropped to
// 0.25..0.75 gives 2 s.
double SliceEdits::croppedSecondsLocked (const SliceContext& context) const
{
    // Cuts are fractions of the cropped loop, so their minimum gap is measured there.
    return finiteOrZero (context.loopSeconds) * (cropEnd - cropStart);
}

// The pointers lead into the guarded members, so they may be used only while the lock is held. A
// new per-slice list has to be added here, or its entries would stay at their old indices when a
// slice is cut or joined. Marks are spliced separately because they are characters, not numbers.
std::array<juce::String*, 8> SliceEdits::allListsLocked()
{
    return { &pitch, &level,
             &lists[SliceList::chopOff], &lists[SliceList::loop], &lists[SliceList::pos],
             &lists[SliceList::ramp], &lists[SliceList::fieldX], &lists[SliceList::fieldY] };
}

int SliceEdits::drawRandomSeed()
{
    // One generator per thread: the framework's shared one is not safe across threads.
    thread_local juce::Random generator;
    // Stepping the generator first brings its state down to 48 bits. Shifting that right by 18
    // leaves 30 bits, so with the 1 added the seed lies in 1..2^30 and fits a positive int.
    generator.nextInt();
    return (int) (((juce::uint64) generator.getSeed() >> 18) + 1);
}

//==============================================================================
SliceEdits::Stored SliceEdits::getStored() const
{
    // The lock covers the texts, lists and fractions, so they come from one moment. The atomics
    // are read after it is released.
    Stored stored;
    {
        const juce::ScopedLock sl (lock);
        stored.marks = marks;
        stored.order = order;
        stored.pitch = pitch;
        stored.level = level;
        stored.lists = lists;
        stored.handCuts = handCuts;
        stored.cropStart = cropStart;
        stored.cropEnd = cropEnd;
        stored.flagStart = flagStart;
        stored.flagEnd = flagEnd;
    }

    stored.randomSeed = randomSeed.load();
    stored.bandsSeed = bandsSeed.load();
    stored.scramble = scramble.load();
    return stored;
}

SliceEdits::Stored SliceEdits::safeStored (Stored stored)
{
    auto& s = stored;

    s.cropStart = clampedFraction (s.cropStart, 0.0, 1.0);
    // The lower limit is the start already cleaned above, so the order of these lines matters. An
    // end that is not finite opens to 1, and a crop narrower than 0.01, such as 0.5..0.505,
    // becomes the whole loop.
    s.cropEnd = std::isfinite (s.cropEnd) ? juce::jlimit (s.cropStart, 1.0, s.cropEnd) : 1.0;
    if (s.cropEnd - s.cropStart < 0.01)
        std::tie (s.cropStart, s.cropEnd) = std::make_pair (0.0, 1.0);

    // The start stops at 0.995 so that start + 0.005 never passes 1, which would hand jlimit a
    // lower limit above its upper one.
    s.flagStart = clampedFraction (s.flagStart, 0.0, 0.995);
    s.flagEnd = std::isfinite (s.flagEnd) ? juce::jlimit (s.flagStart + 0.005, 1.0, s.flagEnd) : 1.0;

    std::vector<double> cuts;
    // A cut at exactly 0 or 1 would bound an empty slice and is dropped. Past maxHandCuts the
    // remaining cuts are ignored, and those kept stay in the order they came.
    for (auto cut : s.handCuts)
        if (std::isfinite (cut) && cut > 0.0 && cut < 1.0 && (int) cuts.size() < maxHandCuts)
            cuts.push_back (cut);
    s.handCuts = std::move (cuts);

    s.marks = safeMarks (s.marks);
    s.order = safeOrder (s.order);
    s.pitch = safeSliceList (s.pitch, slicePitchRange);
    s.level = safeSliceList (s.level, sliceLevelRange);

    for (int i = 0; i < StutterLists::numLists; ++i)
        s.lists.texts[(size_t) i] = safeSliceList (s.lists.texts[(size_t) i], sliceListRange ((SliceList) i));

    s.randomSeed = s.randomSeed < 2 ? 1 : s.randomSeed;
    s.bandsSeed = s.bandsSeed < 2 ? 1 : s.bandsSeed;
    s.scramble = (float) clampedFraction (s.scramble, 0.0, 1.0);
    return stored;
}

// Asks for no arrangement; the next timerStep does. The flag is stored last, after the record is
// in place, and makes that step note the current choices instead of taking them for a change that
// clears the edits.
void SliceEdits::restoreStored (const Stored& stored)
{
    {
        const juce::ScopedLock sl (lock);
        marks = stored.marks;
        order = stored.order;
        pitch = stored.pitch;
        level = stored.level;
        lists = stored.lists;
        handCuts = stored.handCuts;
        cropStart = stored.cropStart;
        cropEnd = stored.cropEnd;
        flagStart = stored.flagStart;
        flagEnd = stored.flagEnd;
    }

    randomSeed.store (stored.randomSeed);
    bandsSeed.store (stored.bandsSeed);
    scramble.store (stored.scramble);
    keepRestored.store (true);
}

void SliceEdits::resetForNewLoop (double wholeBarsEnd)
{
    {
        const juce::ScopedLock sl (lock);
        clearPerSliceEditsLocked();
        handCuts.clear();
        flagStart = 0.0;
        flagEnd = 1.0;
        cropStart = 0.0;
        // At least 0.01 of the loop stays in the crop, even when the given end is 0 or negative;
        // an end that is not finite keeps the whole loop.
        cropEnd = std::isfinite (wholeBarsEnd) ? juce::jlimit (0.01, 1.0, wholeBarsEnd) : 1.0;
    }

    slicesReset.store (true);
}

void SliceEdits::timerStep (SliceContext context)
{
    // The flag is taken first, so it is used up even when the choice is not "By hand" and cannot
    // trigger a fallback later. By hand cannot stay because resetForNewLoop has emptied the cuts.
    if (takeSlicesReset() && context.slices == Slices::byHand)
    {
        setParameter ("slices", choiceValue (Slices::eight));
        // The context is this call's own copy. Without this line applySlicesChoice would still see
        // "By hand", record that code, and take the change to eight for a new one at the next
        // step.
        context.slices = Slices::eight;
    }

    applySlicesChoice (context);
    requestArrangement();
}

//==============================================================================
void SliceEdits::setCrop (double start, double end, bool resetEdits, const SliceContext& context)
{
    auto s = clampedFraction (start, 0.0, 1.0);
    const auto e0 = finiteOrZero (end);
    // An end before the start collapses onto it, and the width test below then opens the crop to
    // the whole loop. Start 0.6 with end 0.2 gives 0.6..0.6 and so 0..1.
    auto e = e0 < s ? s : juce::jmin (e0, 1.0);

    if (e - s < 0.01)
        std::tie (s, e) = std::make_pair (0.0, 1.0);

    {
        const juce::ScopedLock sl (lock);

        // An unchanged crop returns before the reset, so resetCrop on an uncropped loop keeps the
        // edits.
        if (s == cropStart && e == cropEnd)
            return;

        cropStart = s;
        cropEnd = e;

        // Without a reset the timer's next request picks the change up.
        if (! resetEdits)
            return;

        // Flags and cuts are fractions of the cropped loop, so the old ones would point at other
        // places in the new crop.
        flagStart = 0.0;
        flagEnd = 1.0;
        clearPerSliceEditsLocked();
        handCuts.clear();
    }

    scramble.store (0.0f);

    // With the cuts gone "By hand" would leave one undivided slice, so the choice goes to eight.
    // This happens after the lock scope has closed, as the setter may call back into this object.
    if (context.slices == Slices::byHand)
        setParameter ("slices", choiceValue (Slices::eight));

    requestArrangement();
}

void SliceEdits::resetCrop (const SliceContext& context)
{
    setCrop (0.0, 1.0, true, context);
}

void SliceEdits::cropToFlags (const SliceContext& context)
{
    // The flags are converted from fractions of the crop to fractions of the source loop. Crop
    // 0.2..0.6 with flags 0.25..0.75 gives 0.3..0.5. The four values are copied in one lock scope
    // so they match, and the lock is released before setCrop sends its requests.
    double cs, ce, fs, fe;
    {
        const juce::ScopedLock sl (lock);
        cs = cropStart;
        ce = cropEnd;
        fs = flagStart;
        fe = flagEnd;
    }

    setCrop (cs + fs * (ce - cs), cs + fe * (ce - cs), true, context);
}

std::pair<double, double> SliceEdits::getCrop() const
{
    const juce::ScopedLock sl (lock);
    return { cropStart, cropEnd };
}

std::pair<double, double> SliceEdits::getFlags() const
{
    const juce::ScopedLock sl (lock);
    return { flagStart, flagEnd };
}

bool SliceEdits::isCropActive() const
{
    const juce::ScopedLock sl (lock);
    return cropStart > 0.0 || cropEnd < 1.0;
}

bool SliceEdits::areFlagsActive() const
{
    const juce::ScopedLock sl (lock);
    return flagStart > 0.0 || flagEnd < 1.0;
}

void SliceEdits::setFlags (double start, double end)
{
    const auto s = clampedFraction (start, 0.0, 0.995);
    const auto e0 = finiteOrZero (end);
    // At least 0.005 stays between the flags, and the start wins: 0.4 with an end of 0.2 gives
    // 0.4..0.405.
    const auto e = e0 < s + 0.005 ? s + 0.005 : juce::jmin (e0, 1.0);

    {
        const juce::ScopedLock sl (lock);

        if (s == flagStart && e == flagEnd)
            return;

        flagStart = s;
        flagEnd = e;
    }

    requestArrangement();
}

//==============================================================================
void SliceEdits::applySlicesChoice (const SliceContext& context)
{
    const auto code = sliceCountFor (context.slices);
    const auto direction = (int) context.direction;

    // Right after a restore only the current choices are recorded, so restored edits stay.
    if (! keepRestored.exchange (false))
    {
        // Per-slice entries are tied to slice indices, and another count gives those indices other
        // stretches of the loop. The hand cuts survive, so going back to "By hand" finds them
        // again.
        if (code != lastSliceCode.load())
        {
            {
                const juce::ScopedLock sl (lock);
                clearPerSliceEditsLocked();
            }

            scramble.store (0.0f);
        }

        // The seed is drawn only on entering Random. While the direction stays there, repeated
        // timer steps keep the seed, so the pattern does not change by itself.
        if (context.direction == Direction::random && direction != lastDirection.load())
            randomSeed.store (drawRandomSeed());
    }

    lastDirection.store (direction);
    lastSliceCode.store (code);
}

// The result holds one entry fewer than there are slices, so slice i above 0 starts at entry i -
// 1. The methods that cut, join, move and count slices rely on this.
std::vector<double> SliceEdits::getSliceStarts (const SliceContext& context) const
{
    if (! context.loopLoaded)
        return {};

    const auto code = sliceCountFor (context.slices);
    std::vector<double> starts;

    if (code == slicedByHand)
    {
        starts = getHandCuts();
    }
    else if (code == slicedAtHits)
    {
        // Boundaries of the arranged loop come first. The source's own hit starts are fractions of
        // the whole loop and agree with the cropped one only when there is no crop; with a crop
        // and no sliced arrangement the result stays empty.
        if (context.arrangedSliced)
            starts = context.arrangedStartFractions;
        else if (! isCropActive() && context.sourceHitStarts)
            starts = context.sourceHitStarts();
    }
    else if (code > 0)
    {
        // Even slices leave out the leading 0: a count of 4 gives 0.25, 0.5 and 0.75.
        for (int i = 1; i < code; ++i)
            starts.push_back ((double) i / code);
    }

    if ((int) starts.size() > maxHandCuts)
        starts.resize ((size_t) maxHandCuts);

    return starts;
}

bool SliceEdits::canCutByHand (const SliceContext& context) const
{
    if (! context.loopLoaded)
        return false;

    // An unsliced loop may be cut whatever its direction or order, because cutSliceAt resets both
    // when there were no boundaries before.
    if (sliceCountFor (context.slices) == notSliced)
        return true;

    return (context.direction == Direction::forward || context.direction == Direction::stop)
        && getSliceOrderText().isEmpty();
}

void SliceEdits::cutSliceAt (double x, const SliceContext& context)
{
    if (! std::isfinite (x) || ! canCutByHand (context))
        return;

    const auto old = getSliceStarts (context);
    auto withCut = old;
    withCut.push_back (x);
    auto cuts = normaliseCuts (std::move (withCut), context);

    // normaliseCuts drops cuts that lie too close together or to an end. If the count did not grow
    // by exactly one, the new cut found no room, and nothing may change, or the settings would be
    // spliced for a slice that does not exist.
    if (cuts.size() != old.size() + 1)
        return;

    // The number of starts at or before x is the index of the slice being split. With starts 0.25,
    // 0.5 and 0.75, x = 0.6 gives slice 2.
    const auto slice = (int) std::count_if (old.begin(), old.end(), [x] (double s) { return s <= x; });

    if (old.empty())
    {
        setParameter ("direction", choiceValue (Direction::forward));
        setSliceOrder ({});
    }

    {
        // Both halves of the split slice carry its settings.
        const juce::ScopedLock sl (lock);

        // The two substrings overlap by one character, which doubles the mark: "rmx." split at
        // slice 2 becomes "rmxx.". A text that ends before the slice holds nothing to shift.
        if (slice < marks.length())
            marks = marks.substring (0, slice + 1) + marks.substring (slice);

        for (auto* list : allListsLocked())
        {
            auto values = readSliceList (*list);
            if ((size_t) slice < values.size())
            {
                values.insert (values.begin() + slice + 1, values[(size_t) slice]);
                *list = writeSliceList (values, 1);
            }
        }
    }

    // Comes after the splicing, so the arrangement it asks for finds settings that already match
    // the new cuts.
    setHandCuts (std::move (cuts), context);
}

void SliceEdits::joinSliceWithPrevious (int slice, const SliceContext& context)
{
    if (! canCutByHand (context) || slice <= 0)
        return;

    auto starts = getSliceStarts (context);
    if ((size_t) slice > starts.size())
        return;

    // Slice i begins at entry i - 1, so removing that entry merges it into its predecessor. Slice
    // 0 has no predecessor and was refused above.
    starts.erase (starts.begin() + (slice - 1));

    {
        // The previous slice absorbs this one and keeps its own settings.
        const juce::ScopedLock sl (lock);

        // Drops this slice's own character, so later marks move down one: joining slice 2 of
        // "rmx." leaves "rm.".
        if (slice < marks.length())
            marks = marks.substring (0, slice) + marks.substring (slice + 1);

        for (auto* list : allListsLocked())
        {
            auto values = readSliceList (*list);
            if ((size_t) slice < values.size())
            {
                values.erase (values.begin() + slice);
                *list = writeSliceList (values, 1);
            }
        }
    }

    setHandCuts (std::move (starts), context);
}

void SliceEdits::moveCut (int slice, double x, const SliceContext& context)
{
    if (! context.loopLoaded || slice <= 0 || ! std::isfinite (x))
        return;

    auto starts = getSliceStarts (context);
    if ((size_t) slice > starts.size())
        return;

    double seconds;
    {
        const juce::ScopedLock sl (lock);
        seconds = croppedSecondsLocked (context);
    }

    // The margin is 20 ms as a fraction of the cropped loop, but at least 1e-4; the inner limit
    // avoids a division by zero. In a 2 s loop it is 0.01, so dragging the middle one of 0.25, 0.5
    // and 0.75 to 0.9 stops at 0.74.
    const auto margin = juce::jmax (0.02 / juce::jmax (seconds, 0.001), 1e-4);
    const auto lo = (slice >= 2 ? starts[(size_t) slice - 2] : 0.0) + margin;
    const auto hi = ((size_t) slice < starts.size() ? starts[(size_t) slice] : 1.0) - margin;

    // Neighbours less than two margins apart leave no valid position, and jlimit needs its limits
    // in order.
    if (lo > hi)
        return;

    starts[(size_t) slice - 1] = juce::jlimit (lo, hi, x);
    setHandCuts (normaliseCuts (std::move (starts), context), context);
}

void SliceEdits::setHandCuts (std::vector<double> cuts, const SliceContext& context)
{
    {
        // The cuts are stored before "slices" is switched, so whatever reacts to the switch
        // already finds them.
        const juce::ScopedLock sl (lock);
        handCuts = std::move (cuts);
    }

    if (sliceCountFor (context.slices) != slicedByHand)
    {
        // The switch to "By hand" must not wipe the edits that came with the cuts.
        lastSliceCode.store (slicedByHand);
        setParameter ("slices", choiceValue (Slices::byHand));
    }

    requestArrangement();
}

void SliceEdits::restoreHandCuts (std::vector<double> cuts, const SliceContext& context)
{
    // Cleaned before the lock scope below, which then only has to move the finished list in.
    auto cleaned = normaliseCuts (std::move (cuts), context);

    {
        const juce::ScopedLock sl (lock);
        handCuts = std::move (cleaned);
    }

    requestArrangement();
}

std::vector<double> SliceEdits::normaliseCuts (std::vector<double> cuts, const SliceContext& context) const
{
    double seconds;
    {
        const juce::ScopedLock sl (lock);
        seconds = croppedSecondsLocked (context);
    }

    const auto gap = (context.loopLoaded && seconds > 0.0) ? 0.02 / seconds : 0.0;
    // The tiny reduction lets a cut lying exactly on the limit pass despite rounding. moveCut
    // places cuts right on that limit, and without the tolerance a dragged cut could vanish.
    const auto minimum = juce::jmax (gap, 1e-4) * 0.999999;

    // NaN has to go before sorting, since std::sort needs a consistent order and NaN compares
    // false with everything.
    cuts.erase (std::remove_if (cuts.begin(), cuts.end(), [] (double c) { return ! std::isfinite (c); }),
                cuts.end());
    std::sort (cuts.begin(), cuts.end());

    std::vector<double> accepted;
    auto previous = 0.0;

    for (auto c : cuts)
    {
        // Each cut is measured against the last accepted one, so the earlier of two close cuts
        // stays. In a 2 s loop, where the gap is 0.01, 0.3, 0.305 and 0.32 become 0.3 and 0.32.
        // Starting from 0 also drops negative cuts.
        if (c - previous < minimum || 1.0 - c < minimum || (int) accepted.size() >= maxHandCuts)
            continue;

        accepted.push_back (c);
        previous = c;
    }

    return accepted;
}

std::vector<double> SliceEdits::getHandCuts() const
{
    const juce::ScopedLock sl (lock);
    return handCuts;
}

//==============================================================================
void SliceEdits::parseSliceStutter (const juce::String& text)
{
    // Takes no lock itself, so that applySliceState can replace the stutter lists in the same lock
    // scope as the other texts.
    lists = StutterLists::parse (text);
}

juce::String SliceEdits::formatSliceStutter() const
{
    const juce::ScopedLock sl (lock);
    return lists.format();
}

void SliceEdits::setSliceStutterText (const juce::String& text)
{
    {
        const juce::ScopedLock sl (lock);
        parseSliceStutter (text);
    }

    requestArrangement();
}

//==============================================================================
void SliceEdits::setSliceMark (int slice, juce::juce_wchar mark)
{
    if (! isUsableSlice (slice))
        return;

    // Any other character clears the mark, so this setter stores only 'r', 'm', 'x' or '.'.
    const auto kept = (mark == 'r' || mark == 'm' || mark == 'x') ? mark : (juce::juce_wchar) '.';

    {
        const juce::ScopedLock sl (lock);
        marks = withMark (marks, slice, kept);
    }

    requestArrangement();
}

juce::String SliceEdits::getSliceMarksText() const
{
    const juce::ScopedLock sl (lock);
    return marks;
}

void SliceEdits::setSliceMarksText (const juce::String& text)
{
    {
        const juce::ScopedLock sl (lock);
        marks = text;
    }

    requestArrangement();
}

void SliceEdits::setSlicePitch (int slice, int semitones)
{
    if (! isUsableSlice (slice))
        return;

    {
        const juce::ScopedLock sl (lock);
        pitch = withEntry (pitch, slice, slicePitchRange.limit (semitones), slicePitchRange.decimals);
    }

    requestArrangement();
}

int SliceEdits::getSlicePitch (int slice) const
{
    const juce::ScopedLock sl (lock);
    // Ties go to even; the bound keeps a wild saved value from overflowing the cast.
    return (int) std::nearbyint (juce::jlimit (-1.0e9, 1.0e9, sliceListEntry (pitch, slice)));
}

juce::String SliceEdits::getSlicePitchText() const
{
    const juce::ScopedLock sl (lock);
    return pitch;
}

void SliceEdits::setSlicePitchText (const juce::String& text)
{
    {
        const juce::ScopedLock sl (lock);
        pitch = text;
    }

    requestArrangement();
}

void SliceEdits::setSliceLevel (int slice, float decibels)
{
    if (! isUsableSlice (slice))
        return;

    {
        const juce::ScopedLock sl (lock);
        level = withEntry (level, slice, sliceLevelRange.limit (finiteOrZero ((double) decibels)), sliceLevelRange.decimals);
    }

    requestArrangement();
}

float SliceEdits::getSliceLevel (int slice) const
{
    const juce::ScopedLock sl (lock);
    // Converting a double beyond the range of float is undefined, so the entry is limited to that
    // range first.
    return (float) juce::jlimit ((double) -FLT_MAX, (double) FLT_MAX, sliceListEntry (level, slice));
}

juce::String SliceEdits::getSliceLevelText() const
{
    const juce::ScopedLock sl (lock);
    return level;
}

void SliceEdits::setSliceLevelText (const juce::String& text)
{
    {
        const juce::ScopedLock sl (lock);
        level = text;
    }

    requestArrangement();
}

// Makes the value finite but applies no range; the loop, pos, ramp and field setters limit theirs
// before calling.
void SliceEdits::setSliceListValue (SliceList list, int slice, double value)
{
    if (! isUsableSlice (slice))
        return;

    {
        const juce::ScopedLock sl (lock);
        lists[list] = withEntry (lists[list], slice, finiteOrZero (value), 1);
    }

    requestArrangement();
}

double SliceEdits::getSliceListValue (SliceList list, int slice) const
{
    const juce::ScopedLock sl (lock);
    return sliceListEntry (lists[list], slice);
}

void SliceEdits::setSliceLoop (int slice, float value)
{
    setSliceListValue (SliceList::loop, slice, timesHundred (value, 0.0f, 100.0f));
}

float SliceEdits::getSliceLoop (int slice) const
{
    return (float) (getSliceListValue (SliceList::loop, slice) / 100.0);
}

void SliceEdits::setSlicePos (int slice, float value)
{
    setSliceListValue (SliceList::pos, slice, timesHundred (value, 0.0f, 100.0f));
}

float SliceEdits::getSlicePos (int slice) const
{
    return (float) (getSliceListValue (SliceList::pos, slice) / 100.0);
}

void SliceEdits::setSliceRamp (int slice, float value)
{
    setSliceListValue (SliceList::ramp, slice, timesHundred (value, -100.0f, 100.0f));
}

float SliceEdits::getSliceRamp (int slice) const
{
    return (float) (getSliceListValue (SliceList::ramp, slice) / 100.0);
}

void SliceEdits::setSliceStutters (int slice, bool on)
{
    // The list is stored inverted, as "off": 0 means the slice stutters. Zeros used as padding, or
    // written by resetSlice, therefore leave stuttering on.
    setSliceListValue (SliceList::chopOff, slice, on ? 0.0 : 100.0);
}

bool SliceEdits::getSliceStutters (int slice) const
{
    return getSliceListValue (SliceList::chopOff, slice) < 50.0;
}

void SliceEdits::setSliceFieldPoint (int slice, float x, float y)
{
    // The lower limit of 3 percent also keeps a real point apart from an entry of 0, which means
    // the slice has no point of its own.
    setSliceListValue (SliceList::fieldX, slice, timesHundred (juce::jlimit (0.03f, 0.97f, x), 3.0f, 97.0f));
    setSliceListValue (SliceList::fieldY, slice, timesHundred (juce::jlimit (0.03f, 0.97f, y), 3.0f, 97.0f));
}

juce::Point<float> SliceEdits::getSliceFieldPoint (int slice) const
{
    const juce::ScopedLock sl (lock);
    return fieldPointFrom (sliceListEntry (lists[SliceList::fieldX], slice), sliceListEntry (lists[SliceList::fieldY], slice));
}

std::vector<juce::Point<float>> SliceEdits::getSliceFieldPoints (int count) const
{
    std::vector<double> xs, ys;

    {
        const juce::ScopedLock sl (lock);
        xs = readSliceList (lists[SliceList::fieldX]);
        ys = readSliceList (lists[SliceList::fieldY]);
    }

    std::vector<juce::Point<float>> points ((size_t) juce::jmax (0, count), { -1.0f, -1.0f });

    // Stops at the shortest of the three lengths, since a point needs both coordinates; the
    // remaining slices keep (-1, -1).
    for (size_t i = 0; i < points.size() && i < xs.size() && i < ys.size(); ++i)
        points[i] = fieldPointFrom (xs[i], ys[i]);

    return points;
}

void SliceEdits::clearSliceFieldPoints()
{
    {
        const juce::ScopedLock sl (lock);
        lists[SliceList::fieldX].clear();
        lists[SliceList::fieldY].clear();
    }

    requestArrangement();
}

void SliceEdits::spreadFieldPoints (const SliceContext& context)
{
    juce::Random random;   // seeded from the clock: every SPREAD is a new one
    spreadFieldPoints (context, random);
}

// Replaces the points of all slices, including those set by hand. Needs a sliced arrangement and
// at least two slices. The same generator state gives the same points as long as the angle is
// drawn before the radius.
void SliceEdits::spreadFieldPoints (const SliceContext& context, juce::Random& random)
{
    if (! context.loopLoaded || ! context.arrangedSliced)
        return;

    const auto n = (int) getSliceStarts (context).size() + 1;
    if (n <= 1)
        return;

    std::vector<double> xs ((size_t) n), ys ((size_t) n);

    for (int k = 0; k < n; ++k)
    {
        // The random part covers the first 60 percent of a sector, so neighbouring angles stay at
        // least 40 percent of one apart. For slice 1 of 4, draws of 0.5 give (0.3 + 1) x 90 = 117
        // degrees and a radius of 0.28, stored as about 37.3 and 74.9.
        const auto angle = (random.nextDouble() * 0.6 + k) * juce::MathConstants<double>::twoPi / n;
        const auto radius = random.nextDouble() * 0.2 + 0.18;
        xs[(size_t) k] = 100.0 * juce::jlimit (0.06, 0.94, 0.5 + radius * std::cos (angle));
        ys[(size_t) k] = 100.0 * juce::jlimit (0.06, 0.94, 0.5 + radius * std::sin (angle));
    }

    {
        const juce::ScopedLock sl (lock);
        lists[SliceList::fieldX] = writeSliceList (xs, 1);
        lists[SliceList::fieldY] = writeSliceList (ys, 1);
    }

    requestArrangement();
}

void SliceEdits::resetSlice (int slice)
{
    // No upper bound is needed, because below only entries that already exist are changed and
    // nothing is grown.
    if (slice < 0)
        return;

    {
        const juce::ScopedLock sl (lock);

        if (slice < marks.length())
            marks = withMark (marks, slice, '.');

        for (auto* list : allListsLocked())
        {
            auto values = readSliceList (*list);
            if ((size_t) slice < values.size())
            {
                values[(size_t) slice] = 0.0;
                *list = writeSliceList (values, 1);
            }
        }
    }

    requestArrangement();
}

StutterSettings SliceEdits::getSliceStutter (int slice, StutterSettings knobs) const
{
    // A negative index yields default settings, not the knob values passed in.
    if (slice < 0)
        return {};

    const juce::ScopedLock sl (lock);
    return sliceStutterSettings (knobs, lists, slice);
}

//==============================================================================
void SliceEdits::setSliceOrder (const juce::String& text)
{
    {
        const juce::ScopedLock sl (lock);
        order = normaliseOrderText (text);
    }

    requestArrangement();
}

juce::String SliceEdits::getSliceOrderText() const
{
    const juce::ScopedLock sl (lock);
    return order;
}

void SliceEdits::setScramble (float amount, const SliceContext& context)
{
    const auto a = (float) clampedFraction (amount, 0.0, 1.0);
    scramble.store (a);

    // getSliceStarts leaves the leading 0 out, hence the 1 added. With no loop, fewer than two
    // slices or an amount of 0 the order is emptied, replacing one set by hand, while the amount
    // itself stays stored.
    const auto n = context.loopLoaded ? (int) getSliceStarts (context).size() + 1 : 0;
    const auto text = (a > 0.0f && n >= 2) ? formatOrder (scrambledOrder (n, a)) : juce::String();

    {
        const juce::ScopedLock sl (lock);
        order = normaliseOrderText (text);
    }

    requestArrangement();
}

// Carries only what applySliceState takes back. Crop, flags, hand cuts and the bands seed are not
// part of it; getStored includes them.
SliceState SliceEdits::getSliceState() const
{
    SliceState state;
    {
        const juce::ScopedLock sl (lock);
        state.marks = marks;
        state.pitch = pitch;
        state.level = level;
        state.order = order;
        state.stutter = lists.format();
    }

    state.scramble = scramble.load();
    state.seed = randomSeed.load();
    return state;
}

void SliceEdits::applySliceState (const SliceState& state, const SliceContext& context)
{
    {
        const juce::ScopedLock sl (lock);
        marks = state.marks;
        pitch = state.pitch;
        level = state.level;
        parseSliceStutter (state.stutter);
        order = normaliseOrderText (state.order);
    }

    randomSeed.store (state.seed < 2 ? 1 : state.seed);
    const auto amount = (float) clampedFraction (state.scramble, 0.0, 1.0);
    scramble.store (amount);

    // A preset that scrambles without an order of its own gets one for this slice count.
    if (state.order.isEmpty() && amount > 0.0f)
        setScramble (amount, context);

    // Recording the current choices makes the next applySlicesChoice see no change. Otherwise a
    // preset arriving together with a new slice count would lose its edits at the next timer step.
    lastSliceCode.store (sliceCountFor (context.slices));
    lastDirection.store ((int) context.direction);

    requestArrangement();
}
} // namespace dravo
