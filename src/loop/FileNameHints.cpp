/*
 * Finds a tempo or a key in a name by scanning it once from left to right. The name becomes an
 * array of code points, folded to lower case one for one, so that an index means the same
 * character in the folded and the original text. The tempo scan stops at numbers and looks at the
 * words on both sides; the key scan stops at note letters and looks at what follows. Both may step
 * past either end, because a position outside the text reads as 0 and matches no word.
 */
#include "loop/FileNameHints.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace dravo
{
namespace
{
constexpr char32_t sharpSign = 0x266F;
constexpr char32_t flatSign = 0x266D;

std::u32string toCodePoints (const juce::String& s)
{
    std::u32string result;
    for (auto p = s.getCharPointer(); ! p.isEmpty();)
        result += (char32_t) p.getAndAdvance();
    return result;
}

// Position-preserving lower case: one code point in, one out.
std::u32string lowerCase (const std::u32string& s)
{
    std::u32string result (s);
    for (auto& c : result)
    {
        if (c >= 'A' && c <= 'Z')
            c = (char32_t) (c + ('a' - 'A'));
        else if (c >= 0x80)
            c = (char32_t) juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) c);
    }
    return result;
}

char32_t at (const std::u32string& text, long long pos) noexcept
{
    return pos >= 0 && pos < (long long) text.size() ? text[(size_t) pos] : 0;
}

// Compares exactly, so the text must already be lower-cased. Bounds are tested for each letter,
// which lets callers pass a negative position.
bool wordAt (const std::u32string& text, long long pos, const char* word) noexcept
{
    for (long long i = 0; word[i] != 0; ++i)
        if (pos + i < 0 || pos + i >= (long long) text.size() || text[(size_t) (pos + i)] != (char32_t) word[i])
            return false;
    return true;
}

bool inTempoRange (double bpm) noexcept
{
    return bpm >= 40.0 && bpm <= 300.0;
}

// Semitones above C for a lower-case note letter, or -1 for anything else.
int pitchClassOf (char32_t c) noexcept
{
    switch (c)
    {
        case 'c': return 0;
        case 'd': return 2;
        case 'e': return 4;
        case 'f': return 5;
        case 'g': return 7;
        case 'a': return 9;
        case 'b': return 11;
        default:  return -1;
    }
}
} // namespace

bool isSeparatorAt (const std::u32string& text, long long pos) noexcept
{
    const auto c = at (text, pos);
    return c == ' ' || c == '_' || c == '-' || c == '.';
}

bool isLetterAt (const std::u32string& text, long long pos) noexcept
{
    const auto c = at (text, pos);

    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;

    // Letters of other scripts count as letters; the symbol blocks (where the sharp and flat signs
    // live) and the Latin-1 multiplication and division signs do not.
    return c >= 0xC0 && c != 0xD7 && c != 0xF7 && ! (c >= 0x2000 && c <= 0x2BFF) && ! (c >= 0x3000 && c <= 0x303F)
        && ! (c >= 0xD800 && c <= 0xDFFF) && c <= 0x10FFFF;
}

bool isDigitAt (const std::u32string& text, long long pos) noexcept
{
    const auto c = at (text, pos);
    return c >= '0' && c <= '9';
}

bool isAlnumAt (const std::u32string& text, long long pos) noexcept
{
    return isLetterAt (text, pos) || isDigitAt (text, pos);
}

TempoHint tempoFromName (const juce::String& name, double seconds)
{
    const auto text = lowerCase (toCodePoints (name));
    const auto n = (long long) text.size();

    if (n == 0)
        return {};

    int barCount = 0;
    double freeTempo = 0.0;
    double bestError = std::numeric_limits<double>::infinity();

    for (long long i = 0; i < n;)
    {
        if (! isDigitAt (text, i))
        {
            ++i;
            continue;
        }

        // Collected in a double, so that a long run of digits cannot overflow an integer.
        const auto start = i;
        double value = 0.0;

        while (isDigitAt (text, i))
            value = value * 10.0 + (double) (text[(size_t) i++] - '0');

        bool hasPoint = false;

        // A point belongs to the number only when a digit follows; otherwise it stays a separator,
        // as in "120.bpm".
        if (at (text, i) == '.' && isDigitAt (text, i + 1))
        {
            hasPoint = true;
            ++i;
            double scale = 1.0;

            while (isDigitAt (text, i))
            {
                scale *= 0.1;
                value += (double) (text[(size_t) i++] - '0') * scale;
            }
        }

        const auto end = i;   // just past the number

        auto after = end;
        for (int s = 0; s < 2 && isSeparatorAt (text, after); ++s)
            ++after;

        auto before = start - 1;
        for (int s = 0; s < 2 && isSeparatorAt (text, before); ++s)
            --before;

        // In "bpm 120" the step back over the blank leaves before on the "m" at index 2, so the
        // word starts at before - 2 = 0. A marked tempo returns at once and so outranks bars and
        // free numbers, wherever they stand. One out of range falls through and the scan goes on.
        if ((wordAt (text, after, "bpm") || wordAt (text, before - 2, "bpm")) && inTempoRange (value))
            return TempoHint::fromTempo (value, 0.0, TempoSource::FileName);

        // Only a number marked as BPM may have decimals; bar counts and free numbers are whole.
        if (hasPoint)
            continue;

        // This matches "bars" as well. A count outside 1 .. 64 leaves barCount at 0, so a later
        // one can still be taken.
        if (barCount == 0 && wordAt (text, after, "bar") && value >= 1.0 && value <= 64.0)
            barCount = (int) value;

        // A free number must touch no letter or digit, so "v120" is out. With four beats to the
        // bar, bars = value * seconds / 60 / 4: 120 over 8 s gives exactly 4, while 95 over 10 s
        // gives 3.96, too far from whole. The closest fit wins, and the earlier of two equal ones.
        if (! isAlnumAt (text, start - 1) && ! isAlnumAt (text, end) && value >= 60.0 && value <= 200.0 && seconds > 0.0)
        {
            const auto bars = value * seconds / 240.0;
            const auto whole = std::round (bars);
            const auto error = std::abs (bars - whole);

            if (whole >= 1.0 && whole <= 32.0 && error < 0.008 && error < bestError)
            {
                bestError = error;
                freeTempo = value;
            }
        }
    }

    // 4 bars in 8 s make 4 * 240 / 8 = 120 BPM. A count that gives an implausible tempo for this
    // length is passed over in favour of a free number.
    if (barCount > 0 && seconds > 0.0 && inTempoRange ((double) barCount * 240.0 / seconds))
        return TempoHint::fromTempo (0.0, 4.0 * barCount, TempoSource::FileName);

    if (freeTempo > 0.0)
        return TempoHint::fromTempo (freeTempo, 0.0, TempoSource::FileName);

    return {};
}

