#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace dravo
{
/** Six lens indices in processing order (0 heat, 1 lift, 2 iris, 3 flicker, 4 trails, 5 haze). */
using LensOrder = std::array<std::uint8_t, 6>;

/** The packed form: six 4-bit fields, the first lens in the lowest bits. */
constexpr std::uint32_t defaultPackedLensOrder = 0x543210;

inline constexpr LensOrder defaultLensOrder() noexcept { return { 0, 1, 2, 3, 4, 5 }; }

/** "heat", "lift", "iris", "flicker", "trails", "haze" for 0..5; empty for anything else. */
juce::String lensName (int lens);

std::uint32_t packLensOrder (const LensOrder& order) noexcept;

/** Reads the six fields, each clamped to 5. */
LensOrder unpackLensOrder (std::uint32_t packed) noexcept;

/** The lens names in order, joined by single blanks. */
juce::String lensOrderToText (const LensOrder& order);

/** Reads lens names separated by blanks or commas, ignoring case, unknown words and
    repeats; lenses not named follow in index order. Always a permutation of 0..5. */
LensOrder lensOrderFromText (const juce::String& text);

/** The order with one lens moved to a new place (clamped to 0..5); the lenses in between
    shift by one. A lens that is not in the order leaves it unchanged. */
LensOrder moveLens (const LensOrder& order, int lens, int place) noexcept;

/** The same on a packed order word: read once, written with one exchange. */
void moveLens (std::atomic<std::uint32_t>& packedOrder, int lens, int place) noexcept;
} // namespace dravo
