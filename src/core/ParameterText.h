#pragma once

#include <juce_core/juce_core.h>

#include "base/StretchCurve.h"

/** How parameter values are shown to the host as text and read back from typed text.

    Every function here is pure and may run on any thread. Numbers are written and read
    with a point as decimal mark whatever the process locale. Typed text that yields no finite number reads as 0
    (before the parameter's range limits it).
*/
namespace dravo
{
/** Rounds to the nearest whole number, ties to even; non-finite values give 0. */
juce::String wholeNumberText (double value);

/** A cutoff or filter frequency: "1.5 kHz" from 1000 Hz up, else whole hertz ("120 Hz"). */
juce::String frequencyText (double hertz);

//==============================================================================
juce::String percentText (float value);
float percentValue (const juce::String& text);

juce::String millisecondsText (float value);
float millisecondsValue (const juce::String& text);

/** value times scale, with the given decimals and suffix, signed "+" or "-" when the
    scaled value is more than 0.0001 away from 0. */
juce::String signedUnitText (float value, int decimals, const juce::String& suffix, float scale);
float signedUnitValue (const juce::String& text, float scale);

/** The stretch factor ("1.00x", "6.0x", "20x") or "Freeze". */
juce::String stretchText (float value);
float stretchValue (const juce::String& text);

/** "Off" at the open end of the low or high cut, else the frequency. */
juce::String cutoffText (float value, bool isLow);
float cutoffValue (const juce::String& text, bool isLow);

juce::String heatColourText (float value);
float heatColourValue (const juce::String& text);

juce::String liftBiasText (float value);
float liftBiasValue (const juce::String& text);

juce::String irisCutText (float value);
float irisCutValue (const juce::String& text);

juce::String flickerShapeText (float value);
float flickerShapeValue (const juce::String& text);

juce::String hazeDecayText (float value);
float hazeDecayValue (const juce::String& text);

juce::String releaseText (float value);
float releaseValue (const juce::String& text);
} // namespace dravo
