/*
 * Checks how Tuner behaves as a stream processor: its latency, fades, hit tracking, key weights,
 * handling of bad input, and freedom from allocation while it runs. A typical test prepares a
 * fresh Tuner, sends a signal through it in blocks, and compares the result with the input delayed
 * by the latency or with the output of a second Tuner. Settings and hit lists must be given after
 * prepare and before the process call they are meant for, since each test relies on the state that
 * this order leaves behind. Comparisons against 0.0f demand exact equality, so two runs count as
 * the same only if they take the same numeric path.
 */
#include "dsp/spectral/Tuner.h"
#include "support/AllocationCounter.h"
#include "TunerTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace dravo;
using namespace dravo::test;

namespace
{
// The 4096, 512 and 960 written into the tests below are the latency, hop and fade length at this
// rate, so changing it means changing them too.
constexpr double rate = 48000.0;
constexpr int fadeLength = 960; // 20 ms at 48 kHz

/** An off-key chord over noise: every mode changes it audibly. */
Stereo offKeyMaterial (int n, double sampleRate = rate)
{
    // The noise puts energy between the tones, and the three tones have pitch classes outside C
    // major, so a tuner that tunes to cMajor cannot return this signal unchanged.
    auto s = stereoNoise (n, 0.02f, 5);
    addSine (s, noteHz (61), sampleRate, 0.3f);  // C#4
    addSine (s, noteHz (66), sampleRate, 0.2f);  // F#4
    addSine (s, noteHz (70), sampleRate, 0.2f);  // A#4
    return s;
}

// The signal is taken by value, so the caller keeps its input for the dry comparison. The tuner is
// taken by reference, so its state carries over from whatever the test did to it before.
Stereo tuned (Tuner& tuner, Stereo s, const Tuner::Settings& settings, int blockSize = 512,
              const double* positions = nullptr)
{
    runTuner (tuner, s, settings, blockSize, positions);
    return s;
}

/** Tunes in blocks of 512 with one setting, then another from the block at switchAt on. */
Stereo tunedWithSwitch (Stereo s, const Tuner::Settings& before, const Tuner::Settings& after, int switchAt)
{
    // The settings are handed over before each block, so the change lands on the first block that
    // starts at or after switchAt. With switchAt a multiple of 512 that is exactly sample
    // switchAt: 20 * 512 = 10240 is the start of block 20.
    Tuner tuner;
    tuner.prepare (rate);

    for (int o = 0; o < s.size(); o += 512)
    {
        tuner.setSettings (o < switchAt ? before : after);
        // The last block may be short: 30000 samples make 58 full blocks and one of 304.
        tuner.process (s.left.data() + o, s.right.data() + o, nullptr, std::min (512, s.size() - o));
    }

    return s;
}
} // namespace

//==============================================================================
TEST (Tuner, SizesFollowTheRateAndTuneZeroOnlyDelays)
{
    struct Case { double sampleRate; int latency, hop; };
    // The sizes step up just above 60000 and again somewhere above 120000, and stay at the
    // smallest and largest for rates far outside that range. NaN and negative rates get the
    // smallest size. In each row the latency is 8 hops.
    const Case cases[] = {
        { 44100.0, 4096, 512 }, { 48000.0, 4096, 512 }, { 60000.0, 4096, 512 }, { 60001.0, 8192, 1024 },
        { 96000.0, 8192, 1024 }, { 120000.0, 8192, 1024 }, { 192000.0, 16384, 2048 },
        { 8000.0, 4096, 512 }, { 384000.0, 16384, 2048 },
        { std::numeric_limits<double>::quiet_NaN(), 4096, 512 }, { -1.0, 4096, 512 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sampleRate);
        Tuner tuner;
        tuner.prepare (c.sampleRate);
        // Fatal, because the length of the input and the delay of the expected signal below are
        // built from these two numbers.
        ASSERT_EQ (tuner.getLatency(), c.latency);
        ASSERT_EQ (tuner.getHop(), c.hop);

        // Tune 0 in the default mode with a key: exactly the input, N samples later.
        const auto input = offKeyMaterial (c.latency + 5 * c.hop + 77, std::isfinite (c.sampleRate) && c.sampleRate > 0 ? c.sampleRate : rate);
        const auto out = tuned (tuner, input, tunerSettings (Tuner::filter, 0.0f, cMajor));
        // No tolerance: with tune at 0 the samples must come straight from the delay, because a
        // trip through analysis and resynthesis would leave rounding errors. At 48 kHz the input
        // has 6733 samples, so 2637 of them reach the output, and the run ends in a block of 77.
        EXPECT_EQ (largestDifference (out, delayedBy (input, c.latency)), 0.0f);
    }
}

