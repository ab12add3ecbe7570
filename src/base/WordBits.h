#pragma once

#include <cstdint>

namespace dravo
{
/** The position of the lowest set bit of a word that is not 0, without a jump (the masks of
    vector compares are walked this way). Any thread; allocates nothing. */
inline int lowestSetBit (std::uint32_t word) noexcept
{
   #if defined(__GNUC__)
    return __builtin_ctz (word);
   #else
    int n = 0;

    for (std::uint32_t below = (word & (0u - word)) - 1u; below != 0; below >>= 1)
        ++n;

    return n;
   #endif
}

/** The position of the highest set bit of a word that is not 0. */
inline int highestSetBit (std::uint32_t word) noexcept
{
   #if defined(__GNUC__)
    return 31 - __builtin_clz (word);
   #else
    int n = -1;

    for (; word != 0; word >>= 1)
        ++n;

    return n;
   #endif
}
} // namespace dravo
