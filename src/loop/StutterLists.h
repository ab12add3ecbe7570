#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace dravo
{
/** The six per-slice number lists carried together in the stutter text. Values are
    stored times 100.
*/
enum class SliceList
{
    chopOff,  // 100: the slice never stutters
    loop,     // LOOP override, 0..100
    pos,      // POS override, 0..100
    ramp,     // RAMP override, -100..100
    fieldX,   // the slice's own FX-field point, 3..97, 0 for none
    fieldY
};

/** The six lists as comma-list texts, with their combined text form
    "chopOff=..;loop=..;pos=..;ramp=..;fieldX=..;fieldY=..".
*/
struct StutterLists
{
    static constexpr int numLists = 6;

    std::array<juce::String, numLists> texts;

    juce::String& operator[] (SliceList list) noexcept             { return texts[(size_t) list]; }
    const juce::String& operator[] (SliceList list) const noexcept { return texts[(size_t) list]; }

    void clear();
    bool isEmpty() const;

    /** All six keys in their fixed order, empty lists included. */
    juce::String format() const;

    /** Reads a stutter text: every list is emptied first, then each "key=value" token
        separated by ";" whose trimmed key names a list (case-sensitively) stores its
        trimmed value unchanged. Other tokens are ignored. */
    static StutterLists parse (const juce::String& text);

    static const char* getKey (SliceList list) noexcept;

    /** The list a key names, or false when it names none. */
    static bool findList (const juce::String& key, SliceList& result) noexcept;

    bool operator== (const StutterLists& other) const { return texts == other.texts; }
    bool operator!= (const StutterLists& other) const { return texts != other.texts; }
};
} // namespace dravo
