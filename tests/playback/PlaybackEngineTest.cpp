/*
 * Checks the PlaybackEngine by calling it block by block, as a host would, and reading back the
 * sound and, for each output sample, the loop position it came from. Most tests drive it through
 * an EnginePlayer, which holds the loop, tempo, beat and settings as plain fields and adds the
 * output of each play() call to left, right and positions. A test therefore changes fields between
 * calls and keeps rendered() from before a call as the index where its output starts. A position
 * of -1 stands for silence. One test calls render() directly, to pass in bad arguments and dirty
 * buffers.
 */
#include "playback/PlaybackEngineFixtures.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace dravo;
using namespace dravo::test;

namespace
{
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// A stretch prepared by itself gives the delay the engine should report at that rate, so the tests
// hold no latency figure of their own.
int stretchLatencyAt (double rate)
{
    SpectralStretch stretch;
    stretch.prepare (rate);
    return stretch.outputDelay();
}

double rms (const std::vector<float>& x, int from, int to)
{
    double sum = 0.0;

    for (int k = from; k < to; ++k)
        sum += (double) x[(size_t) k] * x[(size_t) k];

    // An empty range divides 0 by 1 and gives 0 rather than NaN.
    return std::sqrt (sum / std::max (1, to - from));
}
} // namespace

TEST (PlaybackEngine, PrepareSizesForTheRate)
{
    struct Case
    {
        double requested, used;
        int lookahead;
    };

    // The lookahead is 20 ms at the rate used: 0.02 * 44100 = 882. A NaN rate falls back to 48000,
    // and 1.0e9 is held to 384000, where 20 ms is 7680 samples.
    const Case cases[] = {
        { 48000.0, 48000.0, 960 },
        { 44100.0, 44100.0, 882 },
        { notANumber, 48000.0, 960 },
        { 1.0e9, 384000.0, 7680 },
    };

    for (const auto& c : cases)
    {
        PlaybackEngine engine;
        engine.prepare (c.requested);
        EXPECT_EQ (engine.getLatency(), stretchLatencyAt (c.used)) << c.requested;
        // The lookahead has to stay at least one sample under the latency, so a short latency caps
        // it.
        EXPECT_EQ (engine.getPunchLookahead(), std::min (engine.getLatency() - 1, c.lookahead)) << c.requested;
        EXPECT_FALSE (engine.started());
    }
}

// Preparing again, even after another rate, leaves nothing behind: the same calls give the same
// sound, sample for sample, as a fresh engine prepared once.
TEST (PlaybackEngine, PreparingAgainGivesTheSameSoundAsPreparingOnce)
{
    const auto loop = makeNoiseLoop (96000, 120.0);
    EnginePlayer once (loop.get(), 130.0), again (loop.get(), 130.0);

    again.engine.prepare (44100.0);
    again.engine.prepare (engineRate);
    again.engine.prepare (engineRate);

    // The song runs at 130 against a loop at 120, with stretch and shift on top, so that state
    // left over from the other rate would be heard. The vectors are compared exactly, with no
    // tolerance.
    for (auto* p : { &once, &again })
    {
        p->settings.stretch = 1.5;
        p->settings.shift = 3.0;
        p->play (30000, 480);
    }

    EXPECT_EQ (once.left, again.left);
    EXPECT_EQ (once.right, again.right);
    EXPECT_EQ (once.positions, again.positions);
}

