#include "core/ReferenceScenario.h"
#include "dsp/spectral/FftKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using dravo::test::ReferenceScenario;

namespace
{
enum class Scenario
{
    whole,   // every stage, the slice edits, keys, the BYPASS compare
    frozen   // slow mode, then frozen, a key sustained: the freeze voices
};

struct PinnedRender
{
    Scenario scenario;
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

// Hashes of the scenarios' output as the code rendered them when they were taken. A change
// that should not be heard must keep them; one that is meant to be heard updates them.
constexpr PinnedRender pinnedRenders[] = {
    { Scenario::whole, 64, ReferenceScenario::totalSamples, 0x32b31149435151a4ull, 0x3ba0795010b93d85ull },
    { Scenario::whole, 512, ReferenceScenario::totalSamples, 0x357d9de14c6f1239ull, 0xcb8faab9d57a7a14ull },
    { Scenario::whole, 64, shortRender, 0x17ed17b96906a838ull, 0x43df0b7392e5327bull },
    { Scenario::whole, 512, shortRender, 0x96d0cb4913b8085cull, 0x259d8e9086c535d8ull },
    { Scenario::frozen, 512, ReferenceScenario::frozenSamples, 0x91846870744d6a51ull, 0xe06f4e2d20d6bc5cull },
};

/** Renders with the FFT's vector path allowed or not, and puts it back as it was. */
std::vector<float> renderOnPath (bool vectorFft, const PinnedRender& pinned)
{
    dravo::fft::setVectorPathAllowed (vectorFft);
    auto out = pinned.scenario == Scenario::frozen ? ReferenceScenario::renderFrozen (pinned.blockSize, pinned.samples)
                                                   : ReferenceScenario::render (pinned.blockSize, pinned.samples);
    dravo::fft::setVectorPathAllowed (true);
    return out;
}

/** Checks the chosen pinned renders on the plain path, and on the vector path where this
    processor has it. */
void expectRendersAsPinned (const std::function<bool (const PinnedRender&)>& chosen)
{
    for (const bool vectorFft : { false, true })
    {
        if (vectorFft && ! dravo::fft::isVectorPathAvailable())
            continue;

        for (const auto& pinned : pinnedRenders)
        {
            if (! chosen (pinned))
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

bool isShortWhole (const PinnedRender& pinned)
{
    return pinned.scenario == Scenario::whole && pinned.samples == shortRender;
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
    expectRendersAsPinned (isShortWhole);
}

TEST (ReferenceScenario, WholeRendersAsPinned)
{
    if (shortRendersOnly)
        GTEST_SKIP() << "the sanitizer builds check the short renders only";

    expectRendersAsPinned ([] (const PinnedRender& pinned) { return pinned.scenario == Scenario::whole && ! isShortWhole (pinned); });
}

// Short too, and run under the emulator as well: with the short whole render it reaches every
// function compiled twice, so that both copies are checked against the pins.
TEST (ReferenceScenario, FrozenRendersAsPinned)
{
    expectRendersAsPinned ([] (const PinnedRender& pinned) { return pinned.scenario == Scenario::frozen; });
}
