/*
 * Checks how a loop gets its tempo, from small helpers up to whole analyses. Plain functions come
 * first: candidates from a length, the pick among them, the half and double choices, the beat
 * search and the quiet tail measure. Synthetic audio with known beats then goes through
 * analyseLoop, fitTempo and Loop::refitTempo, and the resulting bpm, beats, wholeBarsEnd and
 * source are compared with hand-worked values. The order of trust tested is a stated tempo, then
 * the loop's length, then listening, with listening also used for cut loops. Noise has fixed
 * seeds, so runs repeat exactly.
 */
#include "loop/AnalysisFixtures.h"
#include "loop/Loop.h"
#include "loop/LoopAnalyser.h"
#include "loop/LoopTempo.h"

#include <gtest/gtest.h>

namespace
{
using namespace dravo;
using namespace dravo::test;

// Shared by the fixtures and the analysis calls; at this rate one beat at 120 BPM is exactly 24000
// samples.
constexpr double rate = 48000.0;

using Tempi = std::vector<double>;

// Compares sizes first, because a fatal assertion leaves this helper before the loop could index
// past a shorter expected list. It returns from the helper alone, so the calling test carries on.
void expectTempi (const Tempi& actual, const Tempi& expected)
{
    ASSERT_EQ (actual.size(), expected.size());

    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR (actual[i], expected[i], 1e-9) << "choice " << i;
}

/** Steady noise at a level for a number of samples from start. */
void addNoise (std::vector<float>& x, int start, int length, float level, int seed)
{
    juce::Random random (seed);

    // Also stops at the vector's end, so a length that overshoots is harmless; beatsWithTail
    // relies on this by passing the whole size as the tail's length.
    for (int i = start; i < start + length && i < (int) x.size(); ++i)
        x[(size_t) i] = level * (random.nextFloat() * 2.0f - 1.0f);
}

/** Loud beats, then a tail at -30 dB. */
std::vector<float> beatsWithTail (double bpm, double loudBeats, double tailBeats)
{
    // Samples per beat, kept fractional and rounded only at the boundaries, so rounding does not
    // add up over the beats.
    const auto spb = 60.0 / bpm * rate;
    std::vector<float> x ((size_t) std::lround ((loudBeats + tailBeats) * spb));
    addNoise (x, 0, (int) std::lround (loudBeats * spb), 0.5f, 1);
    // The tail begins at the same rounded sample where the loud part stops, leaving no gap or
    // overlap. The factor 0.0316 is 10^(-30/20).
    addNoise (x, (int) std::lround (loudBeats * spb), (int) x.size(), 0.5f * 0.0316f, 2);
    return x;
}
} // namespace

//==============================================================================
TEST (LoopTempoTest, CandidatesFromTheLengthAndThePick)
{
    // Four seconds as one bar of four beats is 60 BPM and as two bars 120. Three bars would give
    // 180, yet it is not offered: bar counts go up by doubling. Four bars would give 240, which is
    // too fast.
    expectTempi (tempoCandidatesFromLength (4.0), { 60.0, 120.0 });
    expectTempi (tempoCandidatesFromLength (1.0), {});          // 240 and up
    expectTempi (tempoCandidatesFromLength (0.0), {});
    expectTempi (tempoCandidatesFromLength (-3.0), {});
    // Sixteen bars are 64 beats in 60 s, so 64 BPM; eight bars would be 32, below the range.
    expectTempi (tempoCandidatesFromLength (60.0), { 64.0 });   // 16 bars only
    // One, two and four bars give 50, 100 and 200, so both 50 and 200 still count as within range.
    expectTempi (tempoCandidatesFromLength (4.8), { 50.0, 100.0, 200.0 });

    // A song tempo of 0 means there is none to compare with, and a picked value of 0 means there
    // was nothing to pick from.
    struct Case { Tempi candidates; double song; double picked; };
    const Case cases[] = {
        { { 60.0, 120.0 }, 0.0, 120.0 },     // the first within 75 .. 150
        { { 60.0, 120.0 }, 100.0, 120.0 },   // nearest on a log scale
        { { 60.0, 120.0 }, 70.0, 60.0 },
        { { 50.0, 100.0, 200.0 }, 0.0, 100.0 },
        { { 50.0, 160.0 }, 0.0, 160.0 },     // none within 75 .. 150: nearest to 110
        { { 150.0 }, 0.0, 150.0 },
        { {}, 120.0, 0.0 },
    };

    // For a song at 70, the ratio to 60 is 1.17 and to 120 it is 1.71, so 60 wins.
    for (const auto& c : cases)
        EXPECT_NEAR (pickTempoCandidate (c.candidates, c.song), c.picked, 1e-9) << "song " << c.song;
}

