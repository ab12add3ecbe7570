#include "loop/AnalysisFixtures.h"
#include "loop/HitDetector.h"
#include "loop/LoopAnalyser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace
{
using namespace dravo;
using namespace dravo::test;

constexpr double rate = 48000.0;
constexpr int ms = 48;

/** Distance on the loop's circle: a hit 1 ms before sample 0 sits at the loop's end. */
int circularDistance (int a, int b, int n)
{
    const auto d = std::abs (a - b) % n;
    return std::min (d, n - d);
}

void expectWellFormed (const LoopAnalysis& a, int n)
{
    ASSERT_EQ (a.hits.size(), a.hitStrengths.size());

    for (size_t i = 0; i < a.hits.size(); ++i)
    {
        EXPECT_GE (a.hits[i], 0);
        EXPECT_LT (a.hits[i], n);
        EXPECT_TRUE (std::isfinite (a.hitStrengths[i]));

        if (i > 0)
        {
            EXPECT_GT (a.hits[i], a.hits[i - 1]);
        }
    }
}

/** Every onset has exactly one hit 1 ms before it (within the tolerance), and nothing else is a hit. */
void expectHitsAt (const LoopAnalysis& a, const std::vector<int>& onsets, int n, int tolerance = 2 * ms)
{
    expectWellFormed (a, n);
    EXPECT_EQ (a.hits.size(), onsets.size());

    for (const auto onset : onsets)
    {
        const auto found = std::any_of (a.hits.begin(), a.hits.end(),
                                        [&] (int h) { return circularDistance (h, onset - 1 * ms, n) <= tolerance; });
        EXPECT_TRUE (found) << "no hit near " << onset;
    }
}
} // namespace

//==============================================================================
TEST (HitAnalysisTest, KnownOnsetsOfManyKindsAndLevelsAreAllFound)
{
    const int n = 3 * (int) rate;
    juce::AudioBuffer<float> b (2, n);
    b.clear();
    addNoiseBed (b, 0.002f);

    struct Onset { int at; Timbre timbre; float level; };
    const Onset onsets[] = {
        { 9000, Timbre::kick, 0.9f },    { 21000, Timbre::hat, 0.2f },   { 33500, Timbre::snare, 0.5f },
        { 47000, Timbre::click, 0.1f },  { 60000, Timbre::pluck, 0.4f }, { 81000, Timbre::kick, 0.3f },
        { 93000, Timbre::snare, 0.15f }, { 104000, Timbre::hat, 0.08f }, { 117000, Timbre::pluck, 0.15f },
        { 130500, Timbre::click, 0.7f },
    };

    std::vector<int> at;

    for (const auto& o : onsets)
    {
        addHit (b, rate, o.at, o.timbre, o.level, (std::uint32_t) o.at);
        at.push_back (o.at);
    }

    const auto a = analyseHits (b, rate);
    expectHitsAt (a, at, n);

    // Each hit rises far above the quiet bed it starts from.
    for (auto s : a.hitStrengths)
        EXPECT_GT (s, 12.0f);
}

TEST (HitAnalysisTest, ASustainedToneHasAHitAtItsStartAndNoneInItsBody)
{
    const int n = 3 * (int) rate;
    juce::AudioBuffer<float> b (2, n);
    b.clear();
    addNoiseBed (b, 0.001f);
    addTone (b, rate, 24000, 96000, 196.0, 0.5f);      // 0.5 s .. 2.5 s
    addTone (b, rate, 72000, 48000, 293.66, 0.3f);     // a second note joins at 1.5 s

    const auto a = analyseHits (b, rate);
    // A soft attack under a low note: the sharpest 1 ms rise may be a wave crest just after it.
    expectHitsAt (a, { 24000, 72000 }, n, 20 * ms);
}

