/*
 * Checks the output curves and the output stage that blends dry signal and Bloom, filters, folds,
 * ramps and meters. Most stage tests prepare a stage with one set of settings, then push synthetic
 * sines, noise or constants through run() and compare the samples or the stage's readings with
 * worked-out values. A stage keeps its ramps, level target and meter from one run to the next, so
 * the order of runs within a test matters. Changing a setting between prepare and run starts a
 * ramp; leaving it alone gives a settled stage.
 */
#include "core/OutputCurves.h"
#include "core/OutputStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// The sample counts below rest on this rate: 20 ms is 960 samples, and 14400 samples are 0.3 s.
constexpr double rate = 48000.0;

struct Stereo
{
    // The vectors start zeroed, so a fresh Stereo (n) also serves as n samples of silence.
    explicit Stereo (int n) : left ((size_t) n), right ((size_t) n) {}
    std::vector<float> left, right;
};

// The right channel runs a quarter period ahead of the left, so the two differ while having the
// same level.
Stereo sine (int n, double frequency, float amplitude = 0.5f)
{
    Stereo s (n);
    for (int i = 0; i < n; ++i)
    {
        s.left[(size_t) i] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate);
        s.right[(size_t) i] = amplitude * (float) std::cos (juce::MathConstants<double>::twoPi * frequency * i / rate);
    }
    return s;
}

// The seed makes the signal repeatable. Signals that must be unrelated need different seeds, as
// dry and Bloom have below; both channels draw in turn from one generator and so differ too.
Stereo noise (int n, int seed, float amplitude = 0.5f)
{
    juce::Random random (seed);
    Stereo s (n);
    for (int i = 0; i < n; ++i)
    {
        s.left[(size_t) i] = amplitude * (2.0f * random.nextFloat() - 1.0f);
        s.right[(size_t) i] = amplitude * (2.0f * random.nextFloat() - 1.0f);
    }
    return s;
}

/** Runs the whole chunk sequence of the stage (no lenses) over the signals as the callback
    does for host blocks of the given size (chunks of at most 512 on the stream's grid), and
    returns the output. */
Stereo run (dravo::OutputStage& stage, const dravo::OutputStage::Settings& settings, const Stereo& dry,
            const Stereo& bloom, int chunk, bool mono = false, float bloomTarget = -1.0f)
{
    const auto n = (int) dry.left.size();
    Stereo out (n);
    stage.beginBlock (settings);
    // A negative target, the default, leaves the Bloom amount to the settings.
    if (bloomTarget >= 0.0f)
        stage.setBloomAmountTarget (bloomTarget);

    for (int o = 0; o < n;)
    {
        // End of the host block that holds o, cut to the signal's length: with blocks of 512 and n
        // = 2000, o = 1536 gives 2048, cut to 2000.
        const auto blockEnd = std::min (n, (o / chunk + 1) * chunk);
        const auto m = dravo::chunkLength (blockEnd, 0, o, o % dravo::maxChunkSize);
        // The order matters: this writes the wet signal into out, and the next two calls then work
        // on out in place, first against the dry signal, then for the finish.
        stage.crossfadeBloom (dry.left.data() + o, dry.right.data() + o, bloom.left.data() + o, bloom.right.data() + o,
                              out.left.data() + o, out.right.data() + o, m);
        stage.mixAndFold (dry.left.data() + o, dry.right.data() + o, out.left.data() + o, out.right.data() + o, m);
        stage.finishChunk (out.left.data() + o, out.right.data() + o, mono, m);
        o += m;
    }
    return out;
}

// Covers from up to but not including to. A NaN is passed over, because std::max keeps p when the
// comparison fails, so finiteness has to be checked separately.
float peakOf (const std::vector<float>& v, int from, int to)
{
    float p = 0.0f;
    for (int i = from; i < to; ++i)
        p = std::max (p, std::abs (v[(size_t) i]));
    return p;
}
} // namespace

