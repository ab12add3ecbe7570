/*
 * Runs whole stereo signals through the six-lens chain and judges the samples that come out. A
 * test takes a chain from preparedLensChain, processes noise in place with runChain, runLens or
 * setTargets followed by processLens, then compares the result with a kept copy or another chain,
 * or asks allNormalOrZero. A chain carries state from call to call, which is why the tests of
 * tails, copies and resets go on with a used one.
 */
#include "playback/LensChain.h"
#include "support/PreparedLensChain.h"
#include "LensTestSignals.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace dravo;
using namespace dravo::test;

namespace
{
// Every amount is at 1, so a test that wants a lens off must zero it.
LensChain::Settings everythingOn()
{
    LensChain::Settings s;
    s.heatAmt = 1.0f;
    s.heatColor = -0.5f;
    s.liftAmt = 1.0f;
    s.liftBias = 0.0f;
    s.liftSpeed = 1.0f;
    s.irisAmt = 1.0f;
    s.irisCut = -0.2f;
    s.irisTilt = 0.5f;
    s.flickerAmt = 1.0f;
    s.flickerRate = 4;
    s.flickerShape = 1.0f;
    s.trailsAmt = 1.0f;
    s.trailsTime = 1;
    s.trailsFeedback = 0.9f;
    s.hazeAmt = 1.0f;
    s.hazeSize = 1.0f;
    s.hazeDecay = 1.0f;
    return s;
}
} // namespace

// The parameter is a sample rate in Hz. Lengths given in seconds scale with it: 0.2 s is 9600
// samples at 48000.
class LensChainTest : public ::testing::TestWithParam<double> {};

TEST_P (LensChainTest, ZeroAmountsAreAnExactIdentityInAnyOrder)
{
    // Every lens off, but every other setting far from its default.
    const auto sr = GetParam();
    auto s = everythingOn();
    s.heatAmt = s.liftAmt = s.irisAmt = s.flickerAmt = s.trailsAmt = s.hazeAmt = 0.0f;

    // Forward, reversed and mixed: the dry signal must come out of each, so no lens may depend on
    // its place to be an identity.
    const std::array<std::uint8_t, 6> orders[] = { { 0, 1, 2, 3, 4, 5 }, { 5, 4, 3, 2, 1, 0 }, { 3, 0, 5, 1, 4, 2 } };

    for (const auto& order : orders)
    {
        s.order = order;
        auto chain = dravo::test::preparedLensChain (sr);

        const auto dry = stereoNoise ((int) (0.2 * sr), 1.0f, 7);
        auto wet = dry;
        runChain (*chain, wet, s, 133.0, 300);
        EXPECT_EQ (wet.left, dry.left);
        EXPECT_EQ (wet.right, dry.right);
    }
}

TEST_P (LensChainTest, StaysFiniteAndFreeOfDenormals)
{
    const auto sr = GetParam();
    const auto n = (int) (0.5 * sr);

    struct Input { const char* name; Stereo signal; };
    Input inputs[] = { { "silence", Stereo ((size_t) n) }, { "impulse", Stereo ((size_t) n) },
                       { "full-scale noise", stereoNoise (n, 1.0f, 3) } };
    inputs[1].signal.left[0] = inputs[1].signal.right[0] = 1.0f;

    for (auto& input : inputs)
    {
        SCOPED_TRACE (input.name);
        auto chain = dravo::test::preparedLensChain (sr);
        runChain (*chain, input.signal, everythingOn());
        EXPECT_TRUE (allNormalOrZero (input.signal));

        // A long silence afterwards: the tails die away without leaving denormals.
        Stereo after ((size_t) n);
        // The used chain goes on with zero input, so whatever appears in this signal comes from
        // the state the first run left behind.
        runChain (*chain, after, everythingOn());
        EXPECT_TRUE (allNormalOrZero (after));
    }
}

