/*
 * Sends sines through the heat, lift and iris lenses, one lens at a time, and measures harmonics,
 * level and frequency response in a late window of the output against a dry copy. runLens handles
 * whole signals; where the state between blocks matters, a test calls setTargets once and then
 * processLens block by block. The level ramps, learnt band levels and filter memory stay in the
 * chain between calls, so the order of the runs is part of each test.
 */
#include "playback/LensChain.h"
#include "support/PreparedLensChain.h"
#include "LensTestSignals.h"

#include <gtest/gtest.h>

#include <memory>

using namespace dravo;
using namespace dravo::test;

//==============================================================================
class HeatLensTest : public ::testing::TestWithParam<double> {};

TEST_P (HeatLensTest, FullAmountAddsHarmonicsAtAMatchedLevel)
{
    const auto sr = GetParam();
    struct Case { float colour; bool evenHarmonics; };

    for (auto c : { Case { 0.0f, false }, Case { 1.0f, false }, Case { -1.0f, true } })
    {
        SCOPED_TRACE (c.colour);
        auto chain = preparedLensChain (sr);
        LensChain::Settings s;
        s.heatAmt = 1.0f;
        s.heatColor = c.colour;

        const auto n = (int) (0.6 * sr);
        const auto dry = makeSine (200.0, sr, n, 0.5f);
        auto wet = dry;
        runLens (*chain, LensChain::heatLens, wet, s);

        // Measures the last 200 ms, when level matching and DC blocker have settled. The window
        // holds whole cycles of all three tones (40, 80 and 120), so one tone does not leak into
        // the reading of another.
        const auto start = (int) (0.4 * sr), length = (int) (0.2 * sr);
        const auto fundamental = toneAmplitude (wet.left, start, length, 200.0, sr);
        const auto second = toneAmplitude (wet.left, start, length, 400.0, sr) / fundamental;
        const auto third = toneAmplitude (wet.left, start, length, 600.0, sr) / fundamental;

        // Shows that the measurement itself reads almost nothing at 600 Hz for a clean sine, so
        // the third harmonic found below comes from the lens.
        EXPECT_LT (toneAmplitude (dry.left, start, length, 600.0, sr), 1e-4);
        EXPECT_GT (third, 0.05) << "drive 5 must shape the sine";

        if (c.evenHarmonics)
            EXPECT_GT (second, 0.02) << "a negative colour saturates asymmetrically";
        else
            EXPECT_LT (second, 1e-3) << "a symmetric curve makes odd harmonics only";

        // Level matching keeps the loudness, and the DC blocker removes the offset.
        EXPECT_NEAR (toDb (rms (wet.left, start, length) / rms (dry.left, start, length)), 0.0, 1.0);

        // Over whole cycles a sine averages to 0, so what remains is the offset an asymmetric
        // curve adds.
        double mean = 0.0;
        for (int i = start; i < start + length; ++i)
            mean += wet.left[(size_t) i];
        EXPECT_LT (std::abs (mean / length), 0.01);
    }
}

TEST_P (HeatLensTest, LevelGainStaysWithinItsLimits)
{
    const auto sr = GetParam();

    // From almost silent to far above full scale, to push the matching gain towards both of its
    // limits.
    for (auto amplitude : { 1e-4f, 0.01f, 1.0f, 8.0f })
    {
        auto chain = preparedLensChain (sr);
        LensChain::Settings s;
        s.heatAmt = 1.0f;
        auto sig = makeSine (1000.0, sr, (int) (0.3 * sr), amplitude);

        chain->setTargets (s);

        // Goes block by block because the gain has to stay within 0.05 to 2 after each block, not
        // just at the end. A remainder shorter than 256 samples is left out.
        for (int pos = 0; pos + 256 <= sig.size(); pos += 256)
        {
            chain->processLens (LensChain::heatLens, sig.left.data() + pos, sig.right.data() + pos, 256, s, 120.0, 0.0);
            ASSERT_GE (chain->heat.getLevelGain(), 0.05f) << amplitude;
            ASSERT_LE (chain->heat.getLevelGain(), 2.0f) << amplitude;
        }
    }
}