// The choices are half the tempo, the tempo itself and its double, less those outside the range.
// The tempo itself can drop out too: 30 leaves only its double, 60, and 700 leaves nothing because
// even 350 is too fast.
TEST (LoopTempoTest, TempoChoicesStayWithinFortyToThreeHundred)
{
    // One object is reused on purpose: each call must replace the previous list, not add to it.
    LoopAnalysis a;
    a.setTempoChoices (120.0);
    expectTempi (a.tempoChoices, { 60.0, 120.0, 240.0 });
    a.setTempoChoices (174.0);
    expectTempi (a.tempoChoices, { 87.0, 174.0 });
    a.setTempoChoices (30.0);
    expectTempi (a.tempoChoices, { 60.0 });
    a.setTempoChoices (80.0);
    // Half of 80 is exactly 40 and is kept, so the lower limit is inclusive.
    expectTempi (a.tempoChoices, { 40.0, 80.0, 160.0 });
    a.setTempoChoices (700.0);
    expectTempi (a.tempoChoices, {});
}

TEST (LoopTempoTest, WholeBarLoopsTakeTheirTempoFromTheLength)
{
    // The tempo read is that of the whole bars over the loop's length in samples.
    struct Case { double bpm; int beats; double song; double heardAs; int expectedBeats; Tempi choices; };
    // The odd-length rows show the bar reading at work. Three beats at 128 BPM last 1.40625 s, and
    // one bar of four beats in that time is 170.67 BPM. Five beats at 120 last 2.5 s, giving 96 or
    // 192, and 96 lies in the preferred range.
    const Case cases[] = {
        { 120.0, 8, 0.0, 120.0, 8, { 60.0, 120.0 } },
        { 90.0, 8, 0.0, 90.0, 8, { 90.0, 180.0 } },
        { 128.0, 8, 0.0, 128.0, 8, { 64.0, 128.0 } },
        { 128.0, 16, 0.0, 128.0, 16, { 64.0, 128.0 } },
        // Half or double: 174 reads as 87 unless the song is near 174.
        { 174.0, 8, 0.0, 87.0, 4, { 87.0, 174.0 } },
        { 174.0, 8, 170.0, 174.0, 8, { 87.0, 174.0 } },
        { 120.0, 8, 70.0, 60.0, 4, { 60.0, 120.0 } },
        // Odd lengths are read as whole bars all the same.
        { 128.0, 3, 0.0, 128.0 * 4.0 / 3.0, 4, { 128.0 * 4.0 / 3.0 } },
        { 120.0, 5, 0.0, 96.0, 4, { 96.0, 192.0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.bpm) + " BPM, " + juce::String (c.beats) + " beats, song " + juce::String (c.song));

        for (const auto& audio : { clickTrack (c.bpm, c.beats, rate), drumLoop (c.bpm, c.beats, rate) })
        {
            const auto seconds = audio.getNumSamples() / rate;
            // With an empty hint and the last argument, cut, false, the length alone decides the
            // tempo.
            const auto a = analyseLoop (audio, rate, c.song, true, {}, false);
            // Worked out from the real sample count, since audio has whole samples: 8 beats at 174
            // BPM would be 132413.79 of them. The result must match this value closely, but the
            // nominal tempo only to 1e-3.
            const auto exact = c.expectedBeats * 60.0 / seconds;

            EXPECT_EQ (a.tempoSource, TempoSource::Length);
            EXPECT_NEAR (a.bpm, exact, 1e-9);
            EXPECT_NEAR (a.bpm, c.heardAs, 1e-3);
            EXPECT_NEAR (a.beats, c.expectedBeats, 1e-9);
            // These are the candidates from the length, not half and double of the result: a
            // two-bar loop at 128 offers 64 and 128 but not 256.
            ASSERT_EQ (a.tempoChoices.size(), c.choices.size());
            for (size_t i = 0; i < c.choices.size(); ++i)
                EXPECT_NEAR (a.tempoChoices[i], c.choices[i], 1e-3);
            // Nothing overrode the reading here, so the remembered tempo must equal the one in use
            // exactly.
            EXPECT_EQ (a.heardBpm, a.bpm);
            EXPECT_EQ (a.heardSource, TempoSource::Length);
            EXPECT_EQ (a.wholeBarsEnd, 1.0);
        }
    }
}

