/*
 * Runs the loop analysis on generated audio whose key, tempo, tuning and hits are known
 * beforehand, and compares what comes back. Some tests go through analyseLoop as a whole; others
 * feed one step by hand, such as the mono mix, the tuning measurement or the key decision, so that
 * a failure points at that step. Two results recur: a heardKeyRoot of -1 means the audio was not
 * listened to for a key, while a keyRoot of -1 beside a heardKeyRoot of 0 or more means a key was
 * guessed but not trusted.
 */
#include "loop/AnalysisFixtures.h"
#include "loop/KeyDetector.h"
#include "loop/LoopAnalyser.h"
#include "loop/LoopLoader.h"
#include "loop/TuningMeter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace dravo;
using namespace dravo::test;

constexpr double rate = 48000.0;

// Both channels carry the same tone in phase, so averaging them to mono keeps its level of 0.5.
juce::AudioBuffer<float> sine (double hz, int n)
{
    juce::AudioBuffer<float> b (2, n);

    for (int i = 0; i < n; ++i)
        for (int ch = 0; ch < 2; ++ch)
            b.setSample (ch, i, 0.5f * (float) std::sin (twoPi<double> * hz * i / rate));

    return b;
}

// Tempo and beats are compared with a fresh LoopAnalysis, so they follow a change of its defaults;
// the other fields are held to fixed values.
void expectDefaults (const LoopAnalysis& a)
{
    const LoopAnalysis d;
    EXPECT_EQ (a.keyRoot, -1);
    EXPECT_EQ (a.heardKeyRoot, -1);
    EXPECT_EQ (a.bpm, d.bpm);
    EXPECT_EQ (a.beats, d.beats);
    EXPECT_TRUE (a.hits.empty());
    EXPECT_TRUE (a.hitStrengths.empty());
    EXPECT_TRUE (a.tempoChoices.empty());
    EXPECT_EQ (a.tuningCents, 0.0f);
}
} // namespace

//==============================================================================
TEST (LoopAnalysisTest, ShortLoopsAndBadRatesKeepTheDefaults)
{
    const auto clicks = [] (int n) { return clickLoop (n, rate, { 0, 600 }); };

    // One sample short of the 1024 that are analysed at the end of this test.
    expectDefaults (analyseLoop (clicks (1023), rate, 0.0, true, {}, false));
    expectDefaults (analyseLoop (clicks (480), rate, 0.0, true, {}, false));   // 10 ms
    expectDefaults (analyseLoop (clicks (4096), 0.0, 0.0, true, {}, false));
    expectDefaults (analyseLoop (clicks (4096), -48000.0, 0.0, true, {}, false));
    // NaN fails every ordered comparison, so a check for a rate at or below zero would not catch
    // it.
    expectDefaults (analyseLoop (clicks (4096), std::numeric_limits<double>::quiet_NaN(), 0.0, true, {}, false));
    expectDefaults (analyseLoop (juce::AudioBuffer<float> (2, 0), rate, 0.0, true, {}, false));

    // 1024 samples are listened to.
    const auto a = analyseLoop (clicks (1024), rate, 0.0, true, {}, false);
    // Any root but -1 shows that the key step ran, whatever it heard in the clicks.
    EXPECT_NE (a.heardKeyRoot, -1);
    EXPECT_EQ (a.tempoSource, TempoSource::Heard);   // far too short to read as bars
    for (auto h : a.hits)
        EXPECT_LT (h, 1024);
}

TEST (LoopAnalysisTest, SilenceAndDcHaveNoHitsNoKeyAndNoTuning)
{
    juce::AudioBuffer<float> silent (2, 96000);
    silent.clear();
    juce::AudioBuffer<float> dc (2, 96000);

    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (dc.getWritePointer (ch), 0.5f, dc.getNumSamples());

    for (const auto* audio : { &silent, &dc })
    {
        const auto a = analyseLoop (*audio, rate, 0.0, true, {}, false);
        EXPECT_TRUE (a.hits.empty());
        EXPECT_EQ (a.tuningCents, 0.0f);
        EXPECT_EQ (a.keyRoot, -1);
        // The loop was listened to, so this is not -1: with nothing to tell the keys apart the
        // guess falls to root 0, major, and the confidence of 0 keeps it out of keyRoot.
        EXPECT_EQ (a.heardKeyRoot, 0);
        EXPECT_FALSE (a.heardMinor);
        EXPECT_EQ (a.keyConfidence, 0.0f);
        EXPECT_TRUE (std::isfinite (a.bpm));
        EXPECT_TRUE (std::isfinite (a.beats));
    }
}

