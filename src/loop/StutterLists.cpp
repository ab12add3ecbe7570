/*
 * Packs the stutter lists into one text and unpacks them again. Both directions use one key table,
 * whose index doubles as the SliceList value and the slot in texts, so table and enum must keep
 * the same order.
 */
#include "loop/StutterLists.h"

namespace dravo
{
namespace
{
constexpr std::array<const char*, StutterLists::numLists> keys { "chopOff", "loop", "pos", "ramp", "fieldX", "fieldY" };
} // namespace

void StutterLists::clear()
{
    for (auto& text : texts)
        text.clear();
}

bool StutterLists::isEmpty() const
{
    for (auto& text : texts)
        if (text.isNotEmpty())
            return false;

    return true;
}

juce::String StutterLists::format() const
{
    juce::String result;

    for (size_t i = 0; i < keys.size(); ++i)
    {
        if (i > 0)
            result << ";";

        result << keys[i] << "=" << texts[i];
    }

    return result;
}

StutterLists StutterLists::parse (const juce::String& text)
{
    StutterLists result;

    for (auto& token : juce::StringArray::fromTokens (text, ";", ""))
    {
        // The first '=' splits the token, so a value may hold further ones. A bare key counts as
        // an empty value: "loop=5;loop" leaves loop empty, since the later token wins.
        const auto equals = token.indexOfChar ('=');
        const auto key = (equals < 0 ? token : token.substring (0, equals)).trim();
        const auto value = equals < 0 ? juce::String() : token.substring (equals + 1).trim();

        // Holds no value until findList returns true.
        SliceList list;
        if (findList (key, list))
            result[list] = value;
    }

    return result;
}

const char* StutterLists::getKey (SliceList list) noexcept
{
    return keys[(size_t) list];
}

bool StutterLists::findList (const juce::String& key, SliceList& result) noexcept
{
    for (size_t i = 0; i < keys.size(); ++i)
    {
        if (key == keys[i])
        {
            result = (SliceList) i;
            return true;
        }
    }

    return false;
}
} // namespace dravo
