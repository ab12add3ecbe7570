/*
 * Turns plain parameter values into display text and typed text back into plain values, in pairs
 * of a Text and a Value function. Numbers are rounded by wholeNumberText or fixedText; the readers
 * strip units with readKept, look for the words their writer uses and undo its scaling. A round
 * trip is therefore only as exact as the digits shown. Apart from stretchValue, the readers do not
 * limit a typed number to the parameter's range.
 */
#include "core/ParameterText.h"

#include "base/NumberLists.h"

#include <cmath>
#include <limits>

namespace dravo
{
namespace
{
// Without the minus in the set, a typed sign is simply dropped: "-50 ms" reads as 50.
constexpr const char* unsignedDigits = "0123456789.";
constexpr const char* signedDigits = "-0123456789.";

/** Drops every character not in allowed and reads what is left as a decimal number. */
double readKept (const juce::String& text, const char* allowed)
{
    const auto value = text.retainCharacters (allowed).getDoubleValue();
    return std::isfinite (value) ? value : 0.0;
}

/** Reads the text as a plain number, as the framework does when no parse is given. */
double readPlain (const juce::String& text)
{
    // Stops at the first character that cannot belong to a number and takes exponents, whereas
    // readKept would turn "1e3" into 13.
    const auto value = text.getDoubleValue();
    return std::isfinite (value) ? value : 0.0;
}

// Signed percentages: the sign follows the value before rounding, so a tiny value can
// show "+0%"; only values within 0.0001 of 0 show no sign.
juce::String withSign (double scaled, const juce::String& magnitude)
{
    if (scaled > 0.0001)
        return "+" + magnitude;
    if (scaled < -0.0001)
        return "-" + magnitude;
    return magnitude;
}
} // namespace

//==============================================================================
juce::String wholeNumberText (double value)
{
    if (! std::isfinite (value))
        return "0";

    // nearbyint rounds ties to even in the default rounding mode; the limit keeps the
    // conversion defined for absurd values.
    const auto rounded = std::nearbyint (juce::jlimit (-1.0e15, 1.0e15, value));
    // The integer cast also loses a negative zero: -0.3 rounds to -0.0 and shows as "0".
    return juce::String ((juce::int64) rounded);
}

juce::String frequencyText (double hertz)
{
    if (hertz >= 1000.0)
        return fixedText (hertz / 1000.0, 1) + " kHz";
    return wholeNumberText (hertz) + " Hz";
}

//==============================================================================
juce::String percentText (float value)
{
    return wholeNumberText (100.0 * value) + "%";
}

// Reads signed percentages too: "-30%" gives -0.3, and text without digits gives 0.
float percentValue (const juce::String& text)
{
    return (float) (readKept (text, signedDigits) / 100.0);
}

juce::String millisecondsText (float value)
{
    return wholeNumberText (value) + " ms";
}

float millisecondsValue (const juce::String& text)
{
    return (float) readKept (text, unsignedDigits);
}

// With scale 6 and one decimal, -0.5 becomes -3 and shows as "-3.0" plus the suffix. The digits
// come from the absolute value, so withSign alone supplies the sign.
juce::String signedUnitText (float value, int decimals, const juce::String& suffix, float scale)
{
    const auto scaled = (double) value * (double) scale;
    const auto magnitude = decimals > 0 ? fixedText (std::abs (scaled), decimals)
                                        : wholeNumberText (std::abs (scaled));
    return withSign (scaled, magnitude + suffix);
}

float signedUnitValue (const juce::String& text, float scale)
{
    return (float) (readKept (text, signedDigits) / (double) scale);
}

//==============================================================================
juce::String stretchText (float value)
{
    const auto factor = stretchFactor (value);

    if (std::isinf (factor))
        return "Freeze";
    // This limit and the next sit where rounding would add a digit: 1.994 shows "1.99x" but 1.996
    // "2.0x", and 9.94 shows "9.9x" but 9.96 "10x".
    if (factor < 1.995)
        return fixedText (factor, 2) + "x";
    if (factor < 9.95)
        return fixedText (factor, 1) + "x";
    return wholeNumberText (factor) + "x";
}

float stretchValue (const juce::String& text)
{
    if (text.containsIgnoreCase ("free") || text.containsIgnoreCase ("inf"))
        return 1.0f;

    const auto factor = readKept (text, unsignedDigits);

    if (factor <= 0.0)
        return unityStretchValue;

    // Typed numbers never reach freeze: that takes the word.
    return (float) juce::jlimit (0.0, 0.949, stretchValueForFactor (factor));
}

//==============================================================================
juce::String cutoffText (float value, bool isLow)
{
    if (isLow ? value <= 20.5f : value >= 19900.0f)
        return "Off";
    return frequencyText (value);
}

float cutoffValue (const juce::String& text, bool isLow)
{
    // "Off" is the open end of the range: 20 Hz for the low cut, 20 kHz for the high cut.
    if (text.containsIgnoreCase ("off"))
        return isLow ? 20.0f : 20000.0f;

    const auto hertz = readKept (text, unsignedDigits);
    return (float) (text.containsIgnoreCase ("k") ? hertz * 1000.0 : hertz);
}

//==============================================================================
juce::String heatColourText (float value)
{
    const auto amount = std::nearbyint (100.0 * std::abs ((double) value));

    // Tested after rounding, so 0.004 shows "Neutral" instead of "Edge 0%"; the negated test
    // catches NaN as well.
    if (! (amount > 0.0))
        return "Neutral";
    return (value < 0.0f ? "Warm " : "Edge ") + wholeNumberText (amount) + "%";
}

float heatColourValue (const juce::String& text)
{
    if (text.containsIgnoreCase ("neutral"))
        return 0.0f;

    const auto amount = readKept (text, unsignedDigits) / 100.0;

    if (text.containsIgnoreCase ("warm"))
        return (float) -amount;
    if (text.containsIgnoreCase ("edge"))
        return (float) amount;
    // No word gave the sign, and readKept dropped any minus, so it is looked up in the text:
    // "-30%" gives -0.3, while a bare "0.3" is read as plain below.
    if (text.contains ("%"))
        return (float) (text.startsWith ("-") ? -amount : amount);

    return (float) readPlain (text);
}

juce::String liftBiasText (float value)
{
    const auto amount = std::nearbyint (100.0 * std::abs ((double) value));

    if (! (amount > 0.0))
        return "Both";
    return (value < 0.0f ? "Tame " : "Lift ") + wholeNumberText (amount) + "%";
}

// "Both" has no digits and so gives 0. A bare number counts as a percentage here, unlike in
// heatColourValue: "40" gives 0.4.
float liftBiasValue (const juce::String& text)
{
    const auto amount = readKept (text, unsignedDigits) / 100.0;
    const bool negative = text.containsIgnoreCase ("tame") || text.startsWith ("-");
    return (float) (negative ? -amount : amount);
}

juce::String irisCutText (float value)
{
    if (value < -0.005f)
        return "Dark " + frequencyText (20000.0 * std::pow (0.01, std::min (1.0, -(double) value)));
    if (value > 0.005f)
        return "Thin " + frequencyText (10.0 * std::pow (300.0, std::min (1.0, (double) value)));
    return "Open";
}

float irisCutValue (const juce::String& text)
{
    // The "k" of "dark" is not a kilo.
    const auto kiloHertz = text.toLowerCase().replace ("dark", {}).containsChar ('k');
    auto number = readKept (text, unsignedDigits);

    if (kiloHertz)
        number *= 1000.0;

    // Inverts the power in irisCutText: 2000 Hz gives -ln(0.1) / ln(0.01) = -0.5. Requiring a
    // number above 0 keeps the logarithm finite.
    if (text.containsIgnoreCase ("dark") && number > 0.0)
        return (float) (-std::log (number / 20000.0) / std::log (0.01));
    if (text.containsIgnoreCase ("thin") && number > 0.0)
        return (float) (std::log (number / 10.0) / std::log (300.0));
    if (text.containsIgnoreCase ("open"))
        return 0.0f;

    return (float) (text.startsWith ("-") ? -number / 100.0 : number / 100.0);
}

juce::String flickerShapeText (float value)
{
    if (value < 0.25f)
        return "Soft";
    if (value < 0.75f)
        return "Tri";
    return "Hard";
}

float flickerShapeValue (const juce::String& text)
{
    // Each word reads as the middle (or end) of the span that shows it.
    if (text.containsIgnoreCase ("soft"))
        return 0.0f;
    if (text.containsIgnoreCase ("hard"))
        return 1.0f;
    if (text.containsIgnoreCase ("tri"))
        return 0.5f;
    return (float) readPlain (text);
}

// Runs from 0.6 s at 0 to 10 s at 1; the middle, 0.5, shows "5.3 s".
juce::String hazeDecayText (float value)
{
    return fixedText (9.4 * value + 0.6, 1) + " s";
}

float hazeDecayValue (const juce::String& text)
{
    // Seconds as shown ("2.5 s", also "800 ms"); a bare number is the plain value.
    if (! text.containsIgnoreCase ("s"))
        return (float) readPlain (text);

    auto seconds = readKept (text, signedDigits);

    // "ms" also passes the test for "s" above, so it is sorted out here: 800 ms becomes 0.8 s.
    if (text.containsIgnoreCase ("ms"))
        seconds /= 1000.0;

    return (float) ((seconds - 0.6) / 9.4);
}

// Below 999.5 rounding gives at most 999, so the text passes from "999 ms" straight to "1.0 s".
juce::String releaseText (float value)
{
    if (value < 999.5f)
        return wholeNumberText (value) + " ms";
    return fixedText (value / 1000.0, 1) + " s";
}

float releaseValue (const juce::String& text)
{
    const auto number = readKept (text, unsignedDigits);

    // "ms" is tested first because it contains "s"; a bare number is milliseconds, and "1.5 s"
    // gives 1500.
    if (text.containsIgnoreCase ("ms") || ! text.containsIgnoreCase ("s"))
        return (float) number;
    return (float) (number * 1000.0);
}
} // namespace dravo
