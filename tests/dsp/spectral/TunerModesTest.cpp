#include "dsp/spectral/Tuner.h"
#include "base/MathConstants.h"
#include "TunerTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace dravo;
using namespace dravo::test;

namespace
{
constexpr double rate = 48000.0;

/** A steady mix of tones, tuned; gives the output from where the tuner has settled. */
struct TonesRun
{
    Stereo input, output;
    int settled = 0;
};

TonesRun runTones (const std::vector<std::pair<double, float>>& tones, const Tuner::Settings& settings,
                   double sampleRate = rate)
{
    Tuner tuner;
    tuner.prepare (sampleRate);

    TonesRun run;
    run.settled = settledAfter (tuner, sampleRate);
    run.input = Stereo ((size_t) (run.settled + 32768));
    for (const auto& [hz, amplitude] : tones)
        addSine (run.input, hz, sampleRate, amplitude);

    run.output = run.input;
    runTuner (tuner, run.output, settings);
    return run;
}

/** Level of a tone in the settled output against the same tone in the input, in dB. */
double gainDb (const TonesRun& run, double hz, double sampleRate = rate)
{
    return toDb (toneAmplitude (run.output.left, run.settled, 32768, hz, sampleRate)
                 / toneAmplitude (run.input.left, run.settled, 32768, hz, sampleRate));
}
} // namespace