// Two tuners see the same input, one enabled normally and one forced wet from the start. During
// the fade the first must equal a linear blend of the delayed input and the second, which checks
// both the start and the shape of the fade.
TEST (Tuner, EnablingWaitsForHopPlusNThenFadesInOver20ms)
{
    const auto settings = tunerSettings (Tuner::filter, 1.0f, cMajor);
    const auto input = offKeyMaterial (30000);
    const auto dry = delayedBy (input, 4096);

    Tuner enabled;
    enabled.prepare (rate);
    const auto out = tuned (enabled, input, settings);

    // The same frames, wet from the start.
    Tuner wet;
    wet.prepare (rate);
    // The settings come before resetAtPhase, because the reset turns the wet path on only when
    // there is tuning to do.
    wet.setSettings (settings);
    // Phase 0 puts the frames on the same samples as in the freshly prepared tuner, so the two wet
    // signals can be compared sample by sample.
    wet.resetAtPhase (0);
    const auto fullyWet = tuned (wet, input, settings);

    // 4607 as an index, counted from 0, which is the 4608th sample.
    const auto fadeStart = 512 + 4096 - 1; // the first sample whose warm-up count reaches hop + N
    EXPECT_EQ (largestDifference (out, dry, 0, fadeStart), 0.0f);

    // The step of 7 thins out the checks, and the extra 200 samples make sure the fade stays at 1
    // once it is complete.
    for (int i = fadeStart; i < fadeStart + fadeLength + 200; i += 7)
    {
        // The first faded sample already has a weight of 1/960, and sample 4607 + 959 = 5566 is
        // the first that is fully wet.
        const auto fade = std::min (1.0f, (float) (i - fadeStart + 1) / fadeLength);
        for (const auto& [o, d, w] : { std::tuple (&out.left, &dry.left, &fullyWet.left),
                                       std::tuple (&out.right, &dry.right, &fullyWet.right) })
        {
            const auto x = (size_t) i;
            // The blend is recomputed here in float, perhaps in another order of operations, so it
            // is compared with a small tolerance instead of exactly.
            ASSERT_NEAR ((*o)[x], (*d)[x] + ((*w)[x] - (*d)[x]) * fade, 1.0e-5f) << i;
        }
    }

    // The wet path really differs: the off-key chord is cut.
    EXPECT_LT (rms (out.left, 20000, 8000), 0.2 * rms (dry.left, 20000, 8000));
}

TEST (Tuner, DisablingFadesBackToTheDelayedInputOver20ms)
{
    const auto input = offKeyMaterial (30000);
    const auto dry = delayedBy (input, 4096);
    // Sample 10240 lies well past 5566, where the fade-in ends, so the fade-out starts from a
    // fully wet output.
    const auto switchAt = 20 * 512;
    const auto out = tunedWithSwitch (input, tunerSettings (Tuner::filter, 1.0f, cMajor),
                                      tunerSettings (Tuner::filter, 0.0f, cMajor), switchAt);

    // Shortly after the switch the output is still mostly wet, which rules out a hard cut. The
    // next check rules out a fade that is already over 760 samples in, and the last one requires
    // the plain delayed input from sample 11200 on.
    EXPECT_GT (largestDifference (out, dry, switchAt, switchAt + 100), 0.01f);
    EXPECT_GT (largestDifference (out, dry, switchAt + fadeLength - 200, switchAt + fadeLength - 1), 0.0f);
    EXPECT_EQ (largestDifference (out, dry, switchAt + fadeLength), 0.0f);
}

