#include "playback/PlaybackEngineFixtures.h"
#include "dsp/spectral/SpectrumMeasures.h"
#include "support/AllocationCounter.h"
#include "base/MathConstants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <limits>

using namespace dravo;
using namespace dravo::test;

namespace
{
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr int fadeSamples = 1920; // 40 ms at 48 kHz

/** Four beats at 120 BPM: a 480 Hz sine (a period of exactly 100 samples). */
Loop::Ptr makeToneLoop()
{
    return makeEngineLoop (96000, 120.0, 2, [] (int ch, int i)
                           { return (float) ((ch == 0 ? 0.5 : 0.4) * std::sin (dravo::twoPi<double> * i / 100.0)); });
}

/** Four beats at 120 BPM, one tone per beat: 300, 450, 600 and 750 Hz. */
Loop::Ptr makeStepLoop()
{
    return makeEngineLoop (96000, 120.0, 2, [] (int, int i)
                           { return (float) (0.5 * std::sin (dravo::twoPi<double> * (300.0 + 150.0 * (i / 24000)) * i / engineRate)); });
}

/** The complex amplitude of the 480 Hz tone over the two periods around sample k. */
std::complex<double> toneAt (const std::vector<float>& x, int k)
{
    std::complex<double> sum;

    for (int j = k - 100; j < k + 100; ++j)
        sum += (double) x[(size_t) j] * std::polar (1.0, -dravo::twoPi<double> * j / 100.0);

    return sum / 100.0;
}

bool allFinite (const EnginePlayer& p)
{
    for (int k = 0; k < p.rendered(); ++k)
        if (! std::isfinite (p.left[(size_t) k]) || ! std::isfinite (p.right[(size_t) k]))
            return false;

    return true;
}

/** Plays in blocks, calling check after each with the number of samples rendered so far. */
void playWatching (EnginePlayer& p, int count, int block, const std::function<void (int)>& check)
{
    for (int done = 0; done < count; done += block)
    {
        p.play (block, block);
        check (done + block);
    }
}
} // namespace

// The slow mode starts at 3.6, holds down to 3.2 and ends below it; the freeze itself leaves it
// off, so the slow mode has to start at 3.6 again afterwards.
TEST (PlaybackEngineFreeze, SlowModeHasHysteresis)
{
    const auto loop = makeNoiseLoop (96000, 120.0);
    EnginePlayer p (loop.get());

    struct Step
    {
        double stretch;
        bool slow;
    };

    const Step steps[] = {
        { 3.5, false }, { 3.6, true }, { 3.4, true }, { 3.2, true }, { 3.19, false },
        { 3.4, false }, { 3.6, true }, { infinity, false }, { 3.4, false },
    };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.stretch);
        p.settings.stretch = s.stretch;
        p.play (4096);
        EXPECT_EQ (p.engine.isSlowMode(), s.slow);

        if (s.slow || std::isinf (s.stretch))
        {
            EXPECT_TRUE (p.engine.getFreezeVoice().isActive());
        }
    }

    p.play (p.engine.getLatency() + fadeSamples + 512);
    EXPECT_FALSE (p.engine.getFreezeVoice().isActive()) << "faded out and reset";
    EXPECT_EQ (p.engine.getFreezeMix(), 0.0f);
}

