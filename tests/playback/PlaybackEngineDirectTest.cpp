#include "playback/PlaybackEngineFixtures.h"

#include <gtest/gtest.h>

#include <functional>

using namespace dravo;
using namespace dravo::test;

namespace
{
constexpr int fadeSamples = 960;    // 20 ms at 48 kHz
constexpr int jumpFadeSamples = 144; // 3 ms

float loopSample (const Loop& loop, int channel, long long index)
{
    const int length = loop.getNumSamples();
    const auto i = (int) (((index % length) + length) % length);
    return loop.audio.getSample (std::min (channel, loop.audio.getNumChannels() - 1), i);
}

/** Index of the first sample in [from, to) where the output differs from the loop played
    straight from startIndex, or -1.
*/
int firstDifference (const EnginePlayer& p, const Loop& loop, long long startIndex, int from, int to)
{
    for (int k = from; k < to; ++k)
        if (p.left[(size_t) k] != loopSample (loop, 0, startIndex + k)
            || p.right[(size_t) k] != loopSample (loop, 1, startIndex + k))
            return k;

    return -1;
}

template <typename Samples>
double rms (const Samples& x, int from, int to)
{
    double sum = 0.0;

    for (int k = from; k < to; ++k)
        sum += (double) x[(size_t) k] * x[(size_t) k];

    return std::sqrt (sum / (to - from));
}
} // namespace

// At its own tempo with nothing changing, the loop's own samples come out bit for bit from the
// first sample, over several cycles and whatever the host's block size; positions count up by one.
TEST (PlaybackEngineDirect, LoopAtItsOwnTempoPlaysBitExact)
{
    struct Case
    {
        int block;
        int channels;
        double resyncBeats;
        double startBeat;
    };

    const Case cases[] = {
        { 1, 2, 0.0, 0.0 },
        { 64, 2, 2.0, 0.75 },  // resync once per loop: no jump, no fade
        { 512, 2, 0.0, 0.75 },
        { 512, 1, 2.0, 3.0 },  // mono plays the one channel on both sides
        { 100, 2, 4.0, 0.3 },  // resync every other loop
    };

    const auto stereo = makeNoiseLoop (48000, 120.0, 2);
    const auto mono = makeNoiseLoop (48000, 120.0, 1);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "block " << c.block << ", channels " << c.channels
                                         << ", resync " << c.resyncBeats);
        const Loop& loop = c.channels == 2 ? *stereo : *mono;
        ASSERT_DOUBLE_EQ (loop.analysis.beats, 2.0);

        EnginePlayer p (&loop, 120.0, c.startBeat);
        p.settings.resyncBeats = c.resyncBeats;
        p.play (3 * 48000 + 1234, c.block);

        const auto startIndex = (long long) std::llround (c.startBeat * 24000.0);
        EXPECT_EQ (firstDifference (p, loop, startIndex, 0, p.rendered()), -1);

        for (int k = 0; k < p.rendered(); k += 97)
            ASSERT_NEAR (p.positions[(size_t) k], (double) ((startIndex + k) % 48000), 1.0e-6) << "at " << k;

        EXPECT_EQ (p.engine.getDirectWeight(), 1.0f);
    }
}

// A shift away from 0 hands over to the stretched sound over 20 ms; back at 0 the loop's own
// samples return over 20 ms and are then exact again.
TEST (PlaybackEngineDirect, ShiftFadesToTheStretchAndBackOverTwentyMilliseconds)
{
    const auto loop = makeNoiseLoop (48000, 120.0);
    EnginePlayer p (loop.get());
    p.play (4096, 32);
    ASSERT_EQ (firstDifference (p, *loop, 0, 0, p.rendered()), -1);

    p.settings.shift = 1.0;

    for (int block = 1; block <= 40; ++block)
    {
        p.play (32, 32);
        const float expected = std::max (0.0f, 1.0f - (float) (32 * block) / (float) fadeSamples);
        ASSERT_NEAR (p.engine.getDirectWeight(), expected, 1.0e-4f) << "block " << block;
    }

    // Fully stretched: the positions now follow the stretch's delayed history.
    const int stretchedFrom = p.rendered();
    p.play (8192, 32);
    EXPECT_NE (firstDifference (p, *loop, 0, stretchedFrom, p.rendered()), -1);

    p.settings.shift = 0.0;
    const int backFrom = p.rendered();

    for (int block = 1; block <= 40; ++block)
    {
        p.play (32, 32);
        const float expected = std::min (1.0f, (float) (32 * block) / (float) fadeSamples);
        ASSERT_NEAR (p.engine.getDirectWeight(), expected, 1.0e-4f) << "block " << block;
    }

    EXPECT_NE (firstDifference (p, *loop, 0, backFrom, backFrom + fadeSamples - 32), -1);
    p.play (4096, 32);
    EXPECT_EQ (firstDifference (p, *loop, 0, backFrom + fadeSamples + 32, p.rendered()), -1);

    for (int k = backFrom + fadeSamples + 32; k < p.rendered(); ++k)
        ASSERT_NEAR (p.positions[(size_t) k], (double) (k % 48000), 1.0e-6);
}

