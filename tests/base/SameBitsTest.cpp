/*
 * Checks two bitwise comparisons of float arrays against one table: the matching run counted back
 * from the end, and equality of the whole, which holds when that run covers every sample.
 */
#include "base/SameBits.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace dravo
{
namespace
{
TEST (SameBitsTest, CountsTheSharedSamplesAtTheEnd)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();

    struct Case
    {
        const char* name;
        std::vector<float> a, b;
        int shared;
    };

    // Counting stops at the first difference from the end: 1 2 3 4 against 1 5 3 4 gives 2,
    // although the first samples match too.
    const Case cases[] = {
        { "empty", {}, {}, 0 },
        { "all the same", { 1.0f, 2.0f, 3.0f }, { 1.0f, 2.0f, 3.0f }, 3 },
        { "the last differs", { 1.0f, 2.0f, 3.0f }, { 1.0f, 2.0f, 4.0f }, 0 },
        { "the first differs", { 1.0f, 2.0f, 3.0f }, { 0.0f, 2.0f, 3.0f }, 2 },
        { "one in the middle differs", { 1.0f, 2.0f, 3.0f, 4.0f }, { 1.0f, 5.0f, 3.0f, 4.0f }, 2 },
        // Bits, not values: -0 and +0 differ; the same NaN is the same.
        { "signed zeros", { 0.0f, 1.0f }, { -0.0f, 1.0f }, 1 },
        { "the same NaN", { 1.0f, nan }, { 2.0f, nan }, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (sameBitsAtEnd (c.a.data(), c.b.data(), (int) c.a.size()), c.shared);
        // Empty arrays count as the same, since 0 == 0.
        EXPECT_EQ (sameBits (c.a.data(), c.b.data(), (int) c.a.size()), c.shared == (int) c.a.size());
    }
}
} // namespace
} // namespace dravo