// Frozen or slowed after playing: the voice captures where the input is, waits the stretch's
// latency, then takes over over 40 ms with an equal-power law; from then on the stretch is not
// run. In the slow mode the stretch's tone goes on steadily under the fade, so the law shows:
// mid-fade the tone is the stretch's and the voice's, each at cos or sin of the mix.
TEST (PlaybackEngineFreeze, VoiceWaitsTheLatencyAndFadesInWithEqualPower)
{
    const auto loop = makeToneLoop();

    for (double stretch : { infinity, 3.6 })
        for (int block : { 512, 64 })
        {
            SCOPED_TRACE (testing::Message() << "stretch " << stretch << ", block " << block);
            EnginePlayer p (loop.get());
            const int latency = p.engine.getLatency();
            p.settings.stretch = 2.0;
            p.play (24576, block);

            const int frozenAt = p.rendered();
            p.settings.stretch = stretch;
            int fadeStart = -1, fadeEnd = -1, bypassedAt = -1;

            playWatching (p, latency + 3 * fadeSamples + 2048, block, [&] (int done)
            {
                const float mix = p.engine.getFreezeMix();

                if (fadeStart < 0 && mix > 0.0f)
                    fadeStart = frozenAt + done - block;

                if (fadeEnd < 0 && mix >= 1.0f)
                    fadeEnd = frozenAt + done;

                if (bypassedAt < 0 && p.engine.isStretchBypassed())
                    bypassedAt = frozenAt + done;
            });

            // Asynchronous captures (blocks under 256 samples) take two more blocks to sound.
            const int delay = latency + (block < 256 ? 2 * block : 0);
            ASSERT_GE (fadeStart, 0);
            EXPECT_NEAR (fadeStart, frozenAt + delay, block);
            EXPECT_NEAR (fadeEnd - fadeStart, fadeSamples, 2 * block);
            EXPECT_EQ (bypassedAt, fadeEnd + block) << "the stretch stops with the next block";
            EXPECT_TRUE (allFinite (p));

            if (std::isinf (stretch))
                continue;

            // The mix ramps from the first moving sample: sample s of the fade has mix (s + 1) / 1920.
            const int start = frozenAt + delay;
            const auto stretchTone = toneAt (p.left, start - 150);
            const auto voiceTone = toneAt (p.left, start + fadeSamples + 150);
            EXPECT_NEAR (std::abs (stretchTone), 0.5, 0.01);
            EXPECT_NEAR (std::abs (voiceTone), 0.5, 0.01);

            for (int s : { 480, 960, 1440 })
            {
                const double a = (s + 1) / (double) fadeSamples * dravo::twoPi<double> / 4.0;
                const auto expected = std::cos (a) * stretchTone + std::sin (a) * voiceTone;
                EXPECT_LT (std::abs (toneAt (p.left, start + s) - expected), 0.01) << "at " << s;
            }
        }
}

// Moving the scan while frozen asks for a new capture every block, mostly while the last one
// still fades in inside the voice. The engine stays on the voice, no block hangs on a capture
// that has to wait, the sound moves without a jump, and it ends where the scan ends.
TEST (PlaybackEngineFreeze, ScanMovedWhileFrozenRecapturesInsideTheVoice)
{
    const auto loop = makeStepLoop();
    EnginePlayer p (loop.get());
    p.settings.stretch = infinity;
    p.play (4096);
    ASSERT_EQ (p.engine.getFreezeMix(), 1.0f);

    int waited = 0;
    const int from = p.rendered();

    for (int i = 0; i < 20; ++i)
    {
        p.settings.scan += 0.12;
        p.play (512);
        EXPECT_EQ (p.engine.getFreezeMix(), 1.0f);
        EXPECT_TRUE (p.engine.isStretchBypassed());

        if (p.engine.getFreezeVoice().isCapturePending())
            ++waited;
    }

    EXPECT_GT (waited, 5) << "captures had to wait for a crossfade";

    p.settings.scan = 2.3; // inside the 600 Hz beat
    p.play (24000);
    EXPECT_FALSE (p.engine.getFreezeVoice().isCapturePending());
    EXPECT_NEAR (cents (peakFrequency (p.left, (size_t) p.rendered() - 8192, 13), 600.0), 0.0, 10.0);

    const double steadiest = 0.5 * 2.0 * std::sin (dravo::twoPi<double> / 2.0 * 750.0 / engineRate);
    EXPECT_LT (largestStep (p.left, from, p.rendered()), 1.1 * steadiest);
    EXPECT_TRUE (allFinite (p));
}

// A playing start while the stretch is frozen is heard on the voice from its first sample, with
// no fade and no wait for the latency: from scratch, after a stop and after a reset.
TEST (PlaybackEngineFreeze, RestartWhileFrozenIsHeardAtOnce)
{
    const auto loop = makeToneLoop();

    for (const char* how : { "first start", "after a stop", "after a reset" })
    {
        SCOPED_TRACE (how);
        EnginePlayer p (loop.get());
        p.settings.stretch = std::strcmp (how, "first start") == 0 ? infinity : 2.0;

        if (std::strcmp (how, "first start") != 0)
        {
            p.play (20000);
            p.settings.stretch = infinity;

            if (std::strcmp (how, "after a stop") == 0)
            {
                p.play (p.engine.getLatency() + 2 * fadeSamples);
                p.playing = false;
                p.play (512);
                p.playing = true;
            }
            else
            {
                p.play (p.engine.getLatency() + 2 * fadeSamples);
                p.engine.reset();
                EXPECT_EQ (p.engine.getFreezeMix(), 0.0f) << "all off";
                EXPECT_FALSE (p.engine.getFreezeVoice().isActive());
                EXPECT_FALSE (p.engine.isStretchBypassed());
            }

            p.beat += 5.25; // somewhere else
        }

        const int from = p.rendered();
        p.play (512);
        EXPECT_EQ (p.engine.getFreezeMix(), 1.0f);
        EXPECT_TRUE (p.engine.isStretchBypassed()) << "nobody hears the stretch, so it does not run from the restart on";
        EXPECT_NEAR (std::abs (toneAt (p.left, from + 100)), 0.5, 0.05);
        p.play (4096);
        EXPECT_TRUE (p.engine.isStretchBypassed());
        EXPECT_NEAR (rms (p.left, (size_t) from, (size_t) (p.rendered() - from)), 0.5 / std::sqrt (2.0), 0.03);
    }
}