TEST_P (HeatLensTest, LevelJumpsWhileSettlingAndGlidesAfterwards)
{
    const auto sr = GetParam();
    auto chain = preparedLensChain (sr);
    LensChain::Settings s;
    s.heatAmt = 1.0f;
    chain->setTargets (s);

    const auto tenMs = (int) (0.01 * sr);
    auto sig = makeSine (220.0, sr, (int) (0.4 * sr), 0.3f);

    // For 100 ms after the lens comes on the gain follows the level at once.
    for (int block = 0; block < 9; ++block)
    {
        chain->processLens (LensChain::heatLens, sig.left.data() + block * tenMs, sig.right.data() + block * tenMs,
                            tenMs, s, 120.0, 0.0);
        EXPECT_FALSE (chain->heat.getLevelRamp().isRamping()) << block;
    }

    // Later a change of level glides over 100 ms.
    const auto start = 30 * tenMs;
    for (int i = start; i < sig.size(); ++i)
        sig.left[(size_t) i] = sig.right[(size_t) i] = 4.0f * sig.left[(size_t) i];

    // One call covers 90 ms to 310 ms. It ends 10 ms after the jump, so a glide of 100 ms must
    // still be under way.
    chain->processLens (LensChain::heatLens, sig.left.data() + 9 * tenMs, sig.right.data() + 9 * tenMs,
                        start - 9 * tenMs + tenMs, s, 120.0, 0.0);
    EXPECT_TRUE (chain->heat.getLevelRamp().isRamping());
}

INSTANTIATE_TEST_SUITE_P (Rates, HeatLensTest, ::testing::ValuesIn (testSampleRates));

//==============================================================================
class LiftLensTest : public ::testing::TestWithParam<double> {};

TEST_P (LiftLensTest, LiftsAQuietBandTowardsTheBalance)
{
    // Loud lows and highs 40 dB below: with the bias on "lift" the highs come up by
    // about 6 dB against the lows once the lens has learnt the loop.
    const auto sr = GetParam();
    const auto n = (int) (2.5 * sr);
    // The amplitudes 0.5 and 0.005 are a factor of 100 apart, which makes the 40 dB.
    auto dry = makeSine (60.0, sr, n, 0.5f);
    const auto highs = makeSine (6000.0, sr, n, 0.005f);

    for (size_t i = 0; i < dry.left.size(); ++i)
    {
        dry.left[i] += highs.left[i];
        dry.right[i] += highs.right[i];
    }

    auto chain = preparedLensChain (sr);
    LensChain::Settings s;
    s.liftAmt = 1.0f;
    s.liftBias = 1.0f;
    // Serves as a loop by its address alone: the object is an int, so nothing may read a Loop
    // through this pointer, and it has to outlive the runs that use it.
    const int loopIdentity = 0;
    s.loop = reinterpret_cast<const Loop*> (&loopIdentity);

    auto wet = dry;
    runLens (*chain, LensChain::liftLens, wet, s);

    const auto start = n - (int) (0.3 * sr), length = (int) (0.3 * sr);
    // Compares the ratio of highs to lows after the lens with the ratio before it. The 40 dB
    // already in the input cancel out, and so does any gain applied to the whole signal.
    const auto tilt = toDb (toneAmplitude (wet.left, start, length, 6000.0, sr)
                            / toneAmplitude (wet.left, start, length, 60.0, sr))
                      - toDb (toneAmplitude (dry.left, start, length, 6000.0, sr)
                              / toneAmplitude (dry.left, start, length, 60.0, sr));
    EXPECT_GT (tilt, 4.0);
    EXPECT_LT (tilt, 7.0);

    // The level match keeps the whole within 0.25..4 of the input.
    const auto level = rms (wet.left, start, length) / rms (dry.left, start, length);
    EXPECT_GT (level, 0.25);
    EXPECT_LT (level, 4.0);
}

TEST_P (LiftLensTest, LearnsOnlyWhileSoundingAndRestartsOnANewLoop)
{
    const auto sr = GetParam();
    // Both hold 0, but two living objects have different addresses, and that difference is what
    // marks a new loop.
    const int loopA = 0, loopB = 0;
    LensChain::Settings s;
    s.liftAmt = 1.0f;
    s.loop = reinterpret_cast<const Loop*> (&loopA);
    s.sounding = false;

    auto chain = preparedLensChain (sr);
    auto dry = makeSine (300.0, sr, (int) (0.5 * sr), 0.3f);
    auto wet = dry;
    runLens (*chain, LensChain::liftLens, wet, s);
    EXPECT_EQ (chain->lift.getNormaliser(), 0.0f) << "nothing is learnt while silent";

    // With nothing learnt the bands get 0 dB: only the level match acts, so a steady
    // sine comes out as it went in.
    const auto start = (int) (0.3 * sr), length = (int) (0.2 * sr);
    EXPECT_NEAR (toDb (rms (wet.left, start, length) / rms (dry.left, start, length)), 0.0, 0.1);

    // Same loop and same chain: just the sounding flag changes, so it alone must start the
    // learning.
    s.sounding = true;
    auto more = makeSine (300.0, sr, (int) (0.1 * sr), 0.3f);
    runLens (*chain, LensChain::liftLens, more, s);
    EXPECT_GT (chain->lift.getNormaliser(), 0.0f);

    // A new loop forgets everything and waits 30 ms before learning again.
    s.loop = reinterpret_cast<const Loop*> (&loopB);
    // The block is exactly as long as the wait (1440 samples at 48 kHz), so the normaliser must
    // still be 0 at its last sample. The 16 samples that follow are then the first to be learnt
    // from.
    const auto hold = (int) (0.03 * sr);
    Stereo held = makeSine (300.0, sr, hold, 0.3f);
    chain->setTargets (s);
    chain->processLens (LensChain::liftLens, held.left.data(), held.right.data(), hold, s, 120.0, 0.0);
    EXPECT_EQ (chain->lift.getNormaliser(), 0.0f);

    Stereo after = makeSine (300.0, sr, 16, 0.3f);
    chain->processLens (LensChain::liftLens, after.left.data(), after.right.data(), 16, s, 120.0, 0.0);
    EXPECT_GT (chain->lift.getNormaliser(), 0.0f);
}

