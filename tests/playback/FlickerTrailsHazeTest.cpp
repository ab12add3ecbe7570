/*
 * Runs the flicker, trails and haze lenses of a LensChain one at a time over synthetic stereo
 * signals and compares the result with values worked out by formula. A parametrised test builds
 * its chain at the sample rate under test, fills a Settings, and lets runLens overwrite the signal
 * in place. The checks then read the signal or the getters of the lens. A chain keeps delay lines,
 * ramps and tails from one runLens call to the next, so calls on the same chain form one
 * continuous timeline, and a comparison that needs a clean start builds a second chain.
 */
#include "playback/LensChain.h"
#include "base/MathConstants.h"
#include "support/PreparedLensChain.h"
#include "LensTestSignals.h"

#include <gtest/gtest.h>

#include <memory>

using namespace dravo;
using namespace dravo::test;

namespace
{

Stereo constant (int n, float value)
{
    Stereo s ((size_t) n);
    std::fill (s.left.begin(), s.left.end(), value);
    std::fill (s.right.begin(), s.right.end(), value);
    return s;
}

Stereo impulse (int n)
{
    Stereo s ((size_t) n);
    // Needs n of at least 1. With a unit impulse in both channels, a later output sample reads
    // directly as the gain of that echo.
    s.left[0] = s.right[0] = 1.0f;
    return s;
}
} // namespace