TEST_P (LensChainTest, EveryLensSoundsTheSameWhateverTheBlockSize)
{
    // The settings move every 12800 samples, on the same samples whatever the blocks: the
    // amounts rise, fall to 0 and come back, the IRIS cut glides both ways, HEAT's colour
    // crosses 0, LIFT learns, stops and hears a new loop.
    constexpr int step = 12800;
    const auto sr = GetParam();
    const auto input = stereoNoise (4 * step, 0.7f, 21);
    // The ints only lend two distinct addresses to stand for two loops. No Loop lives there, so
    // the pointers may be compared but not followed.
    const int loops[] = { 1, 2 };

    // HAZE falls idle (and stops its wobble) at the start of the block after its amount lands
    // on 0, so where depends on the blocks: its amount only dips.
    const auto settingsAt = [&] (int lens, int position)
    {
        auto s = everythingOn();
        // Integer division gives the stage: positions 0 to 12799 are 0, 12800 starts 1 and the
        // last sample, 51199, is still 3, so the four-entry tables are not overrun.
        const auto k = position / step;
        const float amounts[] = { 0.7f, 0.2f, lens == LensChain::hazeLens ? 0.05f : 0.0f, 1.0f };
        const float cuts[] = { -0.8f, 0.6f, 0.6f, -0.1f };
        const float colours[] = { -0.6f, 0.5f, 0.5f, 0.0f };
        s.heatAmt = s.liftAmt = s.irisAmt = s.flickerAmt = s.trailsAmt = s.hazeAmt = amounts[k];
        s.irisCut = cuts[k];
        s.heatColor = colours[k];
        s.flickerShape = k == 1 ? 0.2f : 0.8f;
        s.sounding = k != 1;
        // The address stays the same for three stages and changes at sample 38400, where the new
        // loop begins.
        s.loop = reinterpret_cast<const Loop*> (&loops[k < 3 ? 0 : 1]);
        return s;
    };

    for (int lens = 0; lens < LensChain::numLenses; ++lens)
    {
        std::vector<Stereo> outputs;

        // Each size must divide a stage: 12800 is 25 blocks of 512 or 128 of 100. No block then
        // spans a change of settings, and the last one ends exactly at the end of the signal,
        // which the raw pointers below require.
        for (const int blockSize : { 512, 1, 100 })
        {
            auto chain = dravo::test::preparedLensChain (sr);
            auto signal = input;

            for (int pos = 0; pos < signal.size(); pos += blockSize)
            {
                const auto s = settingsAt (lens, pos);
                chain->setTargets (s);
                // The start beat follows from the sample position at 128 beats a minute: sample
                // 12800 at 48000 Hz is 12800 * 128 / 2880000, about 0.569 beats.
                chain->processLens (lens, signal.left.data() + pos, signal.right.data() + pos, blockSize, s, 128.0,
                                    pos * 128.0 / (60.0 * sr));
            }

            outputs.push_back (signal);
        }

        // FLICKER's phase comes from the block's start beat, whose last bits depend on where
        // the block starts; every other lens must give the same bits.
        const auto allowed = lens == LensChain::flickerLens ? 1.0e-6f : 0.0f;

        for (size_t k = 1; k < outputs.size(); ++k)
        {
            float worst = 0.0f;

            for (int i = 0; i < input.size(); ++i)
                worst = std::max ({ worst, std::abs (outputs[k].left[(size_t) i] - outputs[0].left[(size_t) i]),
                                    std::abs (outputs[k].right[(size_t) i] - outputs[0].right[(size_t) i]) });

            EXPECT_LE (worst, allowed) << "lens " << lens << ", blocks " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, LensChainTest, ::testing::ValuesIn (testSampleRates));

TEST (LensChain, HostileSettingsKeepTheOutputFinite)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    LensChain::Settings s;
    s.heatAmt = inf;
    s.heatColor = nan;
    s.liftAmt = 7.0f;
    s.liftBias = -inf;
    s.liftSpeed = nan;
    s.irisAmt = nan;
    s.irisCut = inf;
    s.irisTilt = -40.0f;
    s.flickerAmt = -3.0f;
    s.flickerRate = -9;
    s.flickerShape = nan;
    s.trailsAmt = 2.0f;
    s.trailsTime = 99;
    s.trailsFeedback = inf;
    s.hazeAmt = 1.0f;
    s.hazeSize = 1e9f;
    s.hazeDecay = -5.0f;

    // One chain serves all four tempos without a reset, so a NaN or infinity caught in its state
    // at one tempo could still show in the next pass.
    auto chain = dravo::test::preparedLensChain (48000.0);

    for (auto bpm : { 0.0, -120.0, std::numeric_limits<double>::quiet_NaN(), 1e12 })
    {
        auto sig = stereoNoise (4096, 1.0f, 11);
        const auto beatsPerSample = 1.0 / 48000.0;
        chain->setTargets (s);

        for (int lens = 0; lens < 6; ++lens)
            chain->processLens (lens, sig.left.data(), sig.right.data(), sig.size(), s, bpm,
                                std::numeric_limits<double>::infinity() * beatsPerSample);

        EXPECT_TRUE (allNormalOrZero (sig)) << bpm;
    }
}

TEST (LensChain, SkipsUnknownLensesAndCopiesWithoutAllocating)
{
    auto a = dravo::test::preparedLensChain (96000.0);
    auto b = dravo::test::preparedLensChain (96000.0);

    auto s = everythingOn();
    // No entry is a valid index of 0 to 5, while the amounts are at 1, so a single lens let
    // through would alter the noise.
    s.order = { 9, 6, 15, 7, 8, 200 };
    const auto dry = stereoNoise (2048, 0.5f, 5);
    auto wet = dry;
    runChain (*a, wet, s);
    EXPECT_EQ (wet.left, dry.left) << "indices above 5 do nothing";

    s.order = { 0, 1, 2, 3, 4, 5 };
    auto warm = stereoNoise (20000, 0.5f, 6);
    runChain (*a, warm, s);

    {
        // The scope holds the assignment alone, which keeps allocations by the signals and runs
        // around it out of the count.
        AllocationCounter counter;
        *b = *a;
        EXPECT_EQ (counter.count(), 0u);
    }

    // The copy carries every line and state: both chains go on identically.
    auto x = stereoNoise (30000, 0.5f, 8), y = x;
    // Both chains get equal noise and settings, so a difference between x and y points to state
    // the copy missed.
    runChain (*a, x, s);
    runChain (*b, y, s);
    EXPECT_EQ (x.left, y.left);
    EXPECT_EQ (x.right, y.right);
}

TEST (LensChain, SettingsAndRatesHeardBeforeAResetLeaveNoTrace)
{
    // A lens that ran at one rate or with other slow settings, then was reset (or prepared
    // anew), must sound exactly as a chain that only ever knew the new ones.
    struct Case
    {
        const char* name;
        int lens;
        double rateBefore, rateAfter;
        float before, after;   // LIFT's speed, HAZE's size or decay
        bool hazeDecay;
    };

    const Case cases[] = {
        { "lift, speed", LensChain::liftLens, 48000.0, 48000.0, 0.2f, 0.9f, false },
        { "lift, rate", LensChain::liftLens, 44100.0, 96000.0, 0.5f, 0.5f, false },
        { "haze, size", LensChain::hazeLens, 48000.0, 48000.0, 0.2f, 0.9f, false },
        { "haze, decay", LensChain::hazeLens, 48000.0, 48000.0, 0.1f, 1.0f, true },
        { "haze, rate", LensChain::hazeLens, 96000.0, 44100.0, 0.6f, 0.6f, false },
    };

    for (const auto& c : cases)
    {
        // The value lands in liftSpeed and in one HAZE field for every case. Only lens c.lens is
        // run, so the setting meant for the other lens has no part in the result.
        const auto settingsFor = [&] (float value)
        {
            auto s = everythingOn();
            s.liftSpeed = value;
            (c.hazeDecay ? s.hazeDecay : s.hazeSize) = value;
            return s;
        };

        auto used = preparedLensChain (c.rateBefore);
        auto first = stereoNoise ((int) (0.3 * c.rateBefore), 0.5f, 5);
        runLens (*used, c.lens, first, settingsFor (c.before), 120.0, 0.0, 64);

        if (c.rateAfter != c.rateBefore)
            used->prepare (c.rateAfter);
        else
            used->reset();

        auto fresh = preparedLensChain (c.rateAfter);
        const auto input = stereoNoise ((int) (0.4 * c.rateAfter), 0.5f, 6);
        auto heardByUsed = input, heardByFresh = input;
        runLens (*used, c.lens, heardByUsed, settingsFor (c.after));
        runLens (*fresh, c.lens, heardByFresh, settingsFor (c.after));

        EXPECT_EQ (heardByUsed.left, heardByFresh.left) << c.name;
        EXPECT_EQ (heardByUsed.right, heardByFresh.right) << c.name;
        // Guards against an empty pass: a lens that left the noise untouched would also make the
        // two chains agree.
        EXPECT_NE (heardByFresh.left, input.left) << c.name;
    }
}