TEST (Tuner, ModeChangeFadesOutWaitsAndStartsTheNewModeCold)
{
    const auto input = offKeyMaterial (40000);
    const auto dry = delayedBy (input, 4096);
    const auto switchAt = 20 * 512;
    const auto out = tunedWithSwitch (input, tunerSettings (Tuner::filter, 1.0f, cMajor),
                                      tunerSettings (Tuner::snap, 1.0f, cMajor), switchAt);

    // The old mode fades out over 20 ms; from the block start after that, the new mode
    // warms up for hop + N samples of plain delayed input, then fades in.
    const auto fadedOut = switchAt + fadeLength;
    // Rounds up to a block start, because the new mode is taken up there and not in the middle of
    // a block: 10240 + 960 = 11200 becomes 22 * 512 = 11264.
    const auto nextBlock = (fadedOut + 511) / 512 * 512;
    // The same warm-up as after enabling, counted from that block start: 11264 + 4607 = 15871.
    const auto dryEnd = nextBlock + 512 + 4096 - 1;

    EXPECT_GT (largestDifference (out, dry, switchAt, switchAt + 200), 0.01f);
    // Exact equality through the whole warm-up shows that nothing of the old mode leaks into the
    // gap and that the new mode stays silent until its frames are complete.
    EXPECT_EQ (largestDifference (out, dry, fadedOut, dryEnd), 0.0f);
    EXPECT_GT (largestDifference (out, dry, dryEnd, dryEnd + 200), 0.0f);
    // Once the second fade is over the output must differ clearly, so a tuner that simply stayed
    // dry after the mode change would fail.
    EXPECT_GT (largestDifference (out, dry, dryEnd + fadeLength, dryEnd + fadeLength + 2000), 0.01f);
}