// Writes minor only on a match, so the caller's value survives a false return.
bool matchModeWord (const std::u32string& lower, const std::u32string& original, long long pos,
                    bool bareMAllowed, bool& minor)
{
    static const struct { const char* word; bool minor; } words[] = {
        { "major", false }, { "maj", false }, { "minor", true }, { "min", true }
    };

    for (const auto& w : words)
    {
        const auto length = (long long) std::strlen (w.word);

        // The letter test keeps "mine" from reading as "min". It also makes the order of the table
        // irrelevant, since "maj" fails on the "o" of "major".
        if (wordAt (lower, pos, w.word) && ! isLetterAt (lower, pos + length))
        {
            minor = w.minor;
            return true;
        }
    }

    if (bareMAllowed && at (original, pos) == 'm' && ! isLetterAt (lower, pos + 1))
    {
        minor = true;
        return true;
    }

    return false;
}

// Leaves root and minor untouched when it returns false.
bool keyFromName (const juce::String& name, int& root, bool& minor)
{
    const auto original = toCodePoints (name);
    const auto text = lowerCase (original);
    const auto n = (long long) text.size();

    for (long long i = 0; i < n; ++i)
    {
        const auto pitchClass = pitchClassOf (text[(size_t) i]);

        // A note letter inside a word is skipped: in "Pad_Am" the first "a" follows a letter, the
        // second a separator.
        if (pitchClass < 0 || isLetterAt (text, i - 1))
            continue;

        int accidental = 0;
        bool hasAccidental = false;
        auto pos = i + 1;
        const auto c = at (text, pos);

        if (c == '#' || c == sharpSign || c == flatSign)
        {
            accidental = c == flatSign ? -1 : 1;
            hasAccidental = true;
            ++pos;
        }
        else
        {
            // One separator may stand between the note and a spelled-out accidental, as in "A
            // flat" or "A_flat".
            const auto wordStart = isSeparatorAt (text, pos) && (wordAt (text, pos + 1, "sharp") || wordAt (text, pos + 1, "flat"))
                                     ? pos + 1 : pos;

            if (wordAt (text, wordStart, "sharp"))
            {
                accidental = 1;
                hasAccidental = true;
                pos = wordStart + 5;
            }
            else if (wordAt (text, wordStart, "flat"))
            {
                accidental = -1;
                hasAccidental = true;
                pos = wordStart + 4;
            }
        }

        bool isMinor = false;

        // Adding 11 modulo 12 goes one semitone down without turning negative: "Bbm" gives (11 +
        // 11) % 12 = 10.
        if (! hasAccidental && at (text, pos) == 'b' && matchModeWord (text, original, pos + 1, true, isMinor))
        {
            root = (pitchClass + 11) % 12;
            minor = isMinor;
            return true;
        }

        // A lone "m" needs a capital note or an accidental before it, so that the word "am" is not
        // taken for A minor.
        const bool bareM = hasAccidental || (original[(size_t) i] >= 'A' && original[(size_t) i] <= 'G');

        if (matchModeWord (text, original, pos, bareM, isMinor)
            || (isSeparatorAt (text, pos) && matchModeWord (text, original, pos + 1, false, isMinor)))
        {
            // The remainder of a negative number is negative in C++: C flat gives -1, and adding
            // 12 brings it to 11.
            root = ((pitchClass + accidental) % 12 + 12) % 12;
            minor = isMinor;
            return true;
        }
    }

    return false;
}
} // namespace dravo