// Leaving the freeze waits the latency, fades back to the stretch over 40 ms and resets the
// voice. A scan moved while the stretch was not running is caught up then, so the stretch comes
// back where the voice was, not where it stopped.
TEST (PlaybackEngineFreeze, LeavingFreezeFadesBackAndResumesTheStretchWhereItShould)
{
    const auto loop = makeStepLoop();
    EnginePlayer p (loop.get());
    const int latency = p.engine.getLatency();
    p.settings.stretch = infinity;
    p.settings.scan = 0.3; // 300 Hz
    p.play (8192);
    p.settings.scan = 2.3; // 600 Hz, while the stretch is bypassed
    p.play (8192);
    ASSERT_TRUE (p.engine.isStretchBypassed());

    const int leftAt = p.rendered();
    p.settings.stretch = 2.0;
    int fadeStart = -1, fadeEnd = -1;

    playWatching (p, latency + 2 * fadeSamples + 1024, 64, [&] (int done)
    {
        const float mix = p.engine.getFreezeMix();

        if (fadeStart < 0 && mix < 1.0f)
            fadeStart = leftAt + done - 64;

        if (fadeEnd < 0 && mix <= 0.0f)
            fadeEnd = leftAt + done;
    });

    EXPECT_NEAR (fadeStart, leftAt + latency, 64);
    EXPECT_NEAR (fadeEnd - fadeStart, fadeSamples, 128);
    EXPECT_FALSE (p.engine.getFreezeVoice().isActive());
    EXPECT_FALSE (p.engine.isStretchBypassed());

    // The stretch plays on from the 600 Hz beat.
    p.play (12000);
    const int after = fadeEnd + 512;
    EXPECT_NEAR (cents (peakFrequency (p.left, (size_t) after, 13), 600.0), 0.0, 10.0);
    EXPECT_LT (levelAt (p.left, (size_t) after, 8192, 300.0), 0.01);
}

// In the slow mode the voice follows the engine's read head: a rising chirp, played at a
// quarter of its speed, rises at a quarter of its rate, at the pitch the positions say; whether
// the slow mode began with the start or after playing.
TEST (PlaybackEngineFreeze, SlowModeFollowsTheReadHead)
{
    // 300 Hz rising 75 Hz per second of the loop, four seconds long.
    const double slope = 75.0;
    const auto loop = makeEngineLoop (192000, 120.0, 2, [slope] (int, int i)
    {
        const double t = i / engineRate;
        return (float) (0.5 * std::sin (dravo::twoPi<double> * (300.0 * t + 0.5 * slope * t * t)));
    });

    for (bool fromStart : { true, false })
    {
        SCOPED_TRACE (fromStart ? "from the start" : "after playing");
        EnginePlayer p (loop.get());
        p.settings.stretch = fromStart ? 4.0 : 2.0;
        p.play (fromStart ? 512 : 24000);
        p.settings.stretch = 4.0;
        p.play ((int) (6.0 * engineRate));
        EXPECT_TRUE (p.engine.isStretchBypassed());

        // The pitch read over eight windows, and the positions heard in their middles, averaged:
        // the voice steps from hop to hop.
        const auto look = [&] (double seconds)
        {
            const int window = 1 << 13;
            double hz = 0.0, position = 0.0;

            for (int w = 0; w < 8; ++w)
            {
                const auto at = (size_t) (seconds * engineRate) + (size_t) (w * window);
                hz += peakFrequency (p.left, at, 13) / 8.0;
                position += p.positions[at + window / 2] / 8.0;
            }

            return std::make_pair (hz, position);
        };

        const auto [earlyHz, earlyPosition] = look (1.5);
        const auto [lateHz, latePosition] = look (4.6);
        EXPECT_NEAR (earlyHz, 300.0 + slope * earlyPosition / engineRate, 3.0);
        EXPECT_NEAR (lateHz, 300.0 + slope * latePosition / engineRate, 3.0);

        // A quarter of a sample per sample.
        EXPECT_NEAR (latePosition - earlyPosition, 0.25 * 3.1 * engineRate, 2.0);
        EXPECT_NEAR ((lateHz - earlyHz) / (slope * (latePosition - earlyPosition) / engineRate), 1.0, 0.08);
    }
}