TEST (HitAnalysisTest, AHitOnTheFirstSampleIsFoundWhenTheTailRingsIntoTheLoopPoint)
{
    // A noise bed (a room, a reverb tail, a pad) that never stops: the curve's first value,
    // measured against silence, is then as large as any hit, and must not hide the loop's
    // first hit just after it.
    struct Case { const char* name; float bed; Timbre first; };

    for (const auto c : { Case { "quiet bed", 0.03f, Timbre::snare }, Case { "loud bed", 0.1f, Timbre::snare },
                          Case { "click on a bed", 0.05f, Timbre::click } })
    {
        SCOPED_TRACE (c.name);
        const int n = 2 * (int) rate;
        juce::AudioBuffer<float> b (2, n);
        b.clear();
        addNoiseBed (b, c.bed);
        addHit (b, rate, 0, c.first, 0.8f);
        addHit (b, rate, 48000, Timbre::snare, 0.6f, 3);

        const auto a = analyseHits (b, rate);
        expectHitsAt (a, { 0, 48000 }, n);

        // Refined to 1 ms before the attack, which for the first sample is the loop's end.
        EXPECT_EQ (a.hits.back(), n - 1 * ms);
    }

    // A pluck ringing past the end into the loop point, over a drum pattern.
    const auto drums = drumLoop (120.0, 4, rate);
    std::vector<int> beatsAndOffbeats;

    for (int k = 0; k < 8; ++k)
        beatsAndOffbeats.push_back (k * 12000);

    expectHitsAt (analyseHits (drums, rate), beatsAndOffbeats, drums.getNumSamples());
}

TEST (HitAnalysisTest, TheCurvesFirstValueSetsNoThresholdButIsContext)
{
    // Value 0 (the loop's end against silence) towers over everything, as it does after a
    // ringing tail. It is never picked and leaves the threshold to the others, so a hit of
    // 300 stands out of a floor of 1 ...
    std::vector<float> curve (40, 1.0f);
    curve[0] = 5000.0f;
    curve[20] = 300.0f;
    EXPECT_EQ (pickOnsets (curve), (std::vector<int> { 20 }));

    // ... but it takes part in the peak test and in the mean like any other value: a value
    // beside it that it exceeds is no peak, and one it lifts the mean over is no onset.
    curve[1] = 300.0f;
    EXPECT_EQ (pickOnsets (curve), (std::vector<int> { 20 }));

    std::vector<float> lifted (40, 1.0f);
    lifted[0] = 1000.0f;
    lifted[5] = 60.0f;
    EXPECT_TRUE (pickOnsets (lifted).empty());

    // Too short to pick from, and a flat curve has no onsets.
    EXPECT_TRUE (pickOnsets ({ 1.0f, 9.0f }).empty());
    EXPECT_TRUE (pickOnsets (std::vector<float> (30, 2.0f)).empty());

    // Equal neighbours are allowed; the last value is never an onset.
    std::vector<float> pair (40, 0.0f);
    pair[10] = pair[12] = 50.0f;
    pair[39] = 80.0f;
    EXPECT_EQ (pickOnsets (pair), (std::vector<int> { 10, 12 }));
}

TEST (HitAnalysisTest, OnsetsCloserThanFiftyMillisecondsGiveOneHit)
{
    const int n = 2 * (int) rate;

    for (const auto gap : { 20 * ms, 30 * ms, 45 * ms })
    {
        const auto a = analyseHits (clickLoop (n, rate, { 24000, 24000 + gap, 72000 }), rate);
        expectWellFormed (a, n);
        EXPECT_EQ (a.hits.size(), 2u) << "gap " << gap;
    }

    const auto apart = analyseHits (clickLoop (n, rate, { 24000, 24000 + 80 * ms, 72000 }), rate);
    expectHitsAt (apart, { 24000, 24000 + 80 * ms, 72000 }, n);
}

TEST (HitAnalysisTest, HitsNearTheEndStayInsideTheLoop)
{
    const int n = 48000;
    const auto a = analyseHits (clickLoop (n, rate, { 12000, n - 100, }), rate);
    expectHitsAt (a, { 12000, n - 100 }, n);
}

TEST (HitAnalysisTest, WindowRmsReadsThePrefixSums)
{
    const std::vector<double> prefix { 0.0, 1.0, 2.0, 6.0, 10.0 };   // squares 1, 1, 4, 4
    EXPECT_DOUBLE_EQ (windowRms (prefix, 0, 2), 1.0);
    EXPECT_DOUBLE_EQ (windowRms (prefix, 2, 2), 2.0);
    EXPECT_DOUBLE_EQ (windowRms ({ 0.0, 1e-17, 0.0 }, 1, 1), 0.0);   // rounding below zero
}

TEST (HitAnalysisTest, OddRatesAndLengths)
{
    for (const auto r : { 8000.0, 22050.0, 96000.0, 192000.0 })
    {
        for (const auto seconds : { 0.13, 1.0, 2.71 })
        {
            const auto n = std::max (1024, (int) (seconds * r));
            const auto a = analyseLoop (clickLoop (n, r, { 0, n / 3, 2 * n / 3 }), r, 0.0, true, {}, false);
            expectWellFormed (a, n);
            EXPECT_TRUE (std::isfinite (a.bpm) && a.bpm > 0.0);
        }
    }
}