TEST (OutputCurves, DecibelsToGainAndSoftFold)
{
    struct Gain { float db, gain; };
    // Just below 0 dB the gain snaps to unity; the plain formula would give about 0.99994 for
    // -0.0005 dB, outside the tolerance.
    for (const auto& c : { Gain { -0.0005f, 1.0f }, Gain { 0.0f, 1.0f }, Gain { -100.0f, 0.0f }, Gain { -100.5f, 0.0f },
                           Gain { -120.0f, 0.0f }, Gain { 12.0f, 3.981072f }, Gain { -6.0f, 0.501187f } })
        EXPECT_NEAR (dravo::decibelsToGain (c.db), c.gain, 1e-5f) << c.db;
    EXPECT_EQ (dravo::decibelsToGain (-0.0005f), 1.0f);

    struct Fold { float x, y; };
    // Up to 2 the fold is the identity. Beyond it the expected values follow 2 + 2 tanh ((|x| - 2)
    // / 2) with the sign of x: for 3 that is 2 + 2 * 0.462117 = 2.924234, and the limit is 4.
    for (const auto& c : { Fold { 0.5f, 0.5f }, Fold { 2.0f, 2.0f }, Fold { -2.0f, -2.0f }, Fold { 3.0f, 2.924234f },
                           Fold { -10.0f, -3.998659f }, Fold { 1.0e30f, 4.0f } })
        EXPECT_NEAR (dravo::softFold (c.x), c.y, 1e-5f) << c.x;

    EXPECT_EQ (dravo::softFold (2.0f), 2.0f);
    EXPECT_NEAR (dravo::softFold (2.0001f), 2.0001f, 1e-6f); // continuous at the knee
    EXPECT_EQ (dravo::softFold (std::numeric_limits<float>::infinity()), 4.0f);
    EXPECT_EQ (dravo::softFold (std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST (OutputStage, DefaultsPassTheDrySignalExactlyAndMixZeroIsExactlyDry)
{
    const auto dry = noise (2000, 1);
    const auto bloom = noise (2000, 2);

    dravo::OutputStage stage;
    dravo::OutputStage::Settings defaults;
    stage.prepare (rate, defaults);
    const auto out = run (stage, defaults, dry, bloom, 512);
    // Exact equality, not nearness: even a tiny leak of the unrelated Bloom noise would fail.
    EXPECT_EQ (out.left, dry.left);
    EXPECT_EQ (out.right, dry.right);

    // Full Bloom with mix 0: whatever the wet path did, the dry signal comes out untouched.
    auto dryOnly = defaults;
    dryOnly.mix = 0.0f;
    dryOnly.bloomAmount = 1.0f;
    dryOnly.lowCut = 300.0f;
    // Preparing again with the new settings puts the mix at 0 from the first sample; a ramp down
    // from full mix would let Bloom through at the start.
    stage.prepare (rate, dryOnly);
    const auto mixed = run (stage, dryOnly, dry, bloom, 512);
    EXPECT_EQ (mixed.left, dry.left);
    EXPECT_EQ (mixed.right, dry.right);
}

TEST (OutputStage, CutFiltersKeepTheOutsideBandsDryAroundBloom)
{
    // With Bloom fully in and silent, what is heard is exactly the band outside the cuts.
    struct Case { float lowCut, highCut, frequency, expectedGain, tolerance; };
    const Case cases[] = {
        { 200.0f, 20000.0f, 50.0f, 1.0f, 0.02f },
        { 200.0f, 20000.0f, 200.0f, 0.5f, 0.02f },   // a Linkwitz-Riley pair is -6 dB at its cutoff
        { 200.0f, 20000.0f, 3000.0f, 0.0f, 0.01f },
        { 20.0f, 5000.0f, 15000.0f, 1.0f, 0.03f },
        { 20.0f, 5000.0f, 5000.0f, 0.5f, 0.02f },
        { 20.0f, 5000.0f, 300.0f, 0.0f, 0.01f },
        { 20.0f, 20000.0f, 1000.0f, 0.0f, 1e-6f },   // both cuts off: Bloom replaces everything
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.lowCut) + ".." + juce::String (c.highCut) + " Hz at " + juce::String (c.frequency));
        dravo::OutputStage::Settings s;
        s.lowCut = c.lowCut;
        s.highCut = c.highCut;
        s.bloomAmount = 1.0f;

        dravo::OutputStage stage;
        stage.prepare (rate, s);
        const int n = 24000;
        const auto out = run (stage, s, sine (n, c.frequency), Stereo (n), 512);
        // Only the second half is measured, once the filters have settled. Dividing by the sine's
        // amplitude of 0.5 turns the peak into a gain.
        EXPECT_NEAR (peakOf (out.left, n / 2, n) / 0.5f, c.expectedGain, c.tolerance);
    }
}

TEST (OutputStage, LevelMatchFollowsTheBandWithinFourTimes)
{
    dravo::OutputStage::Settings s;
    s.bloomAmount = 1.0f;
    dravo::OutputStage stage;
    stage.prepare (rate, s);

    const int n = 48000;
    auto bloom = noise (n, 3, 0.005f);
    run (stage, s, noise (n, 4, 0.5f), bloom, 512);  // 100 times quieter: clamped at 4
    EXPECT_FLOAT_EQ (stage.getLevelTarget(), 4.0f);

    dravo::OutputStage fresh;
    fresh.prepare (rate, s);
    run (fresh, s, noise (n, 5, 0.5f), noise (n, 6, 0.25f), 512);
    // 0.5 against 0.25 asks for a gain of 2; the tolerance covers the chance difference between
    // two noise signals. A fresh stage keeps the 4 reached above out of the result.
    EXPECT_NEAR (fresh.getLevelTarget(), 2.0f, 0.05f);

    // Silence changes nothing.
    const auto before = stage.getLevelTarget();
    // Runs on the first stage, whose target stands at 4, so a target that drifted or fell back in
    // silence would show.
    run (stage, s, Stereo (n), Stereo (n), 512);
    EXPECT_EQ (stage.getLevelTarget(), before);
}

TEST (OutputStage, BypassRampTakesTwentyMillisecondsEachWay)
{
    dravo::OutputStage::Settings s;
    dravo::OutputStage stage;
    stage.prepare (rate, s);

    Stereo ones (2000);
    std::fill (ones.left.begin(), ones.left.end(), 1.0f);
    std::fill (ones.right.begin(), ones.right.end(), 1.0f);

    // Set after prepare, so the stage starts audible and has to ramp. Sample i then has gain 1 -
    // (i + 1) / 960: one half at 479, 1/960 at 958 and zero at 959.
    s.bypassed = true;
    auto out = run (stage, s, ones, Stereo (2000), 64);
    EXPECT_GT (out.left[958], 0.0f);
    EXPECT_NEAR (out.left[479], 0.5f, 0.002f);
    EXPECT_EQ (out.left[959], 0.0f);     // 960 steps at 48 kHz
    EXPECT_EQ (out.left[1999], 0.0f);

    // The same stage goes on from silence, so the ramp back covers the full 960 steps and must
    // land on exactly 1.
    s.bypassed = false;
    out = run (stage, s, ones, Stereo (2000), 64);
    EXPECT_LT (out.left[958], 1.0f);
    EXPECT_EQ (out.left[959], 1.0f);
}

TEST (OutputStage, MeterRisesAtOnceAndFallsOverAThirdOfASecond)
{
    dravo::OutputStage::Settings s;
    dravo::OutputStage stage;
    stage.prepare (rate, s);

    auto loud = noise (512, 7, 0.5f);
    // The peak is negative and in the right channel only, so the meter must take absolute values
    // of both channels.
    loud.right[100] = -0.8f;
    run (stage, s, loud, Stereo (512), 512);
    EXPECT_FLOAT_EQ (stage.endBlock (512), 0.8f);

    run (stage, s, Stereo (4800), Stereo (4800), 512);
    // 4800 samples of silence are a third of the 14400-sample time constant: 0.8 * exp (-1/3) is
    // about 0.573.
    EXPECT_NEAR (stage.endBlock (4800), 0.8f * std::exp (-4800.0f / 14400.0f), 1e-6f);
}

TEST (OutputStage, MonoFoldsBothChannelsIntoOne)
{
    dravo::OutputStage::Settings s;
    dravo::OutputStage stage;
    stage.prepare (rate, s);
    const auto dry = noise (300, 8);
    const auto out = run (stage, s, dry, Stereo (300), 512, true);

    for (int i = 0; i < 300; ++i)
        ASSERT_FLOAT_EQ (out.left[(size_t) i], (dry.left[(size_t) i] + dry.right[(size_t) i]) * 0.5f);
}

TEST (OutputStage, CompareCrossfadesToTheSourceAndHoldsWhileTheSourceIsSilent)
{
    dravo::OutputStage::Settings s;
    dravo::OutputStage stage;
    stage.prepare (rate, s);
    // Switched on after prepare, so the crossfade starts from 0.
    s.compare = true;
    ASSERT_TRUE (stage.beginBlock (s));

    Stereo out (960), source (960), keys (960);
    std::fill (out.left.begin(), out.left.end(), 1.0f);
    std::fill (source.left.begin(), source.left.end(), -1.0f);

    // Engine B silent: the ramp holds at 0, so only the (silent) compare keys would mix in.
    stage.mixCompare (out.left.data(), out.right.data(), nullptr, nullptr, keys.left.data(), keys.right.data(), 480);
    EXPECT_EQ (out.left[479], 1.0f);

    // Had the ramp moved during the 480 samples without a source, it would be complete by sample
    // 479 here. Starting from 0 it is at one half there: 0.5 * 1 + 0.5 * -1 = 0.
    stage.mixCompare (out.left.data(), out.right.data(), source.left.data(), source.right.data(), keys.left.data(),
                      keys.right.data(), 960);
    EXPECT_NEAR (out.left[479], 0.0f, 0.01f);    // halfway through the 20 ms ramp
    EXPECT_FLOAT_EQ (out.left[959], -1.0f);

    s.compare = false;
    EXPECT_TRUE (stage.beginBlock (s));          // still ramping back
}

TEST (OutputStage, ResultDoesNotDependOnTheChunkSize)
{
    const int n = 6000;
    const auto dry = noise (n, 9);
    const auto bloom = noise (n, 10, 0.1f);

    dravo::OutputStage::Settings s;
    s.lowCut = 150.0f;
    s.highCut = 9000.0f;
    s.mix = 0.7f;
    s.outputGain = 3.0f;  // drives the soft fold

    std::vector<Stereo> results;
    // A block of 1 is the reference, results[0]. 7 never lines up with the 512 grid for long, and
    // 2048 has to be split.
    for (const auto chunk : { 1, 7, 64, 512, 2048 })
    {
        dravo::OutputStage stage;
        stage.prepare (rate, s);
        // The stage is prepared with s but run with another mix, bypass and Bloom target, so
        // several ramps move at once; one that advanced per chunk instead of per sample would give
        // different results.
        auto moving = s;
        moving.mix = 0.2f;
        moving.bypassed = true;
        results.push_back (run (stage, moving, dry, bloom, chunk, false, 0.8f));
    }

    for (size_t r = 1; r < results.size(); ++r)
        for (int i = 0; i < n; ++i)
        {
            ASSERT_NEAR (results[r].left[(size_t) i], results[0].left[(size_t) i], 1e-5f) << i;
            ASSERT_NEAR (results[r].right[(size_t) i], results[0].right[(size_t) i], 1e-5f) << i;
        }
}

TEST (OutputStage, BrokenSamplesComeOutAsSilenceAndDoNotStickInTheFilters)
{
    dravo::OutputStage::Settings s;
    s.lowCut = 300.0f;
    s.highCut = 6000.0f;
    s.bloomAmount = 0.5f;
    dravo::OutputStage stage;
    stage.prepare (rate, s);

    auto dry = noise (4096, 11);
    auto bloom = noise (4096, 12);
    // The broken values enter through both the dry and the Bloom input, at separate samples, so
    // each has to be caught by itself.
    dry.left[10] = std::numeric_limits<float>::quiet_NaN();
    dry.right[20] = std::numeric_limits<float>::infinity();
    bloom.left[30] = -std::numeric_limits<float>::infinity();

    const auto out = run (stage, s, dry, bloom, 512);
    for (size_t i = 0; i < out.left.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i])) << i;
        ASSERT_LT (std::abs (out.left[i]), 4.0f);
    }
    // The cut filters feed back their own state, so a NaN held there would spoil every later
    // sample. The second half starts long after the last broken one.
    EXPECT_GT (peakOf (out.left, 2048, 4096), 0.1f); // still sounding afterwards
}