//==============================================================================
TEST (Tuner, UnchangedFramesResynthesiseTheInput)
{
    // Key mask 0 leaves every mode's frames unchanged; so does Pull when every partial is in key.
    struct Case { const char* name; int mode; std::uint16_t keyMask; double sampleRate; bool inKeyOnly; };
    const Case cases[] = {
        { "pull, no key", Tuner::pull, 0, 48000.0, false },
        { "snap, no key", Tuner::snap, 0, 48000.0, false },
        { "filter, no key", Tuner::filter, 0, 48000.0, false },
        { "filter, no key, 96 kHz", Tuner::filter, 0, 96000.0, false },
        { "snap, no key, 192 kHz", Tuner::snap, 0, 192000.0, false },
        { "pull, in-key sines", Tuner::pull, cMajor, 48000.0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Tuner tuner;
        tuner.prepare (c.sampleRate);

        Stereo input;
        if (c.inKeyOnly)
        {
            // Two bare in-key sines and no noise: Pull would move noise partials that lie off the
            // key, and the frames would no longer be unchanged.
            input = Stereo ((size_t) 40000);
            addSine (input, noteHz (60), c.sampleRate, 0.3f);
            addSine (input, noteHz (64), c.sampleRate, 0.2f);
        }
        else
        {
            // The length grows with the tuner's sizes, so that even at 192 kHz, with a latency of
            // 16384, a long stretch of settled wet output is compared.
            input = offKeyMaterial (settledAfter (tuner, c.sampleRate) + 4 * tuner.getLatency(), c.sampleRate);
        }

        const auto out = tuned (tuner, input, tunerSettings (c.mode, 1.0f, c.keyMask));
        // The comparison starts at sample 0 and so takes in the warm-up, the fade and the settled
        // part: a blend of two equal signals must equal them as well. The tolerance leaves room
        // for rounding in the wet path.
        EXPECT_LT (largestDifference (out, delayedBy (input, tuner.getLatency()), 0, input.size()), 2.0e-5f);
    }
}

//==============================================================================
TEST (Tuner, HitsAreCrossedForwardAcrossTheWrapAndOnlyUnderAJump)
{
    struct Case
    {
        const char* name;
        std::vector<std::int32_t> hits;
        int loopLength;
        std::vector<double> positions;
        std::vector<int> crossedAt; // sample indices at which a hit is crossed
    };

    const auto nan = std::numeric_limits<double>::quiet_NaN();
    // A forward step of less than 64 crosses the hits after the old position up to and including
    // the new one, also across the wrap. A longer step, a step back or the first position crosses
    // only a hit directly under it. With length 100, 98.5 to 1.5 is a step of 3 that passes 99 and
    // 1 in one sample, so it is listed once. Samples with nothing playing leave the last position
    // in place, so 10, -1, NaN, 30 still crosses 20.
    const Case cases[] = {
        { "forward", { 10, 20 }, 100, { 8, 9, 10, 11, 19, 20, 21 }, { 2, 5 } },
        { "the first position on a hit", { 10 }, 100, { 10, 11 }, { 0 } },
        { "fractional steps", { 10 }, 100, { 8.5, 9.25, 10.0, 10.75 }, { 2 } },
        { "a slow step over a hit", { 10 }, 100, { 9.5, 10.5 }, { 1 } },
        { "wrap", { 2, 98 }, 100, { 96, 97, 98, 99, 0, 1, 2, 3 }, { 2, 6 } },
        { "wrap onto a hit at 0", { 0 }, 100, { 98, 99, 0, 1 }, { 2 } },
        { "wrap over both ends at once", { 1, 99 }, 100, { 98.5, 1.5 }, { 1 } },
        { "a jump of 64 crosses only what is under it", { 50 }, 1000, { 10, 74, 75 }, {} },
        { "a step of 63 crosses what it passes", { 50 }, 1000, { 10, 73 }, { 1 } },
        { "a jump onto a hit", { 74 }, 1000, { 10, 74 }, { 1 } },
        { "backwards by less than half the loop", { 50 }, 1000, { 70, 40, 41, 50 }, { 3 } },
        { "backwards onto a hit", { 50 }, 1000, { 70, 50 }, { 1 } },
        { "nothing plays in between", { 20 }, 100, { 10, -1, nan, 30 }, { 3 } },
        { "positions past the loop", { 20 }, 100, { 150, 151, 1.0e300 }, {} },
        { "no loop length", { 10 }, 0, { 9, 10, 11 }, {} },
        { "unsorted hits are ignored", { 20, 10 }, 100, { 9, 10, 11, 19, 20 }, {} },
        { "hits beyond the loop are never reached", { 500 }, 100, { 98, 99, 0, 1 }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Tuner tuner;
        tuner.prepare (rate);
        tuner.setLoopHits (c.hits.data(), (int) c.hits.size(), c.loopLength);

        std::vector<int> crossedAt;
        auto last = tuner.getLastHitSample();

        for (size_t i = 0; i < c.positions.size(); ++i)
        {
            float l = 0.0f, r = 0.0f;
            // One sample per call, because the getter gives just the latest crossing: in a longer
            // block an earlier one would be overwritten before it could be read.
            tuner.process (&l, &r, &c.positions[i], 1);

            // Crossings are noticed by a change of value. That misses none, because each sample
            // has its own index, even when the same hit is crossed again.
            if (tuner.getLastHitSample() != last)
            {
                last = tuner.getLastHitSample();
                crossedAt.push_back ((int) last);
                // The tuner counts samples from prepare, so with one sample per call its count
                // must agree with the loop index.
                EXPECT_EQ (last, (std::int64_t) i);
            }
        }

        EXPECT_EQ (crossedAt, c.crossedAt);
    }
}

TEST (Tuner, ANewHitListStartsTheTrackingAfresh)
{
    // Equal values in two separate vectors. The second must still count as a new list, so it is
    // the array handed over that identifies a list, not its contents.
    const std::vector<std::int32_t> first { 20 }, second { 20 };
    Tuner tuner;
    tuner.prepare (rate);
    float l = 0.0f, r = 0.0f;

    tuner.setLoopHits (first.data(), 1, 100);
    const double before = 10.0, after = 30.0;
    tuner.process (&l, &r, &before, 1);

    // Another loop: its positions have nothing to do with the last one's.
    tuner.setLoopHits (second.data(), 1, 100);
    // Had the position 10 been kept, moving to 30 would be a forward step of 20 over the hit at
    // 20.
    tuner.process (&l, &r, &after, 1);
    EXPECT_EQ (tuner.getLastHitSample(), -1);

    // The same list again keeps the last position: 30 -> 10 is a jump back, 10 -> 20 crosses.
    const double steps[] = { 10.0, 20.0 };
    tuner.setLoopHits (second.data(), 1, 100);
    tuner.process (&l, &r, steps, 1);
    EXPECT_EQ (tuner.getLastHitSample(), -1);
    tuner.process (&l, &r, steps + 1, 1);
    // The fourth sample since prepare. A new hit list clears the tracked position but does not
    // restart the sample count.
    EXPECT_EQ (tuner.getLastHitSample(), 3);
}

//==============================================================================
TEST (Tuner, KeyWeightsJumpOnTheFirstFrameThenGlide)
{
    Tuner tuner;
    tuner.prepare (rate);
    Stereo block ((size_t) 512);

    // One block of 512 samples is one hop at this rate, so each call runs one frame and moves the
    // weights once. The block is silent, as the weights depend on the settings and not on the
    // signal.
    const auto frame = [&] (std::uint16_t mask, float glide)
    {
        auto s = block;
        runTuner (tuner, s, tunerSettings (Tuner::filter, 1.0f, mask, glide));
    };

    frame (cMajor, 100.0f);
    // The first frame takes the weights straight from the key. Gliding there at 100 ms would have
    // moved them by only about a tenth.
    EXPECT_EQ (tuner.getKeyWeight (0), 1.0f);
    EXPECT_EQ (tuner.getKeyWeight (1), 0.0f);

    // 100 ms: one frame of 512 samples moves the weight by 1 - exp (-10.667 / 100).
    frame (0x002, 100.0f);
    // 512 samples last 10.667 ms, and 1 - exp (-0.10667) is 0.10118. Class 1 rises from 0 by that
    // share of the distance while class 0 falls from 1 by the same share.
    EXPECT_NEAR (tuner.getKeyWeight (1), 0.10118f, 1.0e-5f);
    EXPECT_NEAR (tuner.getKeyWeight (0), 1.0f - 0.10118f, 1.0e-5f);

    // At or below 0.5 ms the weights follow in one frame; no key weighs every class 1.
    frame (0x002, 0.5f);
    EXPECT_EQ (tuner.getKeyWeight (1), 1.0f);
    EXPECT_EQ (tuner.getKeyWeight (0), 0.0f);
    frame (0, 0.0f);
    for (int c = 0; c < 12; ++c)
        EXPECT_EQ (tuner.getKeyWeight (c), 1.0f) << c;
}

TEST (Tuner, PrimedStartsAreWetFromTheFirstAudibleSample)
{
    const auto input = offKeyMaterial (16384);
    const auto dry = delayedBy (input, 4096);
    const auto filter = tunerSettings (Tuner::filter, 1.0f, cMajor);

    // resetAtPhase: the next frame falls phase samples later; the output is wet at once.
    for (const auto& [phase, expected] : { std::pair (-5, 0), std::pair (100, 100), std::pair (10000, 511) })
    {
        Tuner tuner;
        tuner.prepare (rate);
        tuner.setSettings (filter);
        tuner.resetAtPhase (phase);
        // The phase is limited to the range from 0 to hop - 1: -5 becomes 0 and 10000 becomes 511.
        EXPECT_EQ (tuner.getHopCounter(), expected);

        const auto out = tuned (tuner, input, filter);
        // The input is 32 hops long, so the counter ends where it began.
        EXPECT_EQ (tuner.getHopCounter(), (expected + input.size()) % 512);
        // The window opens at the latency, where the first input sample comes out. A tuner enabled
        // without priming would still be dry for its first 511 samples and fading for the next
        // 960, which would keep the level up.
        EXPECT_LT (rms (out.left, 4096, 2048), 0.3 * rms (dry.left, 4096, 2048));
    }

    // startImmediately after a reset, with the mode given after the reset: the first frame
    // runs after one sample, and the mode asked for is wet at once, with no fade between modes.
    Tuner tuner;
    tuner.prepare (rate);
    // Snap is set first so that the tuner has a mode to change from. The reset followed by filter
    // then checks that startImmediately takes up the new mode directly, without the fade-out and
    // warm-up of a running mode change.
    tuner.setSettings (tunerSettings (Tuner::snap, 1.0f, cMajor));
    tuner.reset();
    tuner.setSettings (filter);
    tuner.startImmediately();
    EXPECT_EQ (tuner.getHopCounter(), 511);

    Tuner primed;
    primed.prepare (rate);
    primed.setSettings (filter);
    primed.resetAtPhase (511);
    // Both start with the counter at 511 and the same mode, so they must agree exactly. A leftover
    // from snap or a fade between modes would show here.
    EXPECT_EQ (largestDifference (tuned (tuner, input, filter), tuned (primed, input, filter)), 0.0f);

    // Untuned, neither turns the wet path on.
    Tuner untuned;
    untuned.prepare (rate);
    untuned.setSettings (tunerSettings (Tuner::filter, 0.0f, cMajor));
    untuned.startImmediately();
    EXPECT_EQ (largestDifference (tuned (untuned, input, tunerSettings (Tuner::filter, 0.0f, cMajor)), dry), 0.0f);
}

//==============================================================================
TEST (Tuner, SettingsFromOutsideAreClampedOrReplacedByTheDefaults)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    struct Case { const char* name; Tuner::Settings given, meant; };
    // Finite values are clamped, tune to 0..1, glide to 0..400 and cents to -50..50, while values
    // that are not finite fall back to a default. An infinite glide therefore means 100 and not
    // 400. Unknown modes become filter, and key bits above 11 are dropped. The cents cases avoid
    // snap, whose grid ignores the cents, so that a wrong limit can be heard.
    const Case cases[] = {
        { "tune NaN", tunerSettings (Tuner::pull, nan, cMajor), tunerSettings (Tuner::pull, 0.0f, cMajor) },
        { "tune below 0", tunerSettings (Tuner::pull, -3.0f, cMajor), tunerSettings (Tuner::pull, 0.0f, cMajor) },
        { "tune above 1", tunerSettings (Tuner::pull, 7.0f, cMajor), tunerSettings (Tuner::pull, 1.0f, cMajor) },
        { "glide NaN", tunerSettings (Tuner::pull, 1.0f, cMajor, nan), tunerSettings (Tuner::pull, 1.0f, cMajor, 100.0f) },
        { "glide negative", tunerSettings (Tuner::pull, 1.0f, cMajor, -20.0f), tunerSettings (Tuner::pull, 1.0f, cMajor, 0.0f) },
        { "glide huge", tunerSettings (Tuner::pull, 1.0f, cMajor, 1.0e9f), tunerSettings (Tuner::pull, 1.0f, cMajor, 400.0f) },
        { "glide infinite", tunerSettings (Tuner::pull, 1.0f, cMajor, inf), tunerSettings (Tuner::pull, 1.0f, cMajor, 100.0f) },
        { "cents NaN", tunerSettings (Tuner::filter, 1.0f, cMajor, 100.0f, nan), tunerSettings (Tuner::filter, 1.0f, cMajor) },
        { "cents far up", tunerSettings (Tuner::filter, 1.0f, cMajor, 100.0f, 1.0e6f), tunerSettings (Tuner::filter, 1.0f, cMajor, 100.0f, 50.0f) },
        { "cents far down", tunerSettings (Tuner::pull, 1.0f, cMajor, 100.0f, -900.0f), tunerSettings (Tuner::pull, 1.0f, cMajor, 100.0f, -50.0f) },
        { "mode 7", tunerSettings (7, 1.0f, cMajor), tunerSettings (Tuner::filter, 1.0f, cMajor) },
        { "mode -1", tunerSettings (-1, 1.0f, cMajor), tunerSettings (Tuner::filter, 1.0f, cMajor) },
        { "key bits above 11", tunerSettings (Tuner::snap, 1.0f, 0xf000 | cMajor), tunerSettings (Tuner::snap, 1.0f, cMajor) },
        { "only key bits above 11", tunerSettings (Tuner::snap, 1.0f, 0x1000), tunerSettings (Tuner::snap, 1.0f, 0) },
    };

    const auto input = offKeyMaterial (20000);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Two fresh tuners per case, so the settings are the one thing that can make their outputs
        // differ.
        Tuner given, meant;
        given.prepare (rate);
        meant.prepare (rate);
        const auto out = tuned (given, input, c.given);
        EXPECT_TRUE (allNormalOrZero (out));
        EXPECT_EQ (largestDifference (out, tuned (meant, input, c.meant)), 0.0f);
    }
}

