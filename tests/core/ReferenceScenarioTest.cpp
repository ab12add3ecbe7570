#include "core/ReferenceScenario.h"

#include <gtest/gtest.h>

#include <cmath>

using dravo::test::ReferenceScenario;

namespace
{
struct PinnedRender
{
    int blockSize;
    std::uint64_t hash;
};

// Hashes of the scenario's output as the code rendered it when they were taken. A change
// that should not be heard must keep them; one that is meant to be heard updates them.
constexpr PinnedRender pinnedRenders[] = {
    { 64, 0x55b01c61ca20f64cull },
    { 512, 0xd737aa387cabe654ull },
};
} // namespace

TEST (ReferenceScenario, ArrangesTheSliceEdits)
{
    DravoProcessor processor (true);
    processor.prepareToPlay (ReferenceScenario::rate, 512);
    ReferenceScenario::setUp (processor);

    const auto arranged = processor.getArrangedLoop();
    ASSERT_NE (arranged, nullptr);
    EXPECT_NE (arranged.get(), processor.getLoop().get());
    EXPECT_EQ (arranged->slices.starts.size(), 8u);
    EXPECT_EQ (arranged->slices.sources.front(), 7);
}

TEST (ReferenceScenario, RendersBitForBitAsPinned)
{
    for (const auto& pinned : pinnedRenders)
    {
        const auto out = ReferenceScenario::render (pinned.blockSize);

        float peak = 0.0f;
        for (auto s : out)
            peak = std::max (peak, std::abs (s));
        EXPECT_GT (peak, 0.05f) << pinned.blockSize;

        EXPECT_EQ (ReferenceScenario::hash (out), pinned.hash)
            << "block size " << pinned.blockSize << ": 0x" << std::hex << ReferenceScenario::hash (out);
    }
}
