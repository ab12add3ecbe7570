/*
 * Converts a lens order between its array, packed word and text forms, and moves one lens within
 * it. The array is the common ground: both readers produce it, both writers take it, and the
 * atomic moveLens unpacks, moves and packs again.
 */
#include "playback/LensOrder.h"

#include <algorithm>

namespace dravo
{
juce::String lensName (int lens)
{
    static const char* const names[] = { "heat", "lift", "iris", "flicker", "trails", "haze" };
    return lens >= 0 && lens < 6 ? juce::String (names[lens]) : juce::String();
}

std::uint32_t packLensOrder (const LensOrder& order) noexcept
{
    std::uint32_t packed = 0;

    for (size_t i = 0; i < order.size(); ++i)
        packed |= (std::uint32_t) (order[i] & 0xf) << (4 * i);

    return packed;
}

LensOrder unpackLensOrder (std::uint32_t packed) noexcept
{
    LensOrder order {};

    // Clamping keeps each entry usable as a lens index but not unique: fields 5, 6 and 7 all come
    // out as 5.
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = (std::uint8_t) std::min<std::uint32_t> ((packed >> (4 * i)) & 0xf, 5);

    return order;
}

juce::String lensOrderToText (const LensOrder& order)
{
    juce::StringArray names;

    for (auto lens : order)
        names.add (lensName ((int) lens));

    return names.joinIntoString (" ");
}

LensOrder lensOrderFromText (const juce::String& text)
{
    LensOrder order {};
    size_t count = 0;
    bool listed[6] {};

    // Skips repeats, so the first mention decides a lens's place: "haze, LIFT haze" gives 5 1,
    // which the last loop completes to 5 1 0 2 3 4.
    const auto add = [&] (int lens)
    {
        if (count < order.size() && ! listed[lens])
        {
            listed[lens] = true;
            order[count++] = (std::uint8_t) lens;
        }
    };

    for (const auto& token : juce::StringArray::fromTokens (text, " ,", {}))
        for (int lens = 0; lens < 6; ++lens)
            if (token.equalsIgnoreCase (lensName (lens)))
                add (lens);

    for (int lens = 0; lens < 6; ++lens)
        add (lens);

    return order;
}

LensOrder moveLens (const LensOrder& order, int lens, int place) noexcept
{
    const auto found = std::find (order.begin(), order.end(), lens);

    if (lens < 0 || found == order.end())
        return order;

    auto result = order;
    const auto from = (int) std::distance (order.begin(), found);
    const auto to = std::clamp (place, 0, 5);
    auto* data = result.data();

    // Rotates just the span between the two places: in 0 1 2 3 4 5, lens 1 moved to place 3 gives
    // 0 2 3 1 4 5.
    if (from < to)
        std::rotate (data + from, data + from + 1, data + to + 1);
    else if (from > to)
        std::rotate (data + to, data + from, data + from + 1);

    return result;
}

void moveLens (std::atomic<std::uint32_t>& packedOrder, int lens, int place) noexcept
{
    const auto order = unpackLensOrder (packedOrder.load());
    packedOrder.exchange (packLensOrder (moveLens (order, lens, place)));
}
} // namespace dravo