TEST (Tuner, BadPositionsAndHitListsLeaveTheOutputFinite)
{
    const int n = 24000;
    const auto input = offKeyMaterial (n);
    const auto snap = tunerSettings (Tuner::snap, 1.0f, cMajor);
    // The loop is 24000 samples long, so the 90000 in the third list can never be reached.
    const std::vector<std::int32_t> sorted { 100, 9000, 15000 }, unsorted { 9000, 100, 15000 }, beyond { 100, 90000 };

    // Each third position is replaced by a value from the table and the others run straight on, so
    // the tracking keeps switching between good and bad positions. 30000 lies past the loop, and
    // 5.5 is a valid position but usually a jump back.
    std::vector<double> wild ((size_t) n);
    const double values[] = { std::numeric_limits<double>::quiet_NaN(), -1.0, -1.0e300,
                              std::numeric_limits<double>::infinity(), 1.0e300, 30000.0, 5.5 };
    for (int i = 0; i < n; ++i)
        wild[(size_t) i] = i % 3 == 0 ? values[(size_t) (i / 3) % std::size (values)] : (double) i;

    struct Case { const char* name; const std::vector<std::int32_t>* hits; int loopLength; };
    const Case cases[] = {
        { "sorted hits", &sorted, n }, { "unsorted hits", &unsorted, n }, { "hits beyond the loop", &beyond, n },
        { "loop length 0", &sorted, 0 }, { "negative loop length", &sorted, -5 }, { "no hits", nullptr, n },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Tuner tuner;
        tuner.prepare (rate);
        // The case without hits passes a null pointer with a count of 0.
        tuner.setLoopHits (c.hits != nullptr ? c.hits->data() : nullptr, c.hits != nullptr ? (int) c.hits->size() : 0, c.loopLength);
        EXPECT_TRUE (allNormalOrZero (tuned (tuner, input, snap, 512, wild.data())));
    }

    // An unsorted list is no list at all.
    const auto positions = straightPositions (n);
    // Snap leaves attacks at hits alone, so if a hit from the unsorted list were used the output
    // would differ from that of the tuner without a list. Plain positions are used here, so that
    // those hits would really be passed.
    Tuner withUnsorted, without;
    withUnsorted.prepare (rate);
    without.prepare (rate);
    withUnsorted.setLoopHits (unsorted.data(), (int) unsorted.size(), n);
    EXPECT_EQ (largestDifference (tuned (withUnsorted, input, snap, 512, positions.data()),
                                  tuned (without, input, snap, 512, positions.data())), 0.0f);
}