TEST (LoopAnalysisTest, NonFiniteSamplesAreHeardAsZeros)
{
    auto audio = drumLoop (120.0, 4, rate);
    auto zeroed = audio;

    for (auto [ch, i] : { std::pair { 0, 1000 }, std::pair { 1, 50000 } })
    {
        audio.setSample (ch, i, ch == 0 ? std::numeric_limits<float>::quiet_NaN()
                                        : std::numeric_limits<float>::infinity());
        // Only one channel holds the bad sample, but the reference is zeroed in both: the whole
        // mixed sample counts as zero, and the good channel's value is dropped with it.
        zeroed.setSample (0, i, 0.0f);
        zeroed.setSample (1, i, 0.0f);
    }

    const auto a = analyseLoop (audio, rate, 0.0, true, {}, false);
    const auto b = analyseLoop (zeroed, rate, 0.0, true, {}, false);
    EXPECT_EQ (a.hits, b.hits);
    EXPECT_EQ (a.hitStrengths, b.hitStrengths);
    EXPECT_EQ (a.tuningCents, b.tuningCents);
    // NaN never equals itself, so these exact comparisons also show that no NaN reached the
    // results.
    EXPECT_EQ (a.bpm, b.bpm);
    EXPECT_TRUE (std::isfinite (a.keyConfidence));
}

TEST (LoopAnalysisTest, HitsOnlyLeavesEverythingElseAtItsDefault)
{
    const auto audio = cadenceLoop (0, false, 0.0, rate);
    const auto a = analyseHits (audio, rate);
    const auto full = analyseLoop (audio, rate, 0.0, true, {}, false);

    EXPECT_EQ (a.keyRoot, -1);
    EXPECT_EQ (a.heardKeyRoot, -1);
    EXPECT_EQ (a.bpm, 120.0);
    EXPECT_EQ (a.beats, 4.0);
    EXPECT_EQ (a.tuningCents, 0.0f);
    // 120 BPM and 4 beats could also be heard values; the empty list of choices shows more plainly
    // that the tempo step was left out.
    EXPECT_TRUE (a.tempoChoices.empty());
    EXPECT_FALSE (a.hits.empty());
    EXPECT_EQ (a.hits, full.hits);
    EXPECT_EQ (a.hitStrengths, full.hitStrengths);
}

TEST (LoopAnalysisTest, MixToMonoAveragesTheChannels)
{
    juce::AudioBuffer<float> b (2, 3);
    // The pairs tell an average from a sum: 1 and 0 give 0.5, 0.5 and -0.5 cancel to 0, 0.25 and
    // 0.75 give 0.5, where a sum would give 1, 0 and 1.
    b.setSample (0, 0, 1.0f);  b.setSample (1, 0, 0.0f);
    b.setSample (0, 1, 0.5f);  b.setSample (1, 1, -0.5f);
    b.setSample (0, 2, 0.25f); b.setSample (1, 2, 0.75f);

    const auto mono = mixToMono (b);
    ASSERT_EQ (mono.getNumChannels(), 1);
    ASSERT_EQ (mono.getNumSamples(), 3);
    EXPECT_FLOAT_EQ (mono.getSample (0, 0), 0.5f);
    EXPECT_FLOAT_EQ (mono.getSample (0, 1), 0.0f);
    EXPECT_FLOAT_EQ (mono.getSample (0, 2), 0.5f);

    b.clear();   // marked silent
    EXPECT_EQ (mixToMono (b).getMagnitude (0, 0, 3), 0.0f);
}

//==============================================================================
TEST (LoopAnalysisTest, TuningIsTheCircularMeanOfThePeakDeviations)
{
    const int n = (int) rate;
    TuningSums sums;
    const auto tune = [&] (const juce::AudioBuffer<float>& b)
    {
        // Each call starts from empty sums, so no tone's peaks carry over into the next
        // measurement.
        TuningSums s;
        const auto mono = mixToMono (b);
        return measureTuning (mono.getReadPointer (0), b.getNumSamples(), rate, s);
    };

    EXPECT_NEAR (tune (sine (440.0, n)), 0.0f, 0.5f);
    // 446 Hz lies about 23.4 cents above 440 Hz.
    EXPECT_NEAR (tune (sine (446.0, n)), 1200.0 * std::log2 (446.0 / 440.0), 1.0);

    // 49 cents sharp and 49 cents flat meet at the half-semitone, not at 0.
    auto both = sine (noteHz (69, 49.0), n);
    const auto flat = sine (noteHz (64, -49.0), n);

    for (int ch = 0; ch < 2; ++ch)
        both.addFrom (ch, 0, flat, ch, 0, n);

    // Deviations lie on a circle of 100 cents, where 49 and -49 are 2 cents apart around the
    // half-semitone. Their mean is 50 or -50, the same point, so the sign is ignored; a plain
    // average would give 0.
    EXPECT_NEAR (std::abs (tune (both)), 50.0f, 1.5f);

    TuningSums nothing;
    EXPECT_EQ (nothing.cents(), 0.0f);
}