// A resync jump while the loop plays directly: the old place keeps running forward and fades out
// linearly over 3 ms while the new place fades in.
TEST (PlaybackEngineDirect, ResyncJumpCrossfadesOverThreeMilliseconds)
{
    const int length = 96000; // 4 beats at 120 BPM
    const auto loop = makeRampLoop (length, 120.0);

    for (int block : { 1, 512 })
    {
        SCOPED_TRACE (block);
        EnginePlayer p (loop.get());
        p.settings.resyncBeats = 2.0; // back to the loop start every 2 beats = 48000 samples
        p.play (60000, block);

        for (int k = 0; k < jumpFadeSamples + 10; ++k)
        {
            const double fresh = (double) k / length;
            const double old = (double) (48000 + k) / length;
            const double g = k < jumpFadeSamples ? (double) (jumpFadeSamples - k) / jumpFadeSamples : 0.0;
            ASSERT_NEAR (p.left[(size_t) (48000 + k)], fresh + g * (old - fresh), 1.0e-6) << "at " << k;
            ASSERT_NEAR (p.right[(size_t) (48000 + k)], -(fresh + g * (old - fresh)), 1.0e-6) << "at " << k;
            ASSERT_NEAR (p.positions[(size_t) (48000 + k)], (double) k, 1.0e-6);
        }

        EXPECT_EQ (firstDifference (p, *loop, 0, 0, 48000), -1);
        EXPECT_EQ (firstDifference (p, *loop, -48000, 48000 + jumpFadeSamples, p.rendered()), -1);
    }
}

// Swapping loops while playing directly keeps the musical position: the new loop's samples come
// in over 3 ms while the old loop runs on and fades out.
TEST (PlaybackEngineDirect, LoopChangeCrossfadesIntoTheNewLoop)
{
    const auto ramp = makeRampLoop (96000, 120.0);      // 4 beats
    const auto noise = makeNoiseLoop (48000, 120.0);    // 2 beats, another length
    EnginePlayer p (ramp.get());
    p.play (30000, 500);

    p.loop = noise.get();
    p.play (20000, 500);

    for (int k = 0; k < jumpFadeSamples + 5; ++k)
    {
        const auto at = 30000 + k;
        const double fresh = loopSample (*noise, 0, at);
        const double old = (double) at / 96000.0;
        const double g = k < jumpFadeSamples ? (double) (jumpFadeSamples - k) / jumpFadeSamples : 0.0;
        ASSERT_NEAR (p.left[(size_t) at], fresh + g * (old - fresh), 1.0e-6) << "at " << k;
    }

    EXPECT_EQ (firstDifference (p, *noise, 0, 30000 + jumpFadeSamples, p.rendered()), -1);

    for (int k = 30000; k < p.rendered(); k += 101)
        ASSERT_NEAR (p.positions[(size_t) k], (double) (k % 48000), 1.0e-6);
}