TEST (Tuner, AwkwardSignalsGiveNoNanInfinityOrDenormal)
{
    const int n = 20000;
    std::vector<std::pair<std::string, Stereo>> signals;
    signals.emplace_back ("silence", Stereo ((size_t) n));

    // Opposite signs in the two channels, so that they cancel if summed.
    Stereo dc ((size_t) n);
    std::fill (dc.left.begin(), dc.left.end(), 0.5f);
    std::fill (dc.right.begin(), dc.right.end(), -0.5f);
    signals.emplace_back ("DC", dc);
    signals.emplace_back ("noise", stereoNoise (n, 1.0f, 9));

    Stereo square ((size_t) n), impulses ((size_t) n), tiny ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        square.left[(size_t) i] = square.right[(size_t) i] = (i / 55) % 2 == 0 ? 1.0f : -1.0f;
        // The channels have different spacings, so apart from sample 0 their impulses fall on
        // different samples. The hits below are multiples of 3001: left impulses at 3001, 6002 and
        // 12004 sit on a hit, while the one at 9003 does not.
        impulses.left[(size_t) i] = i % 3001 == 0 ? 1.0f : 0.0f;
        impulses.right[(size_t) i] = i % 1733 == 0 ? -1.0f : 0.0f;
        // The tone stops dead at sample 2000 and exact zeros follow, so anything that decays
        // inside the tuner has time to shrink towards denormals.
        tiny.left[(size_t) i] = tiny.right[(size_t) i] = i < 2000 ? 1.0e-3f * std::sin (0.1f * i) : 0.0f;
    }
    signals.emplace_back ("full-scale square", square);
    signals.emplace_back ("impulses", impulses);
    signals.emplace_back ("a quiet tone, then silence", tiny);

    Stereo nonFinite = stereoNoise (n, 0.5f, 4);
    // One bad sample in each channel, far apart. The whole output is checked, so neither may
    // spread into the samples that follow.
    nonFinite.left[300] = std::numeric_limits<float>::quiet_NaN();
    nonFinite.right[7000] = std::numeric_limits<float>::infinity();
    signals.emplace_back ("a NaN and an infinity", nonFinite);

    const auto positions = straightPositions (n);
    const std::vector<std::int32_t> hits { 0, 3001, 6002, 12004 };

    for (const auto& [name, signal] : signals)
        for (const int mode : { Tuner::pull, Tuner::snap, Tuner::filter })
        {
            SCOPED_TRACE (name + ", mode " + std::to_string (mode));
            Tuner tuner;
            tuner.prepare (rate);
            tuner.setLoopHits (hits.data(), (int) hits.size(), n);
            EXPECT_TRUE (allNormalOrZero (tuned (tuner, signal, tunerSettings (mode, 1.0f, cMajor, 0.0f), 512, positions.data())));
        }
}

