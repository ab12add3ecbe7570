#include "core/ReferenceScenario.h"
#include "dsp/spectral/FftKernels.h"

#include <gtest/gtest.h>

#include <cmath>

using dravo::test::ReferenceScenario;

namespace
{
struct PinnedRender
{
    int blockSize, samples;
    std::uint64_t vectorFftHash, plainFftHash; // the FFT's two paths differ by fused multiply-adds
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
    { 64, ReferenceScenario::totalSamples, 0xcb0425f6e57c289cull, 0x714e2293c1807d74ull },
    { 512, ReferenceScenario::totalSamples, 0xb73455a845a8e68dull, 0xc327e9df6cdcb9d4ull },
    { 64, shortRender, 0x50797d7452784ab5ull, 0xcadd26fffe5873bbull },
    { 512, shortRender, 0xdf9e530d0221b0c1ull, 0x91fa487e20249d46ull },
};

/** Renders with the FFT's vector path allowed or not, and puts it back as it was. */
std::vector<float> renderOnPath (bool vectorFft, const PinnedRender& pinned)
{
    dravo::fft::setVectorPathAllowed (vectorFft);
    auto out = ReferenceScenario::render (pinned.blockSize, pinned.samples);
    dravo::fft::setVectorPathAllowed (true);
    return out;
}

/** Checks the pinned renders of one length on the plain path, and on the vector path where
    this processor has it. */
void expectRendersAsPinned (bool shortOnes)
{
    for (const bool vectorFft : { false, true })
    {
        if (vectorFft && ! dravo::fft::isVectorPathAvailable())
            continue;

        for (const auto& pinned : pinnedRenders)
        {
            if ((pinned.samples == shortRender) != shortOnes)
                continue;

            const auto out = renderOnPath (vectorFft, pinned);

            float peak = 0.0f;
            for (auto s : out)
                peak = std::max (peak, std::abs (s));
            EXPECT_GT (peak, 0.05f) << pinned.blockSize;

            const auto hash = ReferenceScenario::hash (out);
            EXPECT_EQ (hash, vectorFft ? pinned.vectorFftHash : pinned.plainFftHash)
                << (vectorFft ? "vector" : "plain") << " FFT, block size " << pinned.blockSize << ", "
                << pinned.samples << " samples: 0x" << std::hex << hash;
        }
    }
}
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

// The short renders are also run under an emulator with processor models of other makers
// (tests/CMakeLists.txt), so the bits can't come to depend on which processor renders them.
TEST (ReferenceScenario, ShortRendersAsPinned)
{
    expectRendersAsPinned (true);
}

TEST (ReferenceScenario, WholeRendersAsPinned)
{
    if (shortRendersOnly)
        GTEST_SKIP() << "the sanitizer builds check the short renders only";

    expectRendersAsPinned (false);
}
