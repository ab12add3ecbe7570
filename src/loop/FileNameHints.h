#pragma once

#include "loop/TempoHint.h"

#include <juce_core/juce_core.h>

#include <string>

namespace dravo
{
/** Tempo and key read from a loop's file name (without its extension), e.g. "Drums 120bpm",
    "Pad_4bars", "Groove 95", "Bass_Am", "F# minor". Names are handled as code points.
*/

/** Blank, underscore, hyphen or point. All the character tests are false outside the text. */
bool isSeparatorAt (const std::u32string& text, long long pos) noexcept;
bool isLetterAt (const std::u32string& text, long long pos) noexcept;
bool isDigitAt (const std::u32string& text, long long pos) noexcept;
bool isAlnumAt (const std::u32string& text, long long pos) noexcept;

/** A "...bpm" number, else the first "...bar" count, else a free number that fits whole bars
    of a loop of this many seconds. Tempi outside 40 .. 300 BPM are never given.
*/
TempoHint tempoFromName (const juce::String& name, double seconds);

/** "major"/"maj"/"minor"/"min" at pos of the lower-cased name, not followed by a letter; else,
    when allowed, a lone "m" that is lower case in the original name.
*/
bool matchModeWord (const std::u32string& lower, const std::u32string& original, long long pos,
                    bool bareMAllowed, bool& minor);

/** The first note letter followed by a mode word gives the key (root 0..11, C = 0). */
bool keyFromName (const juce::String& name, int& root, bool& minor);
} // namespace dravo
