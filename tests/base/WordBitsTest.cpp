/*
 * Checks the positions of the lowest and highest set bits of a 32-bit word, counted from 0.
 */
#include "base/WordBits.h"

#include <gtest/gtest.h>

namespace dravo
{
namespace
{
TEST (WordBitsTest, FindsTheLowestAndHighestSetBits)
{
    struct Case
    {
        std::uint32_t word;
        int lowest, highest;
    };

    // In 0x0000a000 the digit a covers bits 12 to 15 and sets 13 and 15.
    const Case cases[] = {
        { 1u, 0, 0 }, { 0x80000000u, 31, 31 }, { 0xffffffffu, 0, 31 }, { 0x0000a000u, 13, 15 },
        { 0x00000f00u, 8, 11 }, { 0x80000001u, 0, 31 }, { 6u, 1, 2 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (lowestSetBit (c.word), c.lowest) << std::hex << c.word;
        EXPECT_EQ (highestSetBit (c.word), c.highest) << std::hex << c.word;
    }
}
} // namespace
} // namespace dravo
