/*
 * Turns the comma texts that hold per-slice edits into numbers and back, and works out from them
 * what one slice plays. An entry missing from a list counts as 0, which the stutter overrides take
 * to mean that the knob applies. The shuffle builds a slice order from a count and an amount. The
 * last three functions check texts before they are kept: marks and values are repaired entry by
 * entry, while a bad order is dropped whole.
 */
#include "loop/SliceTexts.h"

#include "base/NumberLists.h"

#include <algorithm>
#include <cmath>

namespace dravo
{
SliceValueRange sliceListRange (SliceList list) noexcept
{
    switch (list)
    {
        case SliceList::chopOff: return { 0.0, 100.0, 1 };
        case SliceList::loop:    return { 0.0, 100.0, 1 };
        case SliceList::pos:     return { 0.0, 100.0, 1 };
        case SliceList::ramp:    return { -100.0, 100.0, 1 };
        case SliceList::fieldX:  return { 0.0, 97.0, 1 };
        case SliceList::fieldY:  return { 0.0, 97.0, 1 };
    }

    // Reached by a value that matches no case; limiting to this range turns every finite entry
    // into 0.
    return { 0.0, 0.0, 1 };
}

std::vector<double> readSliceList (const juce::String& text)
{
    std::vector<double> values;

    for (auto value : parseNumbers (text))
        values.push_back (finiteOrZero (value));

    return values;
}

juce::String writeSliceList (const std::vector<double>& values, int decimals)
{
    return joinNumbers (values, decimals);
}

double sliceListEntry (const juce::String& text, int slice)
{
    if (slice < 0 || text.isEmpty())
        return 0.0;

    // The whole text is parsed for one entry, so a walk over many slices is cheaper with a single
    // readSliceList.
    const auto values = readSliceList (text);
    return (size_t) slice < values.size() ? values[(size_t) slice] : 0.0;
}

juce::juce_wchar sliceMark (const juce::String& marks, int slice)
{
    if (slice < 0 || slice >= marks.length())
        return '.';

    const auto c = marks[slice];
    return (c == 'r' || c == 'm' || c == 'x') ? c : '.';
}

juce::String formatHandCuts (const std::vector<double>& cuts)
{
    juce::StringArray pieces;

    for (auto cut : cuts)
        pieces.add (fixedText (cut, 9));

    return pieces.joinIntoString (",");
}

std::vector<double> parseHandCuts (const juce::String& text)
{
    std::vector<double> cuts;

    for (auto value : parseNumbers (text))
    {
        // Only kept cuts count towards the limit, so rejected entries take no room from later good
        // ones.
        if ((int) cuts.size() >= maxHandCuts)
            break;

        if (std::isfinite (value) && value > 0.0 && value < 1.0)
            cuts.push_back (value);
    }

    return cuts;
}

StutterSettings sliceStutterSettings (StutterSettings knobs,
                                      const juce::String& chopOff, const juce::String& loop,
                                      const juce::String& pos, const juce::String& ramp,
                                      int slice)
{
    // The switch is stored times 100: 100 gives 1.0 and even 1 gives 0.01, both above the
    // threshold, while 0 leaves the chop on. A slice that is off gets default settings, and its
    // other lists are not read.
    if (sliceListEntry (chopOff, slice) / 100.0 > 0.005)
        return {};

    auto result = knobs;

    // An entry of 0 or less keeps the knob's value. 25 gives 0.25, and 250 is capped at 1.0.
    if (const auto l = sliceListEntry (loop, slice) / 100.0; l > 0.0)
        result.loop = (float) juce::jmin (l, 1.0);

    if (const auto p = sliceListEntry (pos, slice) / 100.0; p > 0.0)
        result.pos = (float) juce::jmin (p, 1.0);

    // The ramp is signed, so only 0 means unset: -40 gives -0.4.
    if (const auto r = sliceListEntry (ramp, slice) / 100.0; r != 0.0)
        result.ramp = (float) juce::jlimit (-1.0, 1.0, r);

    return result;
}

StutterSettings sliceStutterSettings (StutterSettings knobs, const StutterLists& lists, int slice)
{
    return sliceStutterSettings (knobs, lists[SliceList::chopOff], lists[SliceList::loop],
                                 lists[SliceList::pos], lists[SliceList::ramp], slice);
}

std::vector<int> scrambledOrder (int n, float amount)
{
    if (n <= 0)
        return {};

    std::vector<int> order ((size_t) n);
    for (int i = 0; i < n; ++i)
        order[(size_t) i] = i;

    // An infinite or NaN amount counts as 0, which leaves the identity order.
    const auto a = std::isfinite (amount) ? amount : 0.0f;

    // Seeded by the slice count alone, so a preset's SCRAMBLE gives the same order every
    // time. Every position takes two draws whether it swaps or not, which keeps the
    // swaps of a smaller amount a subset of those of a larger one.
    juce::Random random ((juce::int64) 1551514398 + n);

    // Each position may swap only with a strictly lower one. At amount 1 every step swaps, since
    // nextFloat stays below 1, and the result is a single cycle; allowing p as its own partner
    // would let indices stay put.
    for (int p = n - 1; p >= 1; --p)
    {
        const auto f = random.nextFloat();
        const auto r = (juce::uint32) random.nextInt();

        // Scales r to 0 .. p - 1: p = 3 and r = 2^31 give 1.5, so position 1. The 64-bit product
        // cannot wrap.
        if (a > f)
            std::swap (order[(size_t) p], order[(size_t) (((juce::uint64) p * r) >> 32)]);
    }

    return order;
}

juce::String formatOrder (const std::vector<int>& order)
{
    juce::StringArray pieces;

    for (auto index : order)
        pieces.add (juce::String (index));

    return pieces.joinIntoString (",");
}

//==============================================================================
juce::String safeMarks (const juce::String& marks)
{
    if (marks.length() <= maxSourceSlices && marks.containsOnly (".rmx"))
        return marks;

    const auto kept = marks.substring (0, maxSourceSlices);
    juce::String safe;

    // Characters are replaced one for one, so later marks stay with their slices: "rZm" becomes
    // "r.m".
    for (int i = 0; i < kept.length(); ++i)
        safe << juce::String::charToString (sliceMark (kept, i));

    return safe;
}

juce::String safeOrder (const juce::String& order)
{
    const auto text = normaliseOrderText (order);
    std::vector<int> indices;

    for (const auto& token : juce::StringArray::fromTokens (text, ",", {}))
    {
        if (token.trim().isEmpty())
            continue;

        // Cutting a long order short could lose low indices and break the permutation, so it is
        // rejected.
        if ((int) indices.size() == maxSourceSlices)
            return {};

        indices.push_back (token.trim().getIntValue());
    }

    // An order of n slices holds each of 0 .. n-1 once.
    std::vector<bool> seen (indices.size(), false);

    // n indices in range and without repeats must cover 0 .. n-1, so gaps need no check of their
    // own. "0,2" fails because 2 is not below the count of 2.
    for (auto index : indices)
    {
        if (index < 0 || index >= (int) indices.size() || seen[(size_t) index])
            return {};

        seen[(size_t) index] = true;
    }

    return text;
}

juce::String safeSliceList (const juce::String& text, SliceValueRange range)
{
    auto values = parseNumbers (text);
    const auto inRange = [range] (double v) { return v >= range.low && v <= range.high; };

    if ((int) values.size() <= maxSourceSlices && std::all_of (values.begin(), values.end(), inRange))
        return text;

    if ((int) values.size() > maxSourceSlices)
        values.resize ((size_t) maxSourceSlices);

    // One entry out of range has the whole list written again: with the pitch range, 3 and 15
    // become 3 and 12.
    for (auto& value : values)
        value = range.limit (value);

    return writeSliceList (values, range.decimals);
}
} // namespace dravo
