#include "core/ReferenceScenario.h"

#include <gtest/gtest.h>

#include <cmath>

using dravo::test::ReferenceScenario;

namespace
{
struct PinnedRender
{
    int blockSize, samples;
    std::uint64_t hash;
};

// The sanitizer builds run ten times slower: they check the first four seconds only.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool shortRendersOnly = true;
#else
constexpr bool shortRendersOnly = false;
#endif
constexpr int shortRender = 4 * (int) ReferenceScenario::rate;

// Hashes of the scenario's output as the code rendered it when they were taken. A change
// that should not be heard must keep them; one that is meant to be heard updates them.
constexpr PinnedRender pinnedRenders[] = {
    { 64, ReferenceScenario::totalSamples, 0x1f78fbef297d70bbull },
    { 512, ReferenceScenario::totalSamples, 0xe21acb634e67a7e9ull },
    { 64, shortRender, 0x3e2913d7de021511ull },
    { 512, shortRender, 0x5c28c3792eb14b23ull },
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
        if (shortRendersOnly && pinned.samples != shortRender)
            continue;

        const auto out = ReferenceScenario::render (pinned.blockSize, pinned.samples);

        float peak = 0.0f;
        for (auto s : out)
            peak = std::max (peak, std::abs (s));
        EXPECT_GT (peak, 0.05f) << pinned.blockSize;

        EXPECT_EQ (ReferenceScenario::hash (out), pinned.hash)
            << "block size " << pinned.blockSize << ", " << pinned.samples << " samples: 0x" << std::hex << ReferenceScenario::hash (out);
    }
}