//==============================================================================
TEST (TunerPull, AnOffKeyToneMovesToTheNearestKeyNoteByTheTuneAmount)
{
    struct Case { const char* name; double note; float tune, cents; double expectedNote; };
    const Case cases[] = {
        { "C#4 at tune 1 lands on C4", 61.0, 1.0f, 0.0f, 60.0 },
        { "C#4 at tune 0.5 goes half way", 61.0, 0.5f, 0.0f, 60.5 },
        { "D#4 between D and E takes the lower", 63.0, 1.0f, 0.0f, 62.0 },
        { "C4 is in key and stays", 60.0, 1.0f, 0.0f, 60.0 },
        { "the grid moves with the cents", 61.3, 1.0f, 30.0f, 60.3 },
        { "G#5 lands on G5", 80.0, 1.0f, 0.0f, 79.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto run = runTones ({ { noteHz (c.note), 0.5f } }, tunerSettings (Tuner::pull, c.tune, cMajor, 100.0f, c.cents));
        const auto expected = noteHz (c.expectedNote);
        const auto hz = strongestHz (run.output.left, run.settled, rate, expected * 0.9, expected * 1.1);
        EXPECT_NEAR (centsBetween (hz, expected), 0.0, 3.0);
        EXPECT_NEAR (toDb (toneAmplitude (run.output.left, run.settled, 32768, hz, rate) / 0.5), 0.0, 1.0);
    }
}

TEST (TunerPull, HarmonicsMoveWithTheirFundamental)
{
    // C#3 and five harmonics, falling in level. The fifth harmonic sits 14 cents below F5,
    // which is in key: alone it would stay, as a harmonic it moves with C#3 to C3.
    std::vector<std::pair<double, float>> tones;
    for (int h = 1; h <= 6; ++h)
        tones.emplace_back (h * noteHz (49), 0.4f / (float) h);

    const auto run = runTones (tones, tunerSettings (Tuner::pull, 1.0f, cMajor));

    for (int h = 1; h <= 6; ++h)
    {
        const auto expected = h * noteHz (48);
        const auto hz = strongestHz (run.output.left, run.settled, rate, expected * 0.985, expected * 1.015);
        EXPECT_NEAR (centsBetween (hz, expected), 0.0, 3.0) << "harmonic " << h;
        EXPECT_NEAR (toDb (toneAmplitude (run.output.left, run.settled, 32768, expected, rate) * h / 0.4), 0.0, 1.0) << h;
    }
}

TEST (TunerPull, ShortGlideFollowsANoteAtOnceLongGlideHoldsTheOldTarget)
{
    // A held note 75 cents above D4 is pulled to D4; it then bends up by 45 cents, to 20
    // cents above D#4, whose nearest key note is now E4. With no glide the smoothed note
    // follows in one frame and the output glides to E4 within a few frames; with 400 ms
    // the smoothed note creeps and the output stays near D4.
    const int bend = 60000;
    const auto hzAt = [&] (int i) { return noteHz (i < bend ? 62.75 : 63.2); };

    for (const auto& [glide, expectedNote, tolerance] : { std::tuple (0.0f, 64.0, 5.0), std::tuple (0.5f, 64.0, 5.0),
                                                          std::tuple (400.0f, 62.1, 20.0) })
    {
        SCOPED_TRACE (glide);
        Stereo s ((size_t) (bend + 14400 + 32768));
        double phase = 0.0;
        for (int i = 0; i < s.size(); ++i)
        {
            s.left[(size_t) i] = s.right[(size_t) i] = 0.5f * (float) std::sin (phase);
            phase += twoPi<double> * hzAt (i) / rate;
        }

        Tuner tuner;
        tuner.prepare (rate);
        runTuner (tuner, s, tunerSettings (Tuner::pull, 1.0f, cMajor, glide));

        // 300 ms after the bend reaches the output.
        const auto hz = strongestHz (s.left, bend + tuner.getLatency() + 14400 - 4096, rate, noteHz (61.5), noteHz (65));
        EXPECT_NEAR (centsBetween (hz, noteHz (expectedNote)), 0.0, tolerance);
    }
}

//==============================================================================
TEST (TunerSnap, ATone35CentsOffLandsOnItsNote)
{
    struct Case { const char* name; double note, expectedNote; std::uint16_t keyMask; float cents; };
    const Case cases[] = {
        { "A4 + 35 cents", 69.35, 69.0, cMajor, 0.0f },
        { "E4 - 35 cents", 63.65, 64.0, cMajor, 0.0f },
        { "C#4 + 35 cents to D4", 61.35, 62.0, cMajor, 0.0f },
        { "the cents do not move the grid", 69.35, 69.0, cMajor, 35.0f },
        { "on its note it stays", 67.0, 67.0, cMajor, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto run = runTones ({ { noteHz (c.note), 0.5f } }, tunerSettings (Tuner::snap, 1.0f, c.keyMask, 100.0f, c.cents));
        const auto expected = noteHz (c.expectedNote);
        const auto hz = strongestHz (run.output.left, run.settled, rate, expected * 0.95, expected * 1.05);
        EXPECT_NEAR (centsBetween (hz, expected), 0.0, 2.0);
        EXPECT_NEAR (toDb (toneAmplitude (run.output.left, run.settled, 32768, expected, rate) / 0.5), 0.0, 1.0);
    }
}

TEST (TunerSnap, TwoPeaksOnOneNoteGiveOnePartialWithBothEnergies)
{
    // 30 cents either side of A6: far enough apart to be two peaks, both nearest to A6.
    const auto low = noteHz (92.7), high = noteHz (93.3), a6 = noteHz (93.0);
    const auto run = runTones ({ { low, 0.3f }, { high, 0.4f } }, tunerSettings (Tuner::snap, 1.0f, cMajor));

    const auto level = [&] (double hz) { return toneAmplitude (run.output.left, run.settled, 32768, hz, rate); };
    EXPECT_NEAR (toDb (level (a6) / 0.5), 0.0, 1.0); // sqrt (0.3^2 + 0.4^2)
    EXPECT_LT (level (low), 0.01);
    EXPECT_LT (level (high), 0.01);
    EXPECT_NEAR (centsBetween (strongestHz (run.output.left, run.settled, rate, low * 0.97, high * 1.03), a6), 0.0, 2.0);
}

//==============================================================================
TEST (TunerFilter, CutsOffKeyPartialsAndSparesInKeyOnesAndTheirHarmonics)
{
    // Measured: an off-key partial alone in the middle band falls by 39.9 to 40 dB at tune 1.
    const auto b3 = noteHz (59), thirdOfB3 = 3.0 * noteHz (59); // 3 x B3 is F#5 + 2 cents: off key

    struct Case
    {
        const char* name;
        std::vector<std::pair<double, float>> tones;
        double measuredHz;
        float tune;
        double expectedDb, toleranceDb;
    };

    const Case cases[] = {
        { "off-key C#4 at tune 1", { { noteHz (61), 0.5f } }, noteHz (61), 1.0f, -40.0, 1.0 },
        { "off-key C#4 at tune 0.5", { { noteHz (61), 0.5f } }, noteHz (61), 0.5f, -20.0, 1.0 },
        { "in-key C4", { { noteHz (60), 0.5f } }, noteHz (60), 1.0f, 0.0, 0.1 },
        { "in-key B3 beside the harmonic", { { b3, 0.3f }, { thirdOfB3, 0.3f } }, b3, 1.0f, 0.0, 0.1 },
        { "3 x B3 keeps B3's weight", { { b3, 0.3f }, { thirdOfB3, 0.3f } }, thirdOfB3, 1.0f, 0.0, 0.2 },
        { "3 x B3 alone is cut", { { thirdOfB3, 0.3f } }, thirdOfB3, 1.0f, -40.0, 1.0 },
        { "3 x B3 far stronger than B3 is cut", { { b3, 0.05f }, { thirdOfB3, 0.3f } }, thirdOfB3, 1.0f, -40.0, 1.5 },
        // F#7 at 2960 Hz, where the band weight has fallen to 0.943: 1 - 0.99 x 0.943 is -23.6 dB.
        { "an off-key partial near the top of the band", { { noteHz (102), 0.5f } }, noteHz (102), 1.0f, -23.6, 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto run = runTones (c.tones, tunerSettings (Tuner::filter, c.tune, cMajor));
        EXPECT_NEAR (gainDb (run, c.measuredHz), c.expectedDb, c.toleranceDb);
    }
}

TEST (TunerFilter, GainsHoldAfterPreparingAgainAtAnotherRate)
{
    // Every class in key: noise must pass untouched at every rate, whatever came before.
    // A pitch-class table left empty by a new size would cut most of the band by 40 dB.
    Tuner tuner;
    const auto filter = tunerSettings (Tuner::filter, 1.0f, allNotes);

    for (const double sampleRate : { 48000.0, 96000.0, 48000.0 })
    {
        SCOPED_TRACE (sampleRate);
        tuner.prepare (sampleRate);
        const auto settled = settledAfter (tuner, sampleRate);
        const auto input = stereoNoise (settled + 16384, 0.3f, 12);
        auto out = input;
        runTuner (tuner, out, filter);
        EXPECT_LT (largestDifference (out, delayedBy (input, tuner.getLatency()), settled), 1.0e-4f);

        // In C major, an in-key tone keeps its level and an off-key one is cut.
        const auto inKey = runTones ({ { noteHz (64), 0.5f } }, tunerSettings (Tuner::filter, 1.0f, cMajor), sampleRate);
        EXPECT_NEAR (gainDb (inKey, noteHz (64), sampleRate), 0.0, 0.1);
    }
}

//==============================================================================
TEST (TunerAttacks, SnapAndFilterLeaveAnAttackAtAHitAlone)
{
    // A quiet in-key tone, then a sharp off-key burst (C#5 over a click of noise) at a hit.
    const int n = 60000, attack = 40000, window = 1024;
    auto input = Stereo ((size_t) n);
    addSine (input, noteHz (60), rate, 0.05f);
    const auto noise = stereoNoise (n, 0.3f, 21);
    for (int i = attack; i < n; ++i)
    {
        const auto envelope = (float) std::exp (-(i - attack) / 480.0);
        const auto tone = 0.5f * (float) std::sin (twoPi<double> * noteHz (73) * i / rate);
        input.left[(size_t) i] += envelope * (tone + noise.left[(size_t) i]);
        input.right[(size_t) i] += envelope * (tone + noise.right[(size_t) i]);
    }

    const auto positions = straightPositions (n);
    const std::vector<std::int32_t> hits { 1000, attack };
    const auto dry = delayedBy (input, 4096);
    const auto heard = attack + 4096;

    for (const int mode : { Tuner::snap, Tuner::filter })
    {
        SCOPED_TRACE (mode);

        for (const bool withHit : { true, false })
        {
            Tuner tuner;
            tuner.prepare (rate);
            if (withHit)
                tuner.setLoopHits (hits.data(), (int) hits.size(), n);

            auto out = input;
            runTuner (tuner, out, tunerSettings (mode, 1.0f, cMajor), 512, positions.data());

            const auto levelDb = toDb (rms (out.left, heard, window) / rms (dry.left, heard, window));
            const auto toneDb = toDb (toneAmplitude (out.left, heard, window, noteHz (73), rate)
                                      / toneAmplitude (dry.left, heard, window, noteHz (73), rate));
            if (withHit)
            {
                EXPECT_NEAR (levelDb, 0.0, 1.0);
                EXPECT_NEAR (toneDb, 0.0, 1.0);
            }
            else
            {
                EXPECT_LT (toneDb, -6.0); // the same attack, not protected
            }
        }
    }
}