// Positions handed to the voice in the slow mode are not folded into the loop; on a long loop
// with the scan thousands of loops out they pass 2^31 samples and must play the same place.
TEST (PlaybackEngineFreeze, SlowModePastTwoToTheThirtyOneSamples)
{
    const auto loop = makeEngineLoop (960000, 120.0, 2, [] (int ch, int i)
                                      { return (float) ((ch == 0 ? 0.5 : 0.4) * std::sin (dravo::twoPi<double> * (200.0 + i / 2400.0) * i / engineRate)); });
    const double loopBeats = loop->analysis.beats;

    std::vector<float> heard[2];

    for (int far = 0; far < 2; ++far)
    {
        EnginePlayer p (loop.get());
        p.settings.stretch = 5.0;
        p.settings.scan = 3.0 + (far == 1 ? 3000.0 * loopBeats : 0.0);
        p.play (40000);
        ASSERT_TRUE (allFinite (p));
        heard[far] = p.left;
    }

    double worst = 0.0;

    for (size_t k = 0; k < heard[0].size(); ++k)
        worst = std::max (worst, (double) std::abs (heard[0][k] - heard[1][k]));

    EXPECT_LT (worst, 1.0e-3);
    EXPECT_GT (rms (heard[0], 0, heard[0].size()), 0.3);
}

// A stop can outlast the loop the voice was reading: the next start, with another loop, drops
// what the voice still held of the old one (a pending capture, the slow mode's read head).
TEST (PlaybackEngineFreeze, StartAfterAStopForgetsTheLoopThatWasPlaying)
{
    const auto other = makeToneLoop();

    for (double stretch : { infinity, 4.0 })
    {
        SCOPED_TRACE (stretch);
        auto first = makeStepLoop();
        EnginePlayer p (first.get());
        p.settings.stretch = 2.0;
        p.play (8192, 64);
        p.settings.stretch = stretch;
        p.play (64, 64); // a capture is asked for, and left pending

        p.playing = false;
        p.play (512);
        p.loop = other.get();
        first = nullptr; // gone while stopped

        p.playing = true;
        p.play (8192, 64);
        EXPECT_TRUE (allFinite (p));
    }
}

// The freeze paths allocate nothing: captures of both kinds, crossfades inside the voice,
// restarts while frozen, the slow mode, loop changes and leaving the freeze.
TEST (PlaybackEngineFreeze, FreezePathsAllocateNothing)
{
    const auto loop = makeStepLoop();
    const auto other = makeNoiseLoop (40000, 100.0, 1);
    EnginePlayer p (loop.get());
    p.reserve (1 << 20);

    const std::function<void (EnginePlayer&)> steps[] = {
        [] (EnginePlayer& q) { q.settings.stretch = infinity; },
        [] (EnginePlayer& q) { q.settings.scan += 0.4; },
        [] (EnginePlayer& q) { q.settings.shift = 5.0; q.settings.resyncBeats = 0.5; q.settings.orbit = 2; },
        [] (EnginePlayer& q) { q.settings.stretch = 4.0; },
        [] (EnginePlayer& q) { q.settings.spray = 0.7f; },
        [&] (EnginePlayer& q) { q.loop = other.get(); },
        [] (EnginePlayer& q) { q.beat += 3.3; },
        [] (EnginePlayer& q) { q.playing = false; },
        [&] (EnginePlayer& q) { q.playing = true; q.loop = loop.get(); q.settings.stretch = infinity; },
        [] (EnginePlayer& q) { q.settings.stretch = 1.5; },
        [] (EnginePlayer& q) { q.engine.reset(); q.settings.stretch = 3.8; },
    };

    p.play (4096);
    AllocationCounter counter;

    for (int block : { 512, 64 })
        for (const auto& step : steps)
        {
            step (p);
            p.play (12000, block);
        }

    EXPECT_EQ (counter.count(), 0u);
    EXPECT_TRUE (allFinite (p));
}