// A cut loop's length says nothing reliable about bars, so the beat is listened for and then
// adjusted until a whole number of beats fills the loop. The end of the last whole bar is given as
// a fraction of the loop.
TEST (LoopTempoTest, CutLoopsAreHeard)
{
    struct Case { double bpm; int beats; double heard; double wholeBarsEnd; };
    const Case cases[] = {
        { 90.0, 8, 90.0, 1.0 },
        { 120.0, 16, 120.0, 1.0 },
        { 128.0, 13, 128.0, 12.0 / 13.0 },   // the last whole bar ends after beat 12
        { 174.0, 16, 87.0, 1.0 },            // heard at half tempo: 75 .. 150 only
        { 100.0, 6, 100.0, 1.0 },            // fewer than 8 beats: no bar end
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.bpm) + " BPM, " + juce::String (c.beats) + " beats");

        for (const auto& audio : { clickTrack (c.bpm, c.beats, rate), drumLoop (c.bpm, c.beats, rate) })
        {
            const auto seconds = audio.getNumSamples() / rate;
            const auto a = analyseLoop (audio, rate, 0.0, true, {}, true);
            // Beats at the tempo heard, not the one played: 16 beats at 174 BPM last 5.52 s, which
            // is 8 beats at 87.
            const auto beats = std::round (seconds * c.heard / 60.0);

            EXPECT_EQ (a.tempoSource, TempoSource::Heard);
            EXPECT_NEAR (a.bpm, 60.0 * beats / seconds, 1e-9);   // a whole number of beats
            EXPECT_NEAR (a.bpm, c.heard, 0.05);
            EXPECT_NEAR (a.beats, beats, 1e-9);
            EXPECT_NEAR (a.wholeBarsEnd, c.wholeBarsEnd, 1e-9);
            EXPECT_EQ (a.heardBpm, a.bpm);
            EXPECT_EQ (a.heardSource, TempoSource::Heard);

            // A heard tempo offers its half and double, so a fresh analysis given the same bpm
            // must build an identical list.
            LoopAnalysis choices;
            choices.setTempoChoices (a.bpm);
            EXPECT_EQ (a.tempoChoices, choices.tempoChoices);
        }
    }
}

TEST (LoopTempoTest, LoopsTooShortForABarAreHeard)
{
    // Under 1.2 s even one bar is faster than 200 BPM.
    const auto audio = clickTrack (100.0, 2, rate);   // 1.2 s: one bar would be exactly 200
    // The upper limit of 200 BPM is inclusive, so this length still decides.
    const auto a = analyseLoop (audio, rate, 0.0, true, {}, false);
    EXPECT_EQ (a.tempoSource, TempoSource::Length);
    EXPECT_NEAR (a.bpm, 200.0, 1e-9);

    // 1.9 beats at 100 BPM last 1.14 s, where one bar would be 210.5 BPM. No candidate is left, so
    // the loop is listened to although it is not marked as cut. Only whole beats are required, not
    // a particular tempo.
    const auto shorter = analyseLoop (clickTrack (100.0, 1.9, rate), rate, 0.0, true, {}, false);
    EXPECT_EQ (shorter.tempoSource, TempoSource::Heard);
    EXPECT_GE (shorter.beats, 1.0);
    EXPECT_NEAR (shorter.beats, std::round (shorter.beats), 1e-9);
}