// Nothing usable to play: silence, no positions, and the next playing call starts afresh.
TEST (PlaybackEngine, UnusableInputGivesSilence)
{
    const auto good = makeNoiseLoop (48000, 120.0);
    const auto tiny = makeNoiseLoop (15, 120.0);
    const auto noBeats = makeNoiseLoop (48000, 120.0);
    noBeats->analysis.beats = 0.0;
    const auto nanBeats = makeNoiseLoop (48000, 120.0);
    nanBeats->analysis.beats = notANumber;
    const auto noChannels = makeNoiseLoop (48000, 120.0);
    noChannels->audio.setSize (0, 48000);

    struct Case
    {
        const char* name;
        const Loop* loop;
        double bpm, beat;
        bool playing;
    };

    // Each case spoils one thing and leaves the rest good, so a failure points at that input.
    const Case cases[] = {
        { "not playing", good.get(), 120.0, 1.0, false },
        { "no loop", nullptr, 120.0, 1.0, true },
        { "15 samples", tiny.get(), 120.0, 1.0, true },
        { "tempo 0", good.get(), 0.0, 1.0, true },
        { "negative tempo", good.get(), -120.0, 1.0, true },
        { "tempo NaN", good.get(), notANumber, 1.0, true },
        { "no beats", noBeats.get(), 120.0, 1.0, true },
        { "beats NaN", nanBeats.get(), 120.0, 1.0, true },
        { "no channels", noChannels.get(), 120.0, 1.0, true },
        { "song beat NaN", good.get(), 120.0, notANumber, true },
        { "song beat infinite", good.get(), 120.0, infinity, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EnginePlayer p (good.get());
        // The engine must be running first; otherwise started() being false after the bad call
        // would prove nothing.
        p.play (2048);
        ASSERT_TRUE (p.engine.started());

        // The buffers hold 1.0 and 5.0 beforehand, so a render that returns without writing them
        // fails the checks below.
        std::vector<float> left (700, 1.0f), right (700, 1.0f);
        std::vector<double> positions (700, 5.0);
        p.engine.render (c.loop, left.data(), right.data(), 700, c.beat, c.bpm, c.playing, p.settings, positions.data());

        EXPECT_FALSE (p.engine.started());
        EXPECT_EQ (left, std::vector<float> (700, 0.0f));
        EXPECT_EQ (right, std::vector<float> (700, 0.0f));
        EXPECT_EQ (positions, std::vector<double> (700, -1.0));

        // Back to a good call: a restart at its beat, the loop's own samples from the first one.
        p.beat = 0.5;
        const int from = p.rendered();
        p.play (512);
        EXPECT_TRUE (p.engine.started());
        // A beat is 24000 samples here, so beat 0.5 starts at sample 12000.
        EXPECT_EQ (p.left[(size_t) from], good->audio.getSample (0, 12000));
        EXPECT_EQ (p.positions[(size_t) from], 12000.0);
    }
}

// An infinite stretch (or none at all) holds the place: the positions stand still and the frozen
// sound goes on. A finite stretch afterwards moves on from there.
TEST (PlaybackEngine, FreezeHoldsThePlace)
{
    const auto loop = makeNoiseLoop (96000, 120.0);

    // Infinity, zero, a negative value and NaN all have to freeze alike, both from the very first
    // sample and after 20000 samples of motion.
    for (double freeze : { infinity, 0.0, -1.0, notANumber })
    {
        SCOPED_TRACE (freeze);

        for (bool fromStart : { true, false })
        {
            EnginePlayer p (loop.get());
            p.settings.stretch = 2.0;

            if (! fromStart)
                p.play (20000);

            const int frozenAt = p.rendered();
            const int latency = p.engine.getLatency();
            p.settings.stretch = freeze;
            // The last 24000 samples of this run begin two latencies after the freeze, so the
            // level check below hears the frozen sound and not what the delay still held.
            p.play (2 * latency + 24000);

            const double held = p.positions.back();
            // A new setting reaches the output one latency later; 512 more samples are allowed
            // before the position has to stand still.
            const int settled = frozenAt + latency + 512;

            for (int k = settled; k < p.rendered(); ++k)
                ASSERT_EQ (p.positions[(size_t) k], held) << "at " << k;

            EXPECT_GT (rms (p.left, p.rendered() - 24000, p.rendered()), 0.01);

            for (int k = frozenAt; k < p.rendered(); ++k)
                ASSERT_TRUE (std::isfinite (p.left[(size_t) k]) && std::isfinite (p.right[(size_t) k]));

            // The slow mode moves on at a quarter sample per sample.
            p.settings.stretch = 4.0;
            const int movedAt = p.rendered();
            p.play (latency + 2048);

            // The check starts one sample past the latency because it also reads the sample
            // before. loopDistance takes the loop length, so a wrap from near 96000 to 0 doesn't
            // count as a jump.
            for (int k = movedAt + latency + 1; k < p.rendered(); ++k)
                ASSERT_LT (loopDistance (p.positions[(size_t) k], p.positions[(size_t) k - 1] + 0.25, 96000.0), 1.0e-6);
        }
    }
}

// Rendering allocates nothing after prepare, through every kind of event; positions stay inside
// the loop while it plays.
TEST (PlaybackEngine, RenderingAllocatesNothing)
{
    const auto loop = makeNoiseLoop (96000, 120.0);
    const auto other = makeNoiseLoop (40000, 100.0, 1);
    EnginePlayer p (loop.get());
    // The player's own vectors must not grow while allocations are counted. Twelve steps of 6000
    // samples and the final 5000 make 77000, well within 1048576.
    p.reserve (1 << 20);

    // Each step changes the player as the one before left it, so the settings pile up until the
    // last step clears them.
    const std::function<void (EnginePlayer&)> steps[] = {
        [] (EnginePlayer&) {},
        [] (EnginePlayer& q) { q.settings.shift = 5.0; },
        [] (EnginePlayer& q) { q.settings.stretch = 1.7; q.settings.spray = 0.6f; },
        [] (EnginePlayer& q) { q.settings.resyncBeats = 2.0; q.settings.orbit = 3; },
        [] (EnginePlayer& q) { q.settings.resyncBeats = 0.0; q.settings.orbitSteps = 4; },
        [&] (EnginePlayer& q) { q.loop = other.get(); },
        [] (EnginePlayer& q) { q.settings.stretch = infinity; },
        [] (EnginePlayer& q) { q.settings.stretch = 0.3; q.bpm = 97.0; },
        [] (EnginePlayer& q) { q.beat += 3.3; },
        [] (EnginePlayer& q) { q.playing = false; },
        [&] (EnginePlayer& q) { q.playing = true; q.loop = loop.get(); q.settings.scan = 1.5; },
        [] (EnginePlayer& q) { q.engine.reset(); q.settings = {}; },
    };

    // Counting starts only after the loops, the player and the list of steps have been built,
    // since building them allocates.
    AllocationCounter counter;
    int block = 1;

    for (const auto& step : steps)
    {
        step (p);
        const int from = p.rendered();
        p.play (6000, block);
        // The block sizes go 1, 10, 37, 118, 361, 1090, 3277, 9838, so from the eighth step on a
        // block is larger than the 6000 samples asked for.
        block = block * 3 + 7;

        // A stopped engine reports -1 as its position, so the range holds only while playing. The
        // upper limit follows the loop now in place, 40000 or 96000 samples.
        if (p.playing)
        {
            for (int k = from; k < p.rendered(); ++k)
                ASSERT_TRUE (p.positions[(size_t) k] >= 0.0 && p.positions[(size_t) k] < p.loop->getNumSamples());
        }
    }

    // One call longer than a chunk.
    p.play (5000, 5000);
    EXPECT_EQ (counter.count(), 0u);
}

// Settings no host would send and tempos far out of range: finite output, positions inside the
// loop, no hang.
TEST (PlaybackEngine, HostileSettingsStaySafe)
{
    const auto loop = makeNoiseLoop (96000, 120.0);
    const double big = 1.0e300;

    struct Case
    {
        const char* name;
        PlaybackEngine::Settings settings;
        double bpm, beat;
    };

    PlaybackEngine::Settings nan;
    nan.stretch = nan.resyncBeats = nan.shift = nan.scan = nan.grain = notANumber;
    nan.punch = nan.spray = (float) notANumber;
    PlaybackEngine::Settings huge;
    huge.stretch = 1.0e-300;
    huge.resyncBeats = big;
    huge.shift = big;
    huge.scan = -big;
    huge.grain = big;
    // spray is a float, which 1.0e300 would overflow, so it gets a value that is huge but still
    // finite.
    huge.spray = 1.0e30f;
    huge.orbit = 1 << 30;
    huge.orbitSteps = -(1 << 30);
    PlaybackEngine::Settings tinyPeriod;
    // A 512-sample block covers about 0.02 beats, some 2.0e298 periods of this length, so code
    // that stepped through them one by one would never end.
    tinyPeriod.resyncBeats = 1.0e-300;
    tinyPeriod.orbit = 2;

    // Near 1.0e17 neighbouring doubles are 16 apart, so adding a block's 0.02 beats leaves the far
    // song beats unchanged.
    const Case cases[] = {
        { "NaN settings", nan, 120.0, 0.0 },
        { "huge settings", huge, 120.0, 0.0 },
        { "tiny resync period", tinyPeriod, 120.0, 0.0 },
        { "huge tempo", {}, 1.0e12, 0.0 },
        { "tiny tempo", {}, 1.0e-12, 0.0 },
        { "far song beat", {}, 120.0, 1.0e17 },
        { "far negative song beat", {}, 120.0, -1.0e17 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EnginePlayer p (loop.get(), c.bpm, c.beat);
        p.settings = c.settings;
        p.play (2048, 512);

        for (int k = 0; k < p.rendered(); ++k)
        {
            ASSERT_TRUE (std::isfinite (p.left[(size_t) k]) && std::isfinite (p.right[(size_t) k])) << "at " << k;
            ASSERT_TRUE (p.positions[(size_t) k] >= 0.0 && p.positions[(size_t) k] < 96000.0) << "at " << k;
        }
    }
}
