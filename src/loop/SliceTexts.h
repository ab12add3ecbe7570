#pragma once

#include "core/FiniteValues.h"
#include "core/ParameterChoices.h"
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
} // namespace dravo