TEST (LoopTempoTest, HeardTempoSearchesSeventyFiveToOneFiftyAndTakesTheSlowestOnTies)
{
    // With nothing to tell tempi apart they tie, and the slowest in the range, 75, is the answer.
    EXPECT_EQ (heardTempo ({}, rate), 75.0);                          // no score at all
    EXPECT_EQ (heardTempo (std::vector<float> (20, 0.0f), rate), 75.0);

    // Impulses every 45 values: 48000 x 60 / 512 / 45 = 125 BPM.
    std::vector<float> curve (600, 0.0f);
    for (size_t j = 0; j < curve.size(); j += 45)
        curve[j] = 1.0f;

    // An exact match is possible because 125 BPM falls on a whole spacing of 45 values, one value
    // standing for 512 samples.
    EXPECT_EQ (heardTempo (curve, rate), 125.0);
}

//==============================================================================
TEST (LoopTempoTest, FittingAStatedTempo)
{
    struct Case
    {
        const char* name;
        double seconds, hintBpm, hintBeats;
        double bpm, beats, wholeBarsEnd;
    };

    // A loop close to whole beats is stretched onto them: 1.98 s at 120 is 3.96 beats, so 4 beats
    // and 121.2 BPM. At 3.85 s and 125 there are 8.02 beats, so the tempo stays and the bars end
    // just before the loop does. The tiny loop holds 0.4 beats but never gets fewer than one,
    // hence 300 BPM.
    const Case cases[] = {
        { "just short of whole beats", 1.98, 120.0, 0.0, 4.0 * 60.0 / 1.98, 4.0, 1.0 },
        { "a small tail past the last beat", 3.85, 125.0, 0.0, 125.0, 125.0 * 3.85 / 60.0, 8.0 / (125.0 * 3.85 / 60.0) },
        { "exact", 4.0, 120.0, 0.0, 120.0, 8.0, 1.0 },
        { "stated beats", 4.1, 0.0, 8.0, 8.0 * 60.0 / 4.1, 8.0, 1.0 },
        { "no quiet tail: whole beats", 4.4, 120.0, 0.0, 9.0 * 60.0 / 4.4, 9.0, 1.0 },
        { "a tiny loop", 0.2, 120.0, 0.0, 60.0 / 0.2, 1.0, 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto n = (int) std::lround (c.seconds * rate);
        std::vector<float> x ((size_t) n, 0.25f);   // steady: no quiet tail anywhere
        const auto hint = TempoHint::fromTempo (c.hintBpm, c.hintBeats, TempoSource::Tags);

        LoopAnalysis a;
        fitTempo (a, x.data(), n, rate, hint);
        EXPECT_NEAR (a.bpm, c.bpm, 1e-9);
        EXPECT_NEAR (a.beats, c.beats, 1e-9);
        EXPECT_NEAR (a.wholeBarsEnd, c.wholeBarsEnd, 1e-9);
        EXPECT_EQ (a.tempoSource, TempoSource::Tags);

        LoopAnalysis choices;
        choices.setTempoChoices (a.bpm);
        EXPECT_EQ (a.tempoChoices, choices.tempoChoices);

        // A typed tempo re-fits a loop the same way, as the user's own.
        if (c.hintBpm > 0.0)
        {
            // Both channels get the same samples, so the mix is as steady as x and must fit alike.
            // The stated-beats row is skipped, having no tempo to pass on.
            Loop loop;
            loop.rate = rate;
            loop.audio.setSize (2, n);
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::copy (loop.audio.getWritePointer (ch), x.data(), n);

            loop.refitTempo (c.hintBpm);
            EXPECT_NEAR (loop.analysis.bpm, c.bpm, 1e-9);
            EXPECT_NEAR (loop.analysis.beats, c.beats, 1e-9);
            EXPECT_NEAR (loop.analysis.wholeBarsEnd, c.wholeBarsEnd, 1e-9);
            EXPECT_EQ (loop.analysis.tempoSource, TempoSource::ByHand);
            EXPECT_EQ (loop.analysis.tempoChoices, a.tempoChoices);
        }
    }
}

TEST (LoopTempoTest, FittingFindsWhereAQuietTailBegins)
{
    // 16 loud beats and 3.5 beats of quiet tail at 120 BPM: the whole bars end after beat 16.
    const auto x = beatsWithTail (120.0, 16.0, 3.5);
    const auto n = (int) x.size();
    EXPECT_EQ (soundingBeats (x.data(), n, rate, 120.0), 16);

    LoopAnalysis a;
    fitTempo (a, x.data(), n, rate, TempoHint::fromTempo (120.0, 0.0, TempoSource::FileName));
    // The tail explains the extra length, so the stated tempo is kept exactly. Otherwise 19.5
    // beats would be pulled to a whole number and the tempo would shift.
    EXPECT_EQ (a.bpm, 120.0);
    EXPECT_NEAR (a.beats, 19.5, 1e-9);
    EXPECT_NEAR (a.wholeBarsEnd, 16.0 / 19.5, 1e-9);
    EXPECT_EQ (a.tempoSource, TempoSource::FileName);
}

TEST (LoopTempoTest, RefittingLeavesWhatWasHeardAndRefusesWhatCannotBeFitted)
{
    const auto x = beatsWithTail (120.0, 16.0, 3.5);
    Loop loop;
    loop.rate = rate;
    loop.audio.setSize (1, (int) x.size());
    juce::FloatVectorOperations::copy (loop.audio.getWritePointer (0), x.data(), (int) x.size());
    // Values the fit would not produce itself, so any overwriting of the heard tempo, key or hits
    // shows up below.
    loop.analysis.heardBpm = 98.0;
    loop.analysis.heardSource = TempoSource::Heard;
    loop.analysis.keyRoot = 4;
    loop.analysis.hits = { 0, 24000 };

    // A mono loop is its own mix; the quiet tail is found as with any stated tempo.
    loop.refitTempo (120.0);
    EXPECT_EQ (loop.analysis.bpm, 120.0);
    EXPECT_NEAR (loop.analysis.wholeBarsEnd, 16.0 / 19.5, 1e-9);
    EXPECT_EQ (loop.analysis.heardBpm, 98.0);
    EXPECT_EQ (loop.analysis.heardSource, TempoSource::Heard);
    EXPECT_EQ (loop.analysis.keyRoot, 4);
    EXPECT_EQ (loop.analysis.hits, (std::vector<std::int32_t> { 0, 24000 }));

    const auto fitted = loop.analysis.bpm;
    // Zero, negative, NaN and infinite tempi must each leave the earlier fit in place.
    for (const auto bpm : { 0.0, -90.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        loop.refitTempo (bpm);
        EXPECT_EQ (loop.analysis.bpm, fitted) << bpm;
    }

    // Too short to listen to: left alone.
    Loop tiny;
    tiny.rate = rate;
    tiny.audio.setSize (2, minAnalysedSamples - 1);
    // 100 differs from the default tempo, so a fit that went ahead would be noticed, as would a
    // change of source to ByHand.
    tiny.refitTempo (100.0);
    EXPECT_EQ (tiny.analysis.bpm, LoopAnalysis().bpm);
    EXPECT_EQ (tiny.analysis.tempoSource, TempoSource::Length);
}

TEST (LoopTempoTest, SoundingBeats)
{
    // Rounded up to whole bars: 14 loud beats sound as 16.
    const auto fourteen = beatsWithTail (100.0, 14.0, 6.0);
    EXPECT_EQ (soundingBeats (fourteen.data(), (int) fourteen.size(), rate, 100.0), 16);

    // No quiet tail, a tail that is not quiet enough, or too few beats: 0.
    const auto steady = beatsWithTail (120.0, 20.0, 0.0);
    EXPECT_EQ (soundingBeats (steady.data(), (int) steady.size(), rate, 120.0), 0);

    auto mild = beatsWithTail (120.0, 16.0, 4.0);
    // Starts at beat 16 of 20 and raises the tail by 20 dB, from -30 to -10.
    for (auto i = mild.size() * 16 / 20; i < mild.size(); ++i)
        mild[i] *= 10.0f;   // only -10 dB
    EXPECT_EQ (soundingBeats (mild.data(), (int) mild.size(), rate, 120.0), 0);

    const auto four = beatsWithTail (120.0, 2.0, 2.0);
    EXPECT_EQ (soundingBeats (four.data(), (int) four.size(), rate, 120.0), 0);

    // Whole bars that would reach the loop's end are no tail.
    const auto late = beatsWithTail (120.0, 15.8, 0.6);
    // 15.8 loud beats round up to 16, and the loop holds just 16.4, so not even one whole beat
    // would follow them.
    EXPECT_EQ (soundingBeats (late.data(), (int) late.size(), rate, 120.0), 0);

    // Nothing to measure.
    EXPECT_EQ (soundingBeats (steady.data(), 0, rate, 120.0), 0);
    // A zero count, tempo or rate gives 0 beats, the same answer as for no tail.
    EXPECT_EQ (soundingBeats (steady.data(), (int) steady.size(), rate, 0.0), 0);
    EXPECT_EQ (soundingBeats (steady.data(), (int) steady.size(), 0.0, 120.0), 0);
}

TEST (LoopTempoTest, AProjectHintRestoresWhatTheProjectRecorded)
{
    // 8.3 beats last 4.15 s, which is 8.37 beats at the hint's 121 BPM. A fit would move the tempo
    // to reach whole beats, so an unchanged 121 proves that none took place.
    const auto audio = clickTrack (120.0, 8.3, rate);
    TempoHint hint;
    hint.bpm = 121.0;
    hint.source = TempoSource::Project;
    hint.projectSource = TempoSource::ByHand;
    hint.heardBpm = 60.0;
    hint.heardSource = TempoSource::Heard;

    const auto a = analyseLoop (audio, rate, 0.0, true, hint, false);
    EXPECT_EQ (a.bpm, 121.0);   // taken as it is, no snapping
    EXPECT_NEAR (a.beats, 121.0 * audio.getNumSamples() / rate / 60.0, 1e-9);
    EXPECT_EQ (a.tempoSource, TempoSource::ByHand);
    EXPECT_EQ (a.heardBpm, 60.0);
    EXPECT_EQ (a.heardSource, TempoSource::Heard);
    EXPECT_EQ (a.wholeBarsEnd, 1.0);

    // Without a recorded heard tempo, the hint's own bpm and source stand in for it, and the
    // heardSource still set in the hint is ignored.
    hint.heardBpm = 0.0;
    const auto b = analyseLoop (audio, rate, 0.0, true, hint, false);
    EXPECT_EQ (b.heardBpm, 121.0);
    EXPECT_EQ (b.heardSource, TempoSource::Project);
    EXPECT_EQ (b.tempoSource, TempoSource::ByHand);
}

TEST (LoopTempoTest, AStatedTempoWinsOverTheLengthAndTheEar)
{
    const auto audio = clickTrack (128.0, 8, rate);

    // The stated tempo must win on both paths, the one that would use the length and the one that
    // would listen. Eight beats at 128 are exactly 180000 samples, so fitting has nothing to
    // adjust.
    for (const bool cut : { false, true })
    {
        const auto a = analyseLoop (audio, rate, 0.0, true, TempoHint::fromTempo (128.0, 0.0, TempoSource::Tags), cut);
        EXPECT_EQ (a.tempoSource, TempoSource::Tags);
        EXPECT_NEAR (a.bpm, 128.0, 1e-9);
        EXPECT_NEAR (a.beats, 8.0, 1e-9);
        EXPECT_EQ (a.heardBpm, a.bpm);
        EXPECT_EQ (a.heardSource, TempoSource::Tags);
        expectTempi (a.tempoChoices, { 64.0, 128.0, 256.0 });
    }
}
