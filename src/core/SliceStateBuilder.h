#pragma once

#include "loop/SliceState.h"

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

namespace dravo
{
/** A slice, counted from 1, and its value. */
struct SlicePair
{
    int slice;
    double value;
};

using SlicePairs = std::vector<SlicePair>;

/** Slices first, first + step, first + 2 step, ... up to last. */
std::vector<int> sliceRange (int first, int last, int step = 1);

/** The slices of sliceRange, each with the value. */
SlicePairs slicePairs (int first, int last, int step, double value);

/** The entries of a list from slice 1 up to its last, each in the shortest general form with
    at most six significant digits (12.5, 100, -60, 33.33, 0), joined by ","; the empty text
    for an empty list. Never depends on the process locale. */
juce::String sliceListText (const std::vector<double>& values);

/** Writes a SliceState from per-slice settings given slice by slice, the way the factory
    presets are written: the marks, five number lists (loop, ramp and pos as values times 100,
    pitch in semitones, level in decibels), the slices that never stutter, an order, a seed and
    a scramble amount. A state it builds always carries the four stutter keys chopOff, loop,
    pos and ramp, even when every list is empty.

    A plain value; build it on any thread. Slice numbers start at 1.
*/
class SliceStateBuilder
{
public:
    enum class List { loop, ramp, pos, pitch, level };

    /** Grows the list with zeros up to the highest slice given and stores each value; a later
        pair for the same slice replaces an earlier one. */
    SliceStateBuilder& setEntries (List list, const SlicePairs& pairs);

    /** 100 in the chopOff list at each slice: these slices never stutter. */
    SliceStateBuilder& setChopOff (const std::vector<int>& slices);

    SliceStateBuilder& markMuted (const std::vector<int>& slices);
    SliceStateBuilder& markReversed (const std::vector<int>& slices);

    /** Pads the marks with '.' up to the slice and puts the mark there. */
    SliceStateBuilder& setMark (int slice, juce::juce_wchar mark);

    /** The play order: the slices given (from 1) written from 0. */
    SliceStateBuilder& setOrder (const std::vector<int>& slices);

    SliceStateBuilder& setSeed (int seed);
    SliceStateBuilder& setScramble (float amount);

    SliceState build() const;

private:
    static constexpr int numLists = 6;   // the five of List, then chopOff
    static constexpr int chopOffList = 5;

    void store (int list, const SlicePairs& pairs);

    std::array<std::vector<double>, numLists> lists;
    juce::String marks, order;
    int seed = 1;
    float scramble = 0.0f;
};
} // namespace dravo
