#include "core/PresetValues.h"

#include <cmath>

namespace dravo
{
namespace
{
/** Unsigned, so that the wrap-around is defined. */
void hashText (std::uint32_t& h, const juce::String& text) noexcept
{
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        h = 31u * h + (std::uint32_t) *p;
}
} // namespace

std::int32_t sliceTextHash (const SliceState& state) noexcept
{
    std::uint32_t h = 0;
    const juce::String* texts[] { &state.marks, &state.pitch, &state.level, &state.stutter, &state.order };

    for (size_t i = 0; i < std::size (texts); ++i)
    {
        if (i > 0)
            h = 31u * h + (std::uint32_t) '|';

        hashText (h, *texts[i]);
    }

    // Two's complement read without relying on the conversion of an out-of-range value.
    return h <= 0x7fffffffu ? (std::int32_t) h : (std::int32_t) ((std::int64_t) h - ((std::int64_t) 1 << 32));
}

bool presetValuesDiffer (const std::vector<double>& values, const std::vector<double>& snapshot) noexcept
{
    if (values.size() != snapshot.size())
        return false;

    for (size_t i = 0; i < values.size(); ++i)
        if (std::abs (values[i] - snapshot[i]) > presetValueTolerance)
            return true;

    return false;
}
} // namespace dravo
