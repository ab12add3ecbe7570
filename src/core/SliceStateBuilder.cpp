/*
 * Turns settings given slice by slice into the texts of a SliceState. The setters gather them in
 * number lists, a marks text and an order text, and return the builder so that calls chain.
 * build() formats the lists and copies the rest, leaving the builder unchanged, so more setters
 * and another build() may follow. The order of setters matters only where two write the same
 * slice's entry or the same single value.
 */
#include "core/SliceStateBuilder.h"

#include <charconv>

namespace dravo
{
std::vector<int> sliceRange (int first, int last, int step)
{
    jassert (first >= 1 && step >= 1);

    std::vector<int> slices;
    // From 2 to 9 in steps of 3 this gives 2, 5, 8; a first above last gives an empty list.
    for (int s = first; s <= last; s += step)
        slices.push_back (s);

    return slices;
}

SlicePairs slicePairs (int first, int last, int step, double value)
{
    SlicePairs pairs;
    for (auto s : sliceRange (first, last, step))
        pairs.push_back ({ s, value });

    return pairs;
}

juce::String sliceListText (const std::vector<double>& values)
{
    juce::String text;

    for (size_t i = 0; i < values.size(); ++i)
    {
        char buffer[32];
        const auto result = std::to_chars (buffer, buffer + sizeof (buffer), values[i], std::chars_format::general, 6);
        jassert (result.ec == std::errc());

        if (i > 0)
            text << ',';

        // to_chars writes no terminating zero, so the length has to come from result.ptr.
        text << juce::String (buffer, (size_t) (result.ptr - buffer));
    }

    return text;
}

//==============================================================================
void SliceStateBuilder::store (int list, const SlicePairs& pairs)
{
    auto& values = lists[(size_t) list];

    for (const auto& pair : pairs)
    {
        jassert (pair.slice >= 1);

        // Only ever grows: resizing for a lower slice would cut off entries stored earlier.
        if (values.size() < (size_t) pair.slice)
            values.resize ((size_t) pair.slice, 0.0);

        values[(size_t) pair.slice - 1] = pair.value;
    }
}

SliceStateBuilder& SliceStateBuilder::setEntries (List list, const SlicePairs& pairs)
{
    store ((int) list, pairs);
    return *this;
}

SliceStateBuilder& SliceStateBuilder::setChopOff (const std::vector<int>& slices)
{
    SlicePairs pairs;
    for (auto s : slices)
        pairs.push_back ({ s, 100.0 });

    store (chopOffList, pairs);
    return *this;
}

SliceStateBuilder& SliceStateBuilder::setMark (int slice, juce::juce_wchar mark)
{
    jassert (slice >= 1);

    while (marks.length() < slice)
        marks << '.';

    // The padding above makes slice - 1 characters certain to exist: "m" with 'r' at slice 4
    // becomes "m...", then "m..r".
    marks = marks.substring (0, slice - 1) + juce::String::charToString (mark) + marks.substring (slice);
    return *this;
}

SliceStateBuilder& SliceStateBuilder::markMuted (const std::vector<int>& slices)
{
    for (auto s : slices)
        setMark (s, 'm');

    return *this;
}

SliceStateBuilder& SliceStateBuilder::markReversed (const std::vector<int>& slices)
{
    // A slice has one mark, so this replaces an 'm' set earlier.
    for (auto s : slices)
        setMark (s, 'r');

    return *this;
}

SliceStateBuilder& SliceStateBuilder::setOrder (const std::vector<int>& slices)
{
    juce::StringArray indices;
    // Slices 3, 1, 2 become "2,0,1".
    for (auto s : slices)
        indices.add (juce::String (s - 1));

    order = indices.joinIntoString (",");
    return *this;
}

SliceStateBuilder& SliceStateBuilder::setSeed (int newSeed)
{
    seed = newSeed;
    return *this;
}

SliceStateBuilder& SliceStateBuilder::setScramble (float amount)
{
    scramble = amount;
    return *this;
}

SliceState SliceStateBuilder::build() const
{
    auto text = [this] (int list) { return sliceListText (lists[(size_t) list]); };

    SliceState state;
    state.marks = marks;
    state.pitch = text ((int) List::pitch);
    state.level = text ((int) List::level);
    // With every list empty this reads "chopOff=;loop=;pos=;ramp=".
    state.stutter = "chopOff=" + text (chopOffList) + ";loop=" + text ((int) List::loop)
                  + ";pos=" + text ((int) List::pos) + ";ramp=" + text ((int) List::ramp);
    state.order = order;
    state.scramble = scramble;
    state.seed = seed;
    return state;
}
} // namespace dravo