// Frames must fall by the hop count and not by block starts. The settings stay the same
// throughout, because they are read at block starts and a change could land on a different sample
// for each block size.
TEST (Tuner, OutputDoesNotDependOnTheBlockSize)
{
    const auto input = offKeyMaterial (16000);
    const auto positions = straightPositions (input.size());
    const std::vector<std::int32_t> hits { 3000, 9000 };

    for (const int mode : { Tuner::pull, Tuner::snap, Tuner::filter })
    {
        SCOPED_TRACE (mode);
        Stereo reference;

        // 512 must come first, as its output is the reference for the other two. A block size of 1
        // makes each hop and each hit fall on a block boundary.
        for (const int blockSize : { 512, 64, 1 })
        {
            Tuner tuner;
            tuner.prepare (rate);
            tuner.setLoopHits (hits.data(), (int) hits.size(), input.size());
            const auto out = tuned (tuner, input, tunerSettings (mode, 1.0f, cMajor), blockSize, positions.data());

            if (blockSize == 512)
                reference = out;
            else
                EXPECT_EQ (largestDifference (out, reference), 0.0f) << blockSize;
        }
    }
}

// Channels that agree for a while share their frames' work: each must still come out as if
// tuned on its own once they part, so swapping the inputs swaps the outputs, bit for bit (in
// the modes that treat the channels alike; Pull measures a partial on the louder channel).
TEST (Tuner, ChannelsThatAgreeAndPartAreEachTunedOnTheirOwn)
{
    // The noise differs between left and right, and the part where the channels disagree is built
    // on that difference.
    const auto material = offKeyMaterial (24000);
    Stereo input (material.left.size());
    input.left = material.left;

    // Right equals left except from 7000 to 14999, so the channels agree, part and agree again
    // within one run.
    for (int i = 0; i < input.size(); ++i)
        input.right[(size_t) i] = i >= 7000 && i < 15000 ? material.right[(size_t) i] : material.left[(size_t) i];

    Stereo swapped (input.left.size());
    swapped.left = input.right;
    swapped.right = input.left;

    for (const int mode : { Tuner::snap, Tuner::filter })
    {
        SCOPED_TRACE (mode);
        Tuner a, b;
        a.prepare (rate);
        b.prepare (rate);
        const auto out = tuned (a, input, tunerSettings (mode, 1.0f, cMajor));
        const auto outSwapped = tuned (b, swapped, tunerSettings (mode, 1.0f, cMajor));

        EXPECT_EQ (out.left, outSwapped.right);
        EXPECT_EQ (out.right, outSwapped.left);
        EXPECT_NE (out.left, out.right);                                             // they did part
        // The last samples come out 4096 late, from input around 19900, well after the channels
        // rejoined at 15000, so nothing of the time apart may linger.
        EXPECT_EQ (out.left[(size_t) input.size() - 1], out.right[(size_t) input.size() - 1]); // and met again
    }
}

