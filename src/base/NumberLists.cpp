#include "base/NumberLists.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace dravo
{
namespace
{
constexpr double wholeTolerance = 1.0e-9;
constexpr double int32Min = (double) std::numeric_limits<juce::int32>::min();
constexpr double int32Max = (double) std::numeric_limits<juce::int32>::max();

/** Splits at every comma; the empty text has no pieces, a trailing comma a last empty one. */
juce::StringArray splitAtCommas (const juce::String& text)
{
    juce::StringArray pieces;

    if (text.isEmpty())
        return pieces;

    // One pass over the UTF-8 text: index-based String calls would rescan it from the start
    // for every piece, which a long hostile list turns into minutes.
    auto start = text.getCharPointer();

    for (auto p = start;; ++p)
    {
        const auto c = *p;

        if (c == ',' || c == 0)
        {
            pieces.add (juce::String (start, p));

            if (c == 0)
                return pieces;

            start = p + 1;
        }
    }
}

/** Optional sign and leading digits; no digits gives 0. Saturates instead of overflowing. */
juce::int64 readLeadingInteger (const juce::String& text)
{
    auto p = text.getCharPointer();
    const bool negative = *p == '-';

    if (*p == '-' || *p == '+')
        ++p;

    juce::int64 value = 0;

    while (p.isDigit())
        value = std::min<juce::int64> (value * 10 + (p.getAndAdvance() - '0'), (juce::int64) 1 << 40);

    return negative ? -value : value;
}

juce::String numberText (double value, int decimals)
{
    if (! std::isfinite (value))
        value = 0.0;

    value = juce::jlimit (int32Min, int32Max, value);
    const auto whole = std::nearbyint (value);

    if (std::abs (value - whole) <= wholeTolerance || decimals <= 0)
        return juce::String ((int) whole);

    return fixedText (value, decimals);
}
} // namespace

juce::String fixedText (double value, int decimals)
{
    // Not juce::String (double, int): its stream takes the global C++ locale's decimal
    // mark. to_chars never looks at a locale.
    if (! std::isfinite (value))
        value = 0.0;

    char buffer[64];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), juce::jlimit (-1.0e15, 1.0e15, value),
                                       std::chars_format::fixed, juce::jlimit (0, 15, decimals));
    jassert (result.ec == std::errc());
    return juce::String (buffer, (size_t) (result.ptr - buffer));
}

juce::String tempoText (double bpm)
{
    const auto whole = std::nearbyint (bpm);  // ties to even in the default rounding mode
    return std::abs (bpm - whole) <= 0.05 ? fixedText (whole, 0) : fixedText (bpm, 1);
}

std::vector<double> parseNumbers (const juce::String& text)
{
    std::vector<double> numbers;

    for (const auto& piece : splitAtCommas (text))
    {
        const auto trimmed = piece.trim();

        if (trimmed.isEmpty())
            continue;

        // getDoubleValue reads "C" numbers (point as decimal mark) in every locale and
        // stops at the first character that cannot continue the number.
        const auto value = trimmed.getDoubleValue();
        numbers.push_back (std::isfinite (value) ? value : 0.0);
    }

    return numbers;
}

std::vector<float> parseFloats (const juce::String& text)
{
    constexpr auto largest = (double) std::numeric_limits<float>::max();
    std::vector<float> numbers;

    for (auto value : parseNumbers (text))
        numbers.push_back ((float) juce::jlimit (-largest, largest, value));

    return numbers;
}

juce::String joinNumbers (const std::vector<double>& numbers, int decimals)
{
    auto count = numbers.size();

    while (count > 0 && ! (std::abs (numbers[count - 1]) > wholeTolerance))
        --count;

    juce::String text;

    for (size_t i = 0; i < count; ++i)
    {
        if (i > 0)
            text << ',';
        text << numberText (numbers[i], decimals);
    }

    return text;
}

juce::String normaliseOrderText (const juce::String& text)
{
    const auto pieces = splitAtCommas (text);

    for (int i = 0; i < pieces.size(); ++i)
        if (readLeadingInteger (pieces[i].trim()) != i)
            return text;

    return {};
}
} // namespace dravo
