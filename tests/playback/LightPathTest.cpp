/*
 * Checks how a LightPath changes from one lens order to another, with a plain LensChain as the
 * reference for a fixed order. heatAndIris builds settings that differ only in order, and runPath
 * feeds a signal through the path block by block, changing the settings at a block start. The
 * tests compare the result with a chain's output, measure its steepest step, or ask the path for
 * its order and crossfade state after each call.
 */
#include "playback/LightPath.h"
#include "support/PreparedLensChain.h"
#include "LensTestSignals.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>

using namespace dravo;
using namespace dravo::test;

namespace
{
constexpr double sampleRate = 48000.0;

LensChain::Settings heatAndIris (const LensOrder& order)
{
    LensChain::Settings s;
    s.heatAmt = 1.0f;
    s.irisAmt = 1.0f;
    s.irisCut = -1.0f;
    s.trailsAmt = 0.7f;
    s.trailsTime = 0;
    s.order = order;
    return s;
}

constexpr LensOrder heatFirst { 0, 2, 1, 3, 4, 5 };
constexpr LensOrder irisFirst { 2, 0, 1, 3, 4, 5 };

/** Runs a light path over a signal in blocks, switching to a second settings record at a
    given sample (rounded to the block). */
void runPath (LightPath& path, Stereo& s, const LensChain::Settings& before, const LensChain::Settings& after,
              int switchAt, int blockSize)
{
    const auto beatsPerSample = 120.0 / (60.0 * sampleRate);

    for (int pos = 0; pos < s.size(); pos += blockSize)
    {
        const auto n = std::min (blockSize, s.size() - pos);
        // The first sample of a block picks its settings, so a switchAt inside a block takes
        // effect at the next one. With 0, every block gets the second record.
        path.process (s.left.data() + pos, s.right.data() + pos, n, pos < switchAt ? before : after, 120.0,
                      pos * beatsPerSample);
    }
}

float largestStep (const std::vector<float>& x, int from, int to)
{
    float largest = 0.0f;

    // Starts at 1 at the earliest, because each step looks back one sample.
    for (int i = std::max (1, from); i < to; ++i)
        largest = std::max (largest, std::abs (x[(size_t) i] - x[(size_t) i - 1]));

    return largest;
}
} // namespace

TEST (LightPath, FirstOrderAfterPrepareIsTakenOverDirectly)
{
    auto path = std::make_unique<LightPath>();
    path->prepare (sampleRate, 512);
    auto chain = dravo::test::preparedLensChain (sampleRate);

    const auto s = heatAndIris (irisFirst);
    // Both copies hold the same samples and run with the same block size, tempo and beats, so the
    // comparisons below need no tolerance.
    auto viaPath = makeSine (150.0, sampleRate, 8192, 0.6f), viaChain = viaPath;
    runPath (*path, viaPath, s, s, 0, 512);
    runChain (*chain, viaChain, s, 120.0, 512);

    EXPECT_FALSE (path->isCrossfading());
    EXPECT_EQ (path->getCurrentOrder(), irisFirst);
    EXPECT_EQ (viaPath.left, viaChain.left);
    EXPECT_EQ (viaPath.right, viaChain.right);
}

TEST (LightPath, ReorderCrossfadesWithoutAClick)
{
    const auto n = (int) (0.5 * sampleRate);
    const auto switchAt = 256 * 40;
    const auto input = makeSine (150.0, sampleRate, n, 0.6f);

    auto path = std::make_unique<LightPath>();
    path->prepare (sampleRate, 512);
    auto out = input;
    runPath (*path, out, heatAndIris (heatFirst), heatAndIris (irisFirst), switchAt, 256);

    // Steady-state steepness of each order on its own.
    float steady = 0.0f;
    Stereo hard ((size_t) n);

    for (const auto& order : { heatFirst, irisFirst })
    {
        auto chain = dravo::test::preparedLensChain (sampleRate);
        auto alone = input;
        runChain (*chain, alone, heatAndIris (order), 120.0, 256);
        // Measures from sample 12000 on, which keeps the onset of the sine out of the reference.
        steady = std::max (steady, largestStep (alone.left, n / 2, n));

        // A hard switch between the two orders at the same moment, for comparison.
        for (int i = 0; i < n; ++i)
            if ((i < switchAt) == (order == heatFirst))
                hard.left[(size_t) i] = alone.left[(size_t) i];
    }

    // 50 ms is 2400 samples to each side of 10240, so the window holds the whole 960-sample
    // crossfade.
    const auto window = (int) (0.05 * sampleRate);
    const auto crossfaded = largestStep (out.left, switchAt - window, switchAt + window);
    const auto switched = largestStep (hard.left, switchAt - window, switchAt + window);

    EXPECT_LE (crossfaded, 1.25f * steady);
    // Gives the check above its meaning: if a hard switch were no steeper, a path without a
    // crossfade could pass too.
    EXPECT_GT (switched, 2.0f * steady) << "the orders sound different enough to click when switched hard";
    EXPECT_EQ (path->getCurrentOrder(), irisFirst);
}