TEST (LoopAnalysisTest, KeyOfAnInjectedChroma)
{
    std::array<double, 12> triad {};
    triad[0] = triad[4] = triad[7] = 1.0;

    const auto best = bestKeyMatch (triad);
    EXPECT_EQ (best.root, 0);
    EXPECT_FALSE (best.minor);
    EXPECT_NEAR (best.correlation, 0.834, 5e-4);
    // E minor shares E and G with the triad and still scores 0.760, below C major's 0.834.
    EXPECT_NEAR (keyProfileCorrelation (triad, minorKeyProfile(), 4), 0.760, 5e-4);

    std::array<double, 12> flat;
    flat.fill (0.3);
    // Equal bins have no variance, which a correlation divides by; the result is defined as 0
    // rather than NaN.
    EXPECT_EQ (keyProfileCorrelation (flat, majorKeyProfile(), 5), 0.0);

    const auto none = bestKeyMatch (flat);
    EXPECT_EQ (none.root, 0);
    EXPECT_FALSE (none.minor);

    // Through the whole key step: equal C, E and G in the main band only.
    Chroma bass, chroma;
    chroma.bins = triad;
    chroma.energy = 3.0;
    chroma.frames = 1;
    LoopAnalysis a;
    decideKey (bass, chroma, a);
    EXPECT_EQ (a.keyRoot, 0);
    EXPECT_FALSE (a.minor);
    EXPECT_NEAR (a.keyConfidence, 0.834f, 5e-4f);

    chroma.bins = flat;
    LoopAnalysis unclear;
    decideKey (bass, chroma, unclear);
    EXPECT_EQ (unclear.keyRoot, -1);
    EXPECT_EQ (unclear.heardKeyRoot, 0);
    EXPECT_EQ (unclear.keyConfidence, 0.0f);
}

TEST (LoopAnalysisTest, KeyAndTuningOfTonalLoops)
{
    struct Case { int tonic; bool minor; double cents; };

    // Roots count semitones up from C, so 7 is G and 9 is A. A detuning of 30 cents stays below
    // the half-semitone at which a note would pass for its neighbour.
    for (const auto c : { Case { 0, false, 0.0 }, Case { 7, false, 30.0 }, Case { 2, false, -30.0 },
                          Case { 9, true, 0.0 }, Case { 4, true, 30.0 }, Case { 5, true, -30.0 } })
    {
        SCOPED_TRACE (juce::String (c.tonic) + (c.minor ? " minor " : " major ") + juce::String (c.cents));
        const auto a = analyseLoop (cadenceLoop (c.tonic, c.minor, c.cents, rate), rate, 0.0, true, {}, false);

        EXPECT_NEAR (a.tuningCents, c.cents, 3.0);
        EXPECT_EQ (a.heardKeyRoot, c.tonic);
        EXPECT_EQ (a.heardMinor, c.minor);
        EXPECT_EQ (a.keyRoot, c.tonic);
        EXPECT_EQ (a.minor, c.minor);
        EXPECT_GE (a.keyConfidence, 0.7f);
    }
}

TEST (LoopAnalysisTest, TheLoaderAnalysesByDefaultAndKeepsItsSeam)
{
    const auto audio = cadenceLoop (9, true, 0.0, rate);

    // Without a last argument buildLoop runs the real analysis; the second call below replaces it
    // with one that hears nothing.
    const auto heard = buildLoop (audio, rate, rate, 0.0, "pad", {}, false);
    ASSERT_NE (heard, nullptr);
    EXPECT_EQ (heard->analysis.keyRoot, 9);
    EXPECT_TRUE (heard->analysis.minor);
    EXPECT_FALSE (heard->analysis.hits.empty());
    EXPECT_EQ (heard->analysis.tempoChoices, (std::vector<double> { 60.0, 120.0 }));

    const auto deaf = buildLoop (audio, rate, rate, 0.0, "pad", {}, false, analyseNothingHeard);
    ASSERT_NE (deaf, nullptr);
    EXPECT_EQ (deaf->analysis.keyRoot, -1);
    EXPECT_TRUE (deaf->analysis.hits.empty());
}

TEST (LoopAnalysisTest, SixtySecondsAreAnalysedWhole)
{
    // Cut from a longer take, so the tempo is heard rather than read from the length.
    const auto audio = drumLoop (120.0, 120, rate);   // 60 s
    const auto a = analyseLoop (audio, rate, 0.0, true, {}, true);

    EXPECT_EQ (a.tempoSource, TempoSource::Heard);
    EXPECT_NEAR (a.bpm, 120.0, 1e-9);
    EXPECT_NEAR (a.beats, 120.0, 1e-9);
    // 120 beats make exactly 30 bars of four, so the whole bars reach the very end of the loop.
    EXPECT_EQ (a.wholeBarsEnd, 1.0);
    EXPECT_EQ (a.hits.size(), 240u);   // beats and off-beats
    EXPECT_EQ (a.hits.size(), a.hitStrengths.size());
    EXPECT_LT (a.hits.back(), audio.getNumSamples());
}
