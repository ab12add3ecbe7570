#pragma once

#include <juce_core/juce_core.h>

#include <map>

/** The editor's tips: every hint key with the short texts the bottom bar cycles through
    when the user touches a control that carries the key.

    The table is built once, thread-safely, on first use and stays unchanged until exit;
    any thread may read it. hintsFor allocates its result.
*/
namespace dravo
{
/** The component property that holds a control's hint key (a text; none or empty: no key). */
constexpr const char* hintProperty = "hint";

/** Every key with its tips (1 to 4), in the order they show. */
const std::map<juce::String, juce::StringArray>& hintTable();

/** The tips a touch on a control with this key shows: the key's own, followed for the six
    lens keys ("heat" ... "haze") by the four "lenses" tips. Empty for an unknown or empty key. */
juce::StringArray hintsFor (const juce::String& key);
} // namespace dravo