TEST (LightPath, SecondReorderWaitsForTheFirstCrossfade)
{
    auto path = std::make_unique<LightPath>();
    path->prepare (sampleRate, 256);
    Stereo block (256);
    const auto beat = 0.0;

    const LensOrder third { 5, 4, 3, 2, 1, 0 };
    // The first call only sets the starting order. The second begins the crossfade, and the path
    // reports the new order from then on.
    path->process (block.left.data(), block.right.data(), 256, heatAndIris (heatFirst), 120.0, beat);
    path->process (block.left.data(), block.right.data(), 256, heatAndIris (irisFirst), 120.0, beat);
    EXPECT_TRUE (path->isCrossfading());
    EXPECT_EQ (path->getCurrentOrder(), irisFirst);

    // 960 samples of crossfade at 48 kHz: blocks 1..3 are still inside it.
    int blocks = 1;

    while (path->isCrossfading())
    {
        path->process (block.left.data(), block.right.data(), 256, heatAndIris (third), 120.0, beat);
        EXPECT_EQ (path->getCurrentOrder(), irisFirst);
        ++blocks;
    }

    // The block that began the crossfade counts as the first: three blocks cover 768 samples, and
    // the fourth reaches 1024, past 960.
    EXPECT_EQ (blocks, 4);
    path->process (block.left.data(), block.right.data(), 256, heatAndIris (third), 120.0, beat);
    EXPECT_EQ (path->getCurrentOrder(), third);
    EXPECT_TRUE (path->isCrossfading());
}

TEST (LightPath, LongBlocksCrossfadeInPiecesWithOneRamp)
{
    const auto n = 8192;
    const auto input = makeSine (440.0, sampleRate, n, 0.5f);
    // A multiple of both block sizes, so the three runs switch at the same sample.
    const auto switchAt = 2048;

    std::vector<std::vector<float>> results;

    // The second pair passes blocks eight times as long as prepared. A ramp that restarted in each
    // piece would differ from the first run, where the 960 samples fit in one block.
    for (auto [prepared, block] : { std::pair { 2048, 2048 }, std::pair { 256, 2048 }, std::pair { 256, 256 } })
    {
        auto path = std::make_unique<LightPath>();
        path->prepare (sampleRate, prepared);
        auto out = input;
        runPath (*path, out, heatAndIris (heatFirst), heatAndIris (irisFirst), switchAt, block);
        results.push_back (out.left);
    }

    for (size_t r = 1; r < results.size(); ++r)
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR (results[r][(size_t) i], results[0][(size_t) i], 1e-5f) << "run " << r << " sample " << i;
}

TEST (LightPath, AllOffStaysExactThroughAReorder)
{
    auto path = std::make_unique<LightPath>();
    path->prepare (sampleRate, 512);
    LensChain::Settings a, b;
    b.order = { 5, 3, 1, 0, 2, 4 };

    const auto dry = makeSine (1234.0, sampleRate, 8000, 0.9f);
    auto wet = dry;
    runPath (*path, wet, a, b, 2048, 512);
    // Equality is exact, so blending two equal signals must not round: g * a + (1 - g) * a can
    // miss a by a bit.
    EXPECT_EQ (wet.left, dry.left);
    EXPECT_EQ (wet.right, dry.right);
}

TEST (LightPath, ReorderDoesNotAllocate)
{
    for (auto rate : { 48000.0, 192000.0 })
    {
        auto path = std::make_unique<LightPath>();
        path->prepare (rate, 512);
        auto sig = makeSine (300.0, rate, 4096, 0.5f);
        auto s = heatAndIris (heatFirst);
        s.liftAmt = s.flickerAmt = s.hazeAmt = 1.0f;

        // Runs before the counter exists, so the new order below starts a crossfade inside the
        // counted part.
        path->process (sig.left.data(), sig.right.data(), 512, s, 120.0, 0.0);

        AllocationCounter counter;
        s.order = irisFirst;

        for (int pos = 512; pos + 512 <= sig.size(); pos += 512)
            path->process (sig.left.data() + pos, sig.right.data() + pos, 512, s, 120.0, 0.0);

        path->process (sig.left.data(), sig.right.data(), 4096, s, 30.0, 0.0); // longer than prepared
        EXPECT_EQ (counter.count(), 0u) << rate;
    }
}