TEST (FlickerShape, MorphsFromCosineThroughTriangleToSquare)
{
    struct Case { float phase, shape; bool invert; float expected; };
    // Shape 0 to 0.5 blends cosine into triangle, and 0.5 to 1 blends triangle into square. At
    // phase 0.25 the triangle is 0.5 and the square 1, so shape 0.75, half way between them, gives
    // 0.75. At phase 0.125 and shape 0.25 the cosine's 0.854 and the triangle's 0.75 average to
    // about 0.802. The square is already low at exactly 0.5, and inverting yields 1 minus the
    // value.
    const Case cases[] = {
        { 0.0f, 0.0f, false, 1.0f }, { 0.0f, 0.5f, false, 1.0f }, { 0.0f, 1.0f, false, 1.0f },
        { 0.5f, 0.0f, false, 0.0f }, { 0.5f, 0.5f, false, 0.0f }, { 0.5f, 1.0f, false, 0.0f },
        { 0.4999f, 1.0f, false, 1.0f }, { 0.5001f, 1.0f, false, 0.0f },
        { 0.25f, 0.0f, false, 0.5f }, { 0.25f, 0.5f, false, 0.5f }, { 0.25f, 1.0f, false, 1.0f },
        { 0.75f, 1.0f, false, 0.0f }, { 0.25f, 0.75f, false, 0.75f },
        { 0.125f, 0.25f, false, 0.5f * (0.5f * std::cos (0.785398f) + 0.5f) + 0.5f * 0.75f },
        { 0.0f, 0.0f, true, 0.0f }, { 0.5f, 0.0f, true, 1.0f }, { 0.25f, 1.0f, true, 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (flickerShape (c.phase, c.shape, c.invert), c.expected, 1e-4f)
            << "phase " << c.phase << " shape " << c.shape << " invert " << c.invert;
}

class FlickerLensTest : public ::testing::TestWithParam<double> {};

TEST_P (FlickerLensTest, GainFollowsTheShapeInTempo)
{
    // Rate "1/8" at 120 BPM: one cycle each 0.25 s.
    const auto sr = GetParam();
    const auto period = (int) std::lround (0.25 * sr);
    // The first 30 ms are left out because the amount is still fading in there; the extra sample
    // covers the truncation to int.
    const auto settle = (int) (0.03 * sr) + 1;

    LensChain::Settings s;
    s.flickerAmt = 1.0f;
    s.flickerRate = 3;
    s.flickerShape = 0.0f;

    auto chain = preparedLensChain (sr);
    auto sig = constant (3 * period, 1.0f);
    runLens (*chain, LensChain::flickerLens, sig, s, 120.0, 0.0);

    // A step of 37 does not divide the cycle evenly at 48 kHz (12000 samples), so successive
    // cycles are probed at different phases.
    for (int i = settle; i < sig.size(); i += 37)
    {
        const auto phase = std::fmod ((double) i / period, 1.0);
        ASSERT_NEAR (sig.left[(size_t) i], 0.5 * std::cos (twoPi<double> * phase) + 0.5, 2e-4) << i;
    }

    EXPECT_NEAR (sig.left[(size_t) (2 * period)], 1.0f, 1e-5f);
    // For an odd period the integer half lies half a sample off the trough. With 11025 samples
    // that leaves a gain of about 2e-8, far inside the tolerance.
    EXPECT_NEAR (sig.left[(size_t) (2 * period + period / 2)], 0.0f, 1e-5f);
}

TEST_P (FlickerLensTest, SquareEdgesAreSlewedOverTwoMilliseconds)
{
    const auto sr = GetParam();
    const auto period = (int) std::lround (0.25 * sr);

    LensChain::Settings s;
    s.flickerAmt = 1.0f;
    s.flickerRate = 3;
    s.flickerShape = 1.0f;

    auto chain = preparedLensChain (sr);
    auto sig = constant (2 * period, 1.0f);
    runLens (*chain, LensChain::flickerLens, sig, s, 120.0, 0.0);

    // A full swing of 1 spread over 2 ms: at 48 kHz that is 96 samples, or about 0.0104 per
    // sample. The input is a constant 1, so differences between output samples are differences in
    // gain.
    const auto maxStep = 1.0 / (0.002 * sr);
    float largest = 0.0f;

    // Starts after the fade-in, whose own slope would otherwise be measured along with the edges.
    for (int i = (int) (0.03 * sr) + 1; i < sig.size(); ++i)
        largest = std::max (largest, std::abs (sig.left[(size_t) i] - sig.left[(size_t) i - 1]));

    EXPECT_LE (largest, maxStep * 1.0001);
    EXPECT_GE (largest, maxStep * 0.99) << "the edges are as steep as allowed";

    // The fall after the half cycle reaches 0 only after 2 ms.
    const auto half = period + period / 2;
    // At a slope of 1 per 2 ms the gain is still about 0.25 after 1.5 ms and has reached 0 by 2.5
    // ms.
    EXPECT_GT (sig.left[(size_t) (half + (int) (0.0015 * sr))], 0.1f);
    EXPECT_NEAR (sig.left[(size_t) (half + (int) (0.0025 * sr))], 0.0f, 1e-6f);
}

TEST_P (FlickerLensTest, InvertSilencesTheDownbeatAndZeroAmountIsExact)
{
    const auto sr = GetParam();
    const auto period = (int) std::lround (0.25 * sr);

    LensChain::Settings s;
    s.flickerAmt = 1.0f;
    s.flickerRate = 3;
    s.flickerShape = 0.0f;
    s.flickerInvert = true;

    auto chain = preparedLensChain (sr);
    // One sample more than two cycles, so that the downbeat at index 2 * period exists.
    auto sig = constant (2 * period + 1, 0.8f);
    runLens (*chain, LensChain::flickerLens, sig, s, 120.0, 0.0);
    EXPECT_NEAR (sig.left[(size_t) (2 * period)], 0.0f, 1e-5f);
    EXPECT_NEAR (sig.left[(size_t) (period + period / 2)], 0.8f, 1e-5f);

    auto off = preparedLensChain (sr);
    const auto dry = makeSine (330.0, sr, 4000, 0.9f);
    auto wet = dry;
    // The amount stays at its default while rate and shape are set, so a gain applied by mistake
    // would show. The comparison asks for equal sample values, not close ones.
    LensChain::Settings zero;
    zero.flickerRate = 5;
    zero.flickerShape = 1.0f;
    runLens (*off, LensChain::flickerLens, wet, zero, 174.0, 3.3);
    EXPECT_EQ (wet.left, dry.left);
    EXPECT_EQ (wet.right, dry.right);
}

INSTANTIATE_TEST_SUITE_P (Rates, FlickerLensTest, ::testing::ValuesIn (testSampleRates));

//==============================================================================
class TrailsLensTest : public ::testing::TestWithParam<double> {};

TEST_P (TrailsLensTest, EchoLandsAfterTheDelayInBeats)
{
    const auto sr = GetParam();
    struct Case { int time; double bpm; };
    const Case cases[] = { { 3, 120.0 }, { 0, 97.0 }, { 2, 130.0 }, { 4, 75.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "time " << c.time << " at " << c.bpm);
        // The delay in samples can be fractional. Time 3 is one beat, so at 120 BPM and 48 kHz it
        // comes to 24000 samples.
        const auto delay = trailsDelayBeats (c.time) * 60.0 / c.bpm * sr;

        LensChain::Settings s;
        s.trailsAmt = 1.0f;
        s.trailsTime = c.time;
        s.trailsFeedback = 0.0f;

        auto chain = preparedLensChain (sr);
        auto sig = impulse ((int) delay + 64);
        runLens (*chain, LensChain::trailsLens, sig, s, c.bpm);

        // Nothing between the impulse and the echo; the echo's centre is the delay and
        // it carries 1.2 x the input.
        double sum = 0.0, weighted = 0.0;

        // Measures the echo by its centre of mass, which does not depend on how interpolation
        // spreads it. A delay of 100.25 could give 0.9 at sample 100 and 0.3 at 101: the sum is
        // 1.2 and the centre 120.3 / 1.2 = 100.25. Sample 0 is skipped because it holds the dry
        // impulse.
        for (int i = 1; i < sig.size(); ++i)
        {
            if (i < (int) delay)
            {
                ASSERT_EQ (sig.left[(size_t) i], 0.0f) << i;
            }

            sum += sig.left[(size_t) i];
            weighted += sig.left[(size_t) i] * i;
        }

        EXPECT_NEAR (sum, 1.2, 1e-5);
        EXPECT_NEAR (weighted / sum, delay, 0.01);
    }
}

TEST_P (TrailsLensTest, LongestDelayAndItsCap)
{
    // Two beats at 30 BPM is 4 s, which the lines hold: no cap is reached from the
    // light path, which keeps the tempo at 30 or more. Only a slower tempo handed to the
    // chain directly meets the cap of line length - 4.
    const auto sr = GetParam();
    LensChain::Settings s;
    s.trailsAmt = 1.0f;
    s.trailsTime = 5;

    auto chain = preparedLensChain (sr);
    Stereo block (64);
    runLens (*chain, LensChain::trailsLens, block, s, 30.0);
    EXPECT_EQ (chain->trails.getLineLength(), (int) (4.0 * sr) + 8);
    // One short block is enough, since the first block takes the delay over without a glide. At 48
    // kHz the line has 192008 samples, so the 192000 asked for stay below the cap of 192004.
    EXPECT_NEAR (chain->trails.getSmoothedDelay(), 4.0 * sr, 1e-6);

    auto slow = preparedLensChain (sr);
    // Two beats at 20 BPM would be 6 s, longer than the line, so the delay stops at the cap.
    runLens (*slow, LensChain::trailsLens, block, s, 20.0);
    EXPECT_EQ (slow->trails.getSmoothedDelay(), (double) (slow->trails.getLineLength() - 4));
}

TEST_P (TrailsLensTest, TempoChangeGlidesAndFeedbackIsLimited)
{
    const auto sr = GetParam();
    LensChain::Settings s;
    s.trailsAmt = 1.0f;
    s.trailsTime = 3;

    auto chain = preparedLensChain (sr);
    // A block of one sample lets the test read the delay after a single smoothing step.
    Stereo one (1);
    runLens (*chain, LensChain::trailsLens, one, s, 120.0);
    EXPECT_NEAR (chain->trails.getSmoothedDelay(), 0.5 * sr, 1e-6);

    runLens (*chain, LensChain::trailsLens, one, s, 60.0);
    // The target doubles to 1.0 * sr and one step covers 0.0005 of the distance: at 48 kHz, 24000
    // + 0.0005 * 24000 = 24012.
    EXPECT_NEAR (chain->trails.getSmoothedDelay(), 0.5 * sr + 0.0005 * 0.5 * sr, 1e-6);

    // Feedback above 0.9 sounds exactly as 0.9.
    auto a = preparedLensChain (sr), b = preparedLensChain (sr);
    auto sa = makeSine (700.0, sr, (int) (0.4 * sr), 0.5f), sb = sa;
    s.trailsTime = 0;
    s.trailsFeedback = 0.9f;
    runLens (*a, LensChain::trailsLens, sa, s);
    s.trailsFeedback = 5.0f;
    runLens (*b, LensChain::trailsLens, sb, s);
    EXPECT_EQ (sa.left, sb.left);
}

TEST_P (TrailsLensTest, ZeroAmountPassesButKeepsFillingTheLines)
{
    const auto sr = GetParam();
    LensChain::Settings s;
    s.trailsTime = 3;
    s.trailsFeedback = 0.0f;
    // One beat lasting 0.5 s means 120 BPM, the tempo runLens has to use here when none is passed.
    const auto delay = (int) (0.5 * sr);

    auto chain = preparedLensChain (sr);
    // The signal ends half way to the echo, so in this run the lens can only write the impulse
    // into its line.
    auto sig = impulse (delay / 2);
    const auto dry = sig;
    runLens (*chain, LensChain::trailsLens, sig, s);
    EXPECT_EQ (sig.left, dry.left);

    // Raising the amount now brings the echo of the earlier impulse.
    s.trailsAmt = 1.0f;
    Stereo rest ((size_t) delay);
    runLens (*chain, LensChain::trailsLens, rest, s);
    // The first run used up delay / 2 samples of the wait, and the subtraction keeps the rest
    // right for odd delays too. At 48 kHz the echo lands at index 12000, long after the amount has
    // faded in.
    EXPECT_NEAR (rest.left[(size_t) (delay - delay / 2)], 1.2f, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P (Rates, TrailsLensTest, ::testing::ValuesIn (testSampleRates));

//==============================================================================
class HazeLensTest : public ::testing::TestWithParam<double> {};

namespace
{
/** Level in dB of the 50 ms window at a time, relative to full scale. */
double windowDb (const Stereo& s, double seconds, double sr)
{
    const auto length = (int) (0.05 * sr);
    // The hypotenuse adds the power of both channels, so equal channels read 3 dB above one alone.
    // The window has to lie wholly inside the signal.
    return toDb (std::hypot (rms (s.left, (int) (seconds * sr), length), rms (s.right, (int) (seconds * sr), length)));
}
} // namespace

TEST_P (HazeLensTest, DecayTimeFollowsTheSetting)
{
    const auto sr = GetParam();

    for (auto decay : { 0.0f, 1.0f })
    {
        LensChain::Settings s;
        s.hazeAmt = 1.0f;
        s.hazeDecay = decay;
        s.hazeSize = 0.6f;

        auto chain = preparedLensChain (sr);
        Stereo sig ((size_t) (1.0 * sr));
        sig.left[(size_t) (0.04 * sr)] = sig.right[(size_t) (0.04 * sr)] = 1.0f; // after the fade-in
        runLens (*chain, LensChain::hazeLens, sig, s);

        // The windows are 0.6 s apart, so the drop is 60 * 0.6 / decay time: a drop of 15 dB means
        // 2.4 s and one of 55 dB about 0.65 s. Taking a difference cancels the overall level of
        // the haze.
        const auto drop = windowDb (sig, 0.2, sr) - windowDb (sig, 0.8, sr);

        // 60 dB over the decay time, a little more where the damping takes the highs.
        if (decay == 0.0f)
        {
            EXPECT_GT (drop, 55.0);
            EXPECT_LT (drop, 80.0);
        }
        else
        {
            EXPECT_GT (drop, 3.0);
            EXPECT_LT (drop, 15.0);
        }
    }
}

TEST_P (HazeLensTest, GoingIdleCutsTheTailAndRestartsFromSilence)
{
    const auto sr = GetParam();
    LensChain::Settings on, off;
    on.hazeAmt = 1.0f;
    on.hazeDecay = 1.0f;
    on.hazeSize = 1.0f;

    auto chain = preparedLensChain (sr);
    auto noise = makeSine (500.0, sr, (int) (0.2 * sr), 0.8f);
    runLens (*chain, LensChain::hazeLens, noise, on);

    // 50 ms with the haze off outlasts the fade-out, so the lens reaches idle within this run.
    Stereo fading ((size_t) (0.05 * sr));
    runLens (*chain, LensChain::hazeLens, fading, off);
    EXPECT_TRUE (chain->haze.isIdle());

    Stereo silence ((size_t) (0.3 * sr));
    // The input is silent and the chain is the same, so a sample other than 0 could only come from
    // the tail built up before the lens went idle.
    runLens (*chain, LensChain::hazeLens, silence, on);

    for (auto v : silence.left)
        ASSERT_EQ (v, 0.0f);
}

INSTANTIATE_TEST_SUITE_P (Rates, HazeLensTest, ::testing::ValuesIn (testSampleRates));