// A rate change keeps the direct path off even when the rate returns to one sample per sample,
// until something places the read head anew. A loop change, an orbit lap or a spray jump does not.
TEST (PlaybackEngineDirect, RateChangeKeepsTheDirectPathOffUntilTheHeadIsPlaced)
{
    const auto loop = makeNoiseLoop (48000, 120.0);
    const auto otherLoop = makeNoiseLoop (48000, 120.0, 2, 9);

    struct Case
    {
        const char* name;
        std::function<void (EnginePlayer&)> apply;
        bool lifts;
    };

    const Case cases[] = {
        { "nothing", [] (EnginePlayer&) {}, false },
        { "scan", [] (EnginePlayer& p) { p.settings.scan = 0.5; }, true },
        { "transport jump", [] (EnginePlayer& p) { p.beat += 1.0; }, true },
        { "resync", [] (EnginePlayer& p) { p.settings.resyncBeats = 0.5; }, true },
        { "orbit switched on", [] (EnginePlayer& p) { p.settings.orbit = 2; }, true },
        { "restart", [] (EnginePlayer& p) { p.engine.reset(); }, true },
        { "stop and play", [] (EnginePlayer& p) { p.playing = false; p.play (64); p.playing = true; }, true },
        { "loop change", [&] (EnginePlayer& p) { p.loop = otherLoop.get(); }, false },
        { "spray on and off", [] (EnginePlayer& p) { p.settings.spray = 0.5f; p.play (4096); p.settings.spray = 0.0f; }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EnginePlayer p (loop.get());
        p.settings.fit = false;
        p.play (4096);
        ASSERT_EQ (p.engine.getDirectWeight(), 1.0f);

        p.bpm = 100.0;
        p.play (2048);
        p.bpm = 120.0;
        p.play (4096);
        ASSERT_EQ (p.engine.getDirectWeight(), 0.0f) << "the tempo is back, but the rate changed";

        c.apply (p);
        p.play (4096);
        EXPECT_EQ (p.engine.getDirectWeight(), c.lifts ? 1.0f : 0.0f);
    }

    // An orbit lap, orbit on all along, does not lift it either.
    EnginePlayer p (loop.get());
    p.settings.fit = false;
    p.settings.orbit = 1;
    p.play (4096);
    p.bpm = 100.0;
    p.play (2048);
    p.bpm = 120.0;
    p.play (4096);
    ASSERT_LT (p.beat, 4.0);
    p.play (96000); // past the lap boundary at song beat 4
    EXPECT_EQ (p.engine.getDirectWeight(), 0.0f);
}

// After a restart the direct path starts at full weight, whatever happened before: a stop in the
// middle of playback, then play again somewhere else.
TEST (PlaybackEngineDirect, PlayAfterStopStartsExactlyAtTheNewBeat)
{
    const auto loop = makeNoiseLoop (48000, 120.0);
    EnginePlayer p (loop.get());
    p.settings.shift = 2.0; // not direct while this lasts
    p.play (10000);
    ASSERT_EQ (p.engine.getDirectWeight(), 0.0f);

    p.playing = false;
    p.play (512);
    EXPECT_FALSE (p.engine.started());

    for (int k = 10000; k < 10512; ++k)
    {
        ASSERT_EQ (p.left[(size_t) k], 0.0f);
        ASSERT_EQ (p.positions[(size_t) k], -1.0);
    }

    p.playing = true;
    p.settings.shift = 0.0;
    p.beat = 1.25;
    const int from = p.rendered();
    p.play (3000, 256);
    EXPECT_TRUE (p.engine.started());
    EXPECT_EQ (firstDifference (p, *loop, 30000 - from, from, p.rendered()), -1);
}

// Leaving the direct path at the moment of a jump: while the loop's own samples fade out they run
// on from where they were, so the jump is heard only through the stretch, one latency later.
TEST (PlaybackEngineDirect, FadingOutRunsOnAcrossAJump)
{
    // Noise in the first two beats, silence in the last two.
    const auto noise = makeNoiseLoop (96000, 120.0);
    const auto loop = makeEngineLoop (96000, 120.0, 2, [&] (int ch, int i)
                                      { return i < 48000 ? noise->audio.getSample (ch, i) : 0.0f; });
    EnginePlayer p (loop.get());
    p.play (12000, 500);

    p.settings.shift = 0.001; // barely a shift, but the stretch takes over
    p.settings.scan = 2.0;    // into the silent half
    p.play (4000, 500);

    EXPECT_NEAR (rms (p.left, 12000, 12400), rms (noise->audio.getReadPointer (0), 12000, 12400), 0.02);
    EXPECT_EQ (p.engine.getDirectWeight(), 0.0f);
}
