#pragma once

#include "base/FiniteValues.h"
#include "base/ParameterChoices.h"
#include "loop/StutterLists.h"
#include "loop/StutterSettings.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <vector>

namespace dravo
{
/** A loop never has more source slices than this (the key players' slice mask is 64 bits). */
constexpr int maxSourceSlices = 64;
constexpr int maxHandCuts = maxSourceSlices - 1;

/** The range a per-slice value is kept in, and the decimals its list is written with. */
struct SliceValueRange
{
    double low, high;
    int decimals;

    constexpr double limit (double value) const noexcept { return value < low ? low : (value > high ? high : value); }
};

/** Semitones and decibels of the pitch and level lists. */
constexpr SliceValueRange slicePitchRange { -12.0, 12.0, 0 };
constexpr SliceValueRange sliceLevelRange { -24.0, 6.0, 1 };

/** The range of one of the six stutter lists (times 100). */
SliceValueRange sliceListRange (SliceList list) noexcept;

/** A per-slice comma list as numbers; non-finite entries read as 0. */
std::vector<double> readSliceList (const juce::String& text);

/** Writes a per-slice comma list (trailing zeros dropped). */
juce::String writeSliceList (const std::vector<double>& values, int decimals);

/** Entry slice of a comma list; 0 when the slice is negative or beyond the list. */
double sliceListEntry (const juce::String& text, int slice);

/** The mark of a slice: 'r', 'm' or 'x', and '.' for anything else or beyond the text. */
juce::juce_wchar sliceMark (const juce::String& marks, int slice);

/** Hand cuts written with 9 decimals each. */
juce::String formatHandCuts (const std::vector<double>& cuts);

/** Hand cuts read back in their stored order. Entries that cannot be a cut (non-finite,
    at or outside the ends) are left out, and at most maxHandCuts are kept. */
std::vector<double> parseHandCuts (const juce::String& text);

/** The effective stutter of a slice: nothing when its chop is off, else the knobs with
    the slice's own non-zero overrides. The lists hold values times 100. */
StutterSettings sliceStutterSettings (StutterSettings knobs,
                                      const juce::String& chopOff, const juce::String& loop,
                                      const juce::String& pos, const juce::String& ramp,
                                      int slice);

StutterSettings sliceStutterSettings (StutterSettings knobs, const StutterLists& lists, int slice);

/** The SCRAMBLE shuffle of n slice indices. Depends only on n and the amount; a larger
    amount makes every swap a smaller one makes, and 1 leaves no index in its place. */
std::vector<int> scrambledOrder (int n, float amount);

/** Slice indices joined by ",". */
juce::String formatOrder (const std::vector<int>& order);

//==============================================================================
// Texts that come from outside (saved states, presets) made safe to keep. Each gives a text
// that already is safe back unchanged.

/** At most maxSourceSlices marks; any character but the four marks reads as plain ('.'). */
juce::String safeMarks (const juce::String& marks);

/** The identity order as the empty text; a text that is no order of at most maxSourceSlices
    slices (a repeat, a gap, a negative index) is dropped. */
juce::String safeOrder (const juce::String& order);

/** At most maxSourceSlices entries, each limited to the range (and written again with its
    decimals when one had to be). */
juce::String safeSliceList (const juce::String& text, SliceValueRange range);
} // namespace dravo
