#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** Comma lists: numbers written as "1,0,2.5", used for the per-slice lists, the play order
    and the hand cuts. Readers are lenient; writers never depend on the process locale.
    All functions are pure and run on any thread. */
namespace dravo
{
/** Fixed-point text with exactly the given decimals (0 to 15), point as decimal mark in
    every locale. Non-finite values give 0; magnitudes are limited to 1e15. */
juce::String fixedText (double value, int decimals);

/** A tempo as people read it: the whole number when within 0.05 of one ("120" for 119.97),
    else one decimal ("97.5"). */
juce::String tempoText (double bpm);

/** The numbers of a comma list. Empty pieces are skipped; a piece with no readable number,
    or one that is not finite ("nan", "1e400"), reads as 0. */
std::vector<double> parseNumbers (const juce::String& text);

/** parseNumbers, in single precision (limited to the float range). */
std::vector<float> parseFloats (const juce::String& text);

/** Writes a comma list. Trailing entries within 1e-9 of 0 are dropped; entries within 1e-9
    of a whole number are written as that whole number, others with the given decimals.
    Entries are limited to the 32-bit integer range; non-finite entries are written as 0. */
juce::String joinNumbers (const std::vector<double>& numbers, int decimals);

/** The empty text when the text is the identity order "0,1,2,...", else the text itself. */
juce::String normaliseOrderText (const juce::String& text);
} // namespace dravo