INSTANTIATE_TEST_SUITE_P (Rates, LiftLensTest, ::testing::ValuesIn (testSampleRates));

//==============================================================================
class IrisLensTest : public ::testing::TestWithParam<double> {};

TEST_P (IrisLensTest, CutAndTiltShapeTheResponse)
{
    const auto sr = GetParam();
    struct Case { float cut, tilt; double freq, expectedDb, toleranceDb; };

    // The steep cases sit ten times beyond their corner, 2000 Hz against 200 and 300 Hz against
    // 3000, where 12 dB per octave adds up to 40 dB.
    const Case cases[] = {
        { -1.0f, 0.0f, 200.0, -3.01, 0.3 },    // low-pass corner at 200 Hz
        { -1.0f, 0.0f, 2000.0, -40.0, 1.5 },   // 12 dB per octave above it
        { 1.0f, 0.0f, 3000.0, -3.01, 0.3 },    // high-pass corner at 3 kHz
        { 1.0f, 0.0f, 300.0, -40.0, 1.5 },
        { -0.3f, 0.0f, 5023.8, -3.01, 0.4 },   // the default cut: 20 kHz x 0.01^0.3
        { 0.0f, 0.0f, 1000.0, 0.0, 0.05 },     // 10 Hz .. 20 kHz: transparent
        { 0.0f, 1.0f, 12000.0, 6.0, 1.0 },     // tilt up: highs +6 dB ...
        { 0.0f, 1.0f, 60.0, -6.0, 0.5 },       // ... lows -6 dB
        { 0.0f, -1.0f, 60.0, 6.0, 0.5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "cut " << c.cut << " tilt " << c.tilt << " at " << c.freq << " Hz");
        auto chain = preparedLensChain (sr);
        LensChain::Settings s;
        s.irisAmt = 1.0f;
        s.irisCut = c.cut;
        s.irisTilt = c.tilt;

        const auto n = (int) (0.5 * sr);
        const auto dry = makeSine (c.freq, sr, n, 0.25f);
        auto wet = dry;
        runLens (*chain, LensChain::irisLens, wet, s);

        // Skips the first 300 ms, where the fade-in and the filters' start would colour the
        // reading. Dividing by the dry tone in the same window removes the input level of 0.25.
        const auto start = (int) (0.3 * sr), length = (int) (0.2 * sr);
        EXPECT_NEAR (toDb (toneAmplitude (wet.left, start, length, c.freq, sr)
                           / toneAmplitude (dry.left, start, length, c.freq, sr)),
                     c.expectedDb, c.toleranceDb);
    }
}

TEST_P (IrisLensTest, RestartsFromSilenceAfterGoingIdle)
{
    const auto sr = GetParam();
    LensChain::Settings on, off;
    on.irisAmt = 1.0f;
    on.irisCut = -0.8f;
    // Keeps the cut equal to the active settings, so switching off changes the amount alone and
    // the filter does not move as well.
    off.irisCut = -0.8f;

    auto used = preparedLensChain (sr);
    auto noise = makeSine (150.0, sr, (int) (0.2 * sr), 0.7f);
    runLens (*used, LensChain::irisLens, noise, on);
    // 100 ms with the lens off leaves time for the fade-out to finish, after which the lens must
    // report idle.
    auto quiet = makeSine (150.0, sr, (int) (0.1 * sr), 0.7f);
    runLens (*used, LensChain::irisLens, quiet, off);
    EXPECT_TRUE (used->iris.isIdle());

    // A fresh chain that saw the same cut while off must now sound the same.
    auto fresh = preparedLensChain (sr);
    auto fill = Stereo (64);
    runLens (*fresh, LensChain::irisLens, fill, off);

    // Both chains get identical input, and the outputs must match sample for sample. Filter memory
    // kept from the earlier 150 Hz tone, or a fade starting from another value, would break the
    // equality.
    auto a = makeSine (440.0, sr, 4096, 0.5f), b = a;
    runLens (*used, LensChain::irisLens, a, on);
    runLens (*fresh, LensChain::irisLens, b, on);
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
}

INSTANTIATE_TEST_SUITE_P (Rates, IrisLensTest, ::testing::ValuesIn (testSampleRates));