TEST (Tuner, ProcessingAllocatesNothing)
{
    const auto input = offKeyMaterial (60000);
    const auto positions = straightPositions (input.size());
    const std::vector<std::int32_t> hits { 2000, 9000, 20000, 41000 }, otherHits { 500 };

    for (const double sampleRate : { 48000.0, 192000.0 })
    {
        SCOPED_TRACE (sampleRate);
        Tuner tuner;
        tuner.prepare (sampleRate);
        auto out = input;

        // Counting starts after prepare and after the buffers are made, since those may allocate.
        // From here on setLoopHits, setSettings, process and the resets are all counted.
        test::AllocationCounter counter;
        tuner.setLoopHits (hits.data(), (int) hits.size(), input.size());

        for (int o = 0, block = 0; o < out.size(); o += 512, ++block)
        {
            // Every mode in turn, with mode changes, glide and key changes and a new hit list.
            const int mode = (block / 25) % 3;
            // The mode changes every 25 blocks and the key every 20, so the two changes drift
            // against each other over the 118 blocks. Tune drops to 0 for block 59 alone, which
            // starts a fade-out and a restart in the middle of the run.
            const auto mask = block % 40 < 20 ? cMajor : (std::uint16_t) 0x0a5a;
            tuner.setSettings (tunerSettings (mode, block % 60 == 59 ? 0.0f : 1.0f, mask, (float) (block % 3) * 50.0f,
                                              (float) (block % 7) * 10.0f - 30.0f));
            if (block == 70)
                tuner.setLoopHits (otherHits.data(), 1, input.size());

            tuner.process (out.left.data() + o, out.right.data() + o, positions.data() + o, std::min (512, out.size() - o));
        }

        tuner.resetAtPhase (100);
        tuner.startImmediately();
        // A single call of 4096 samples spans 8 hops at 48 kHz and 2 at 192 kHz, so several frames
        // run within one call, right after a primed start.
        tuner.process (out.left.data(), out.right.data(), positions.data(), 4096);
        tuner.reset();

        EXPECT_EQ (counter.count(), 0u);
    }
}
