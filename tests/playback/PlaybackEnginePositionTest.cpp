#include "playback/PlaybackEngineFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace dravo;
using namespace dravo::test;

namespace
{
/** The largest distance between the reported and the expected position over [from, to), skipping
    samples within skip of a song beat that is a multiple of boundaryBeats (0: none).
*/
template <typename Expected>
double worstPositionError (const EnginePlayer& p, double startBeat, int from, int to, Expected&& expected,
                           double boundaryBeats = 0.0, int skip = 2)
{
    const double bps = p.beatsPerSample();
    const double length = p.loop->getNumSamples();
    double worst = 0.0;

    for (int k = from; k < to; ++k)
    {
        const double beat = startBeat + k * bps;

        if (boundaryBeats > 0.0)
        {
            const double toBoundary = std::abs (beat - boundaryBeats * std::round (beat / boundaryBeats)) / bps;

            if (toBoundary < skip)
                continue;
        }

        worst = std::max (worst, loopDistance (p.positions[(size_t) k], expected (beat), length));
    }

    return worst;
}

/** A click at every beat of a 4-beat loop at 120 BPM: a short burst peaking 5 samples in. */
Loop::Ptr makeClickLoop()
{
    return makeEngineLoop (96000, 120.0, 2, [] (int, int i)
                           {
                               const int k = i % 24000;
                               return k < 96 ? (float) (std::sin (k * 0.3) * std::exp (-k / 30.0)) : 0.0f;
                           });
}
} // namespace

// Song beats map to source beats through fit and stretch; from the first sample (a restart has no
// latency) through the stretch's delayed history.
TEST (PlaybackEnginePositions, SongBeatsMapToSourceBeats)
{
    struct Case
    {
        bool fit;
        double loopBpm, songBpm, stretch, startBeat;
        double sourceBeatsPerSongBeat;
    };

    const Case cases[] = {
        { true, 120.0, 90.0, 1.0, 5.5, 1.0 },   // a 4-beat loop at any tempo: song beat 5.5 plays source beat 1.5
        { true, 120.0, 120.0, 1.0, 5.5, 1.0 },
        { true, 120.0, 150.0, 1.0, 5.5, 1.0 },
        { false, 120.0, 60.0, 1.0, 1.0, 2.0 },  // the loop keeps its own tempo
        { true, 120.0, 120.0, 2.0, 2.0, 0.5 },
        { false, 100.0, 120.0, 0.5, 0.0, 100.0 / 120.0 / 0.5 },
        { true, 90.0, 150.0, 1.5, 0.25, 1.0 / 1.5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "fit " << c.fit << ", loop " << c.loopBpm << ", song " << c.songBpm
                                         << ", stretch " << c.stretch);
        const auto loop = makeNoiseLoop ((int) std::lround (4.0 * 60.0 / c.loopBpm * engineRate), c.loopBpm);
        const double spb = loop->getNumSamples() / 4.0;

        EnginePlayer p (loop.get(), c.songBpm, c.startBeat);
        p.settings.fit = c.fit;
        p.settings.stretch = c.stretch;
        p.play (3 * p.engine.getLatency(), 333);

        EXPECT_NEAR (p.positions[0], std::fmod (c.startBeat * c.sourceBeatsPerSongBeat * spb, 4.0 * spb), 0.5);
        EXPECT_LE (worstPositionError (p, c.startBeat, 0, p.rendered(),
                                       [&] (double b) { return b * c.sourceBeatsPerSongBeat * spb; }),
                   1.0);
    }
}

// Through the stretch at a quarter faster and a fifth slower than the loop: with fit on the loop
// plays once per bar, with fit off at its own tempo; each bar line falls where it should.
TEST (PlaybackEnginePositions, LoopsPerBarFollowTheHostTempo)
{
    const auto loop = makeNoiseLoop (48000, 240.0); // one bar at 240 BPM

    for (double songBpm : { 300.0, 192.0 })
        for (bool fit : { true, false })
        {
            SCOPED_TRACE (testing::Message() << "song " << songBpm << ", fit " << fit);
            EnginePlayer p (loop.get(), songBpm);
            p.settings.fit = fit;
            const double bars = 4.0;
            const int samplesPerBar = (int) std::lround (4.0 * 60.0 / songBpm * engineRate);
            p.play ((int) bars * samplesPerBar - 1000, 512);

            // Fit off keeps the loop's own speed: one loop sample per output sample, played directly.
            EXPECT_EQ (p.engine.getDirectWeight(), fit ? 0.0f : 1.0f);

            int wraps = 0;

            for (int k = 1; k < p.rendered(); ++k)
                if (p.positions[(size_t) k] < p.positions[(size_t) k - 1] - 24000.0)
                    ++wraps;

            const double loopsPerBar = fit ? 1.0 : 240.0 / songBpm;
            EXPECT_EQ (wraps, (int) std::floor (bars * loopsPerBar - 1.0e-9));

            for (int bar = 0; bar < (int) bars; ++bar)
            {
                const double expected = std::fmod (bar * loopsPerBar * 48000.0, 48000.0);
                EXPECT_LE (loopDistance (p.positions[(size_t) (bar * samplesPerBar)], expected, 48000.0), 1.0)
                    << "bar " << bar;
            }
        }
}

// What the stretch plays lines up with the positions it reports: every click of the loop is heard
// within 2 ms of the sample whose position crosses it.
TEST (PlaybackEnginePositions, StretchedSoundIsHeardWhereThePositionsSay)
{
    const auto loop = makeClickLoop();

    for (double songBpm : { 150.0, 96.0 })
        for (double stretch : { 1.0, 1.5 })
        {
            SCOPED_TRACE (testing::Message() << "song " << songBpm << ", stretch " << stretch);
            EnginePlayer p (loop.get(), songBpm);
            p.settings.stretch = stretch;
            p.play (3 * 48000, 512);

            int clicks = 0;

            for (int k = 12000; k + 6000 < p.rendered(); ++k)
            {
                const double a = p.positions[(size_t) k - 1], b = p.positions[(size_t) k];
                const bool crossed = b < a - 48000.0 || std::floor (b / 24000.0) > std::floor (a / 24000.0);

                if (! crossed)
                    continue;

                int loudest = k;

                for (int j = k - 5000; j < k + 5000; ++j)
                    if (std::abs (p.left[(size_t) j]) > std::abs (p.left[(size_t) loudest]))
                        loudest = j;

                EXPECT_NEAR (loudest - k, 5, 96) << "click at output sample " << k;
                EXPECT_GT (std::abs (p.left[(size_t) loudest]), 0.5f);
                ++clicks;
            }

            EXPECT_GE (clicks, 3);
        }
}

// A song beat two samples off the expected one plays on; three samples off is a transport jump,
// heard one latency later at the new place.
TEST (PlaybackEnginePositions, TransportJumpNeedsMoreThanTwoSamples)
{
    const auto loop = makeNoiseLoop (96000, 120.0);

    for (int off : { 2, 3 })
    {
        SCOPED_TRACE (off);
        EnginePlayer p (loop.get(), 150.0); // 1.25 source samples per output sample
        p.play (10240);

        const int at = p.rendered();
        const int latency = p.engine.getLatency();
        p.beat += off * p.beatsPerSample();
        p.play (latency + 2048);

        const double increment = 1.25;
        double worstStep = 0.0;

        for (int k = at + latency - 100; k < at + latency + 100; ++k)
            worstStep = std::max (worstStep, std::abs (p.positions[(size_t) k] - p.positions[(size_t) k - 1] - increment));

        if (off == 2)
        {
            EXPECT_LT (worstStep, 1.0e-6);
        }
        else
        {
            EXPECT_GT (worstStep, 2.0);
            EXPECT_LE (worstPositionError (p, 0.0, at + latency, p.rendered(),
                                           [&] (double b) { return (b + off * p.beatsPerSample()) * 24000.0; }),
                       1.0);
        }
    }
}

// Resync every bar: at song beats 4, 8 and 12 the source returns to the scan position, played
// directly and through the stretch.
TEST (PlaybackEnginePositions, ResyncReturnsToTheScanPositionEveryPeriod)
{
    const auto loop = makeNoiseLoop (192000, 120.0); // 8 beats

    for (double songBpm : { 120.0, 150.0 })
    {
        SCOPED_TRACE (songBpm);
        EnginePlayer p (loop.get(), songBpm);
        p.settings.resyncBeats = 4.0;
        p.settings.scan = 1.0;
        p.play ((int) (13.0 * 60.0 / songBpm * engineRate), 512);

        EXPECT_LE (worstPositionError (p, 0.0, 0, p.rendered(),
                                       [] (double b) { return (b - 4.0 * std::floor (b / 4.0) + 1.0) * 24000.0; },
                                       4.0),
                   1.0);
    }
}

// A loop that is already back at its start when the resync point comes is not sought again: the
// stretch plays exactly what it plays without resync.
TEST (PlaybackEnginePositions, ResyncWhereTheLoopAlreadyIsChangesNothing)
{
    const auto loop = makeNoiseLoop (96000, 120.0); // 4 beats
    EnginePlayer withResync (loop.get(), 150.0), free (loop.get(), 150.0);
    withResync.settings.resyncBeats = 4.0;
    withResync.play (4 * 38400, 512);
    free.play (4 * 38400, 512);

    float worst = 0.0f;

    for (size_t k = 0; k < free.left.size(); ++k)
        worst = std::max ({ worst, std::abs (withResync.left[k] - free.left[k]), std::abs (withResync.right[k] - free.right[k]) });

    EXPECT_LT (worst, 1.0e-6f);
}

TEST (PlaybackEnginePositions, OrbitOffsetsPerLap)
{
    struct Case
    {
        int mode, steps;
        double loopBeats;
        std::int64_t lap;
        double offset;
    };

    const Case cases[] = {
        // Sweep, 8 steps, 4 beats: half a beat further every lap, back to 0 after 8 laps.
        { 1, 8, 4.0, 0, 0.0 }, { 1, 8, 4.0, 1, 0.5 }, { 1, 8, 4.0, 7, 3.5 }, { 1, 8, 4.0, 8, 0.0 },
        { 1, 8, 4.0, -1, 3.5 }, { 1, 8, 4.0, 17, 0.5 },
        // Swing, 4 steps, 6 beats.
        { 2, 4, 6.0, 0, 0.0 }, { 2, 4, 6.0, 1, 1.5 }, { 2, 4, 6.0, 2, 0.0 }, { 2, 4, 6.0, 3, -1.5 },
        // Drift, 8 steps, 16 beats; modes above 3 drift too.
        { 3, 8, 16.0, 0, 0.0 }, { 3, 8, 16.0, 2, 0.25 }, { 3, 8, 16.0, 3, 1.5 }, { 3, 8, 16.0, 4, -2.0 },
        { 3, 8, 16.0, 6, -2.25 }, { 7, 8, 16.0, 7, -3.5 },
        // Quarter beats, halves away from zero.
        { 1, 8, 1.0, 1, 0.25 }, { 2, 4, 2.5, 3, -0.75 },
        // Off, no loop, and fewer than two steps.
        { 0, 8, 4.0, 3, 0.0 }, { 1, 8, 0.0, 3, 0.0 }, { 1, 1, 4.0, 3, 0.0 }, { 2, -5, 4.0, 3, 0.0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PlaybackEngine::orbitOffset (c.lap, c.loopBeats, c.mode, c.steps), c.offset)
            << "mode " << c.mode << ", steps " << c.steps << ", beats " << c.loopBeats << ", lap " << c.lap;
}

// Orbit Sweep without resync: every 4 song beats the loop is heard half a beat further on, played
// directly and through the stretch, and after 8 laps it is back where it started.
TEST (PlaybackEnginePositions, OrbitLapsMoveTheHeardPosition)
{
    const auto loop = makeNoiseLoop (24000, 480.0); // 4 beats at 480 BPM

    for (double songBpm : { 480.0, 600.0 })
    {
        SCOPED_TRACE (songBpm);
        EnginePlayer p (loop.get(), songBpm);
        p.settings.orbit = 1;
        p.settings.orbitSteps = 8;
        p.play ((int) (37.0 * 60.0 / songBpm * engineRate), 512);

        EXPECT_LE (worstPositionError (p, 0.0, 0, p.rendered(),
                                       [] (double b) { return (b + 0.5 * std::fmod (std::floor (b / 4.0), 8.0)) * 6000.0; },
                                       4.0),
                   1.0);
    }
}

// Spray 1 with an 80 ms grain: a jump of up to a quarter second every 8 blocks of 512 (3840
// samples rounded up to whole blocks), drawn from the engine's own generator and heard one latency
// later; spray off jumps back once. Each jump lands on a whole sample, so the place may be off by
// half a sample per jump.
TEST (PlaybackEnginePositions, SprayJumpsAndComesBack)
{
    const auto loop = makeNoiseLoop (96000, 120.0);
    EnginePlayer p (loop.get(), 150.0);
    const int latency = p.engine.getLatency();
    p.settings.spray = 1.0f;
    p.settings.grain = 0.08;
    p.play (50 * 512, 512);

    juce::Random generator (23418);
    double offsets[8] {};

    for (auto& o : offsets)
        o = 12000.0 * (2.0 * generator.nextDouble() - 1.0);

    auto sprayAt = [&] (int k) { return k < latency ? 0.0 : offsets[(k - latency) / 4096]; };

    const int offAt = p.rendered();
    p.settings.spray = 0.0f;
    p.play (latency + 8192);

    for (int k = 0; k < p.rendered(); ++k)
    {
        const double expected = 1.25 * k + (k < offAt + latency ? sprayAt (k) : 0.0);
        ASSERT_LE (loopDistance (p.positions[(size_t) k], expected, 96000.0), 4.0) << "at " << k;
    }

    for (int k = offAt + latency + 1; k < p.rendered(); ++k)
        ASSERT_LT (loopDistance (p.positions[(size_t) k], p.positions[(size_t) k - 1] + 1.25, 96000.0), 1.0e-6) << "at " << k;

    EXPECT_GT (std::abs (offsets[0] - offsets[1]), 1.0);
}

// The spray generator belongs to the engine and runs on across a reset.
TEST (PlaybackEnginePositions, ResetDoesNotReseedTheSpray)
{
    const auto loop = makeNoiseLoop (96000, 120.0);
    EnginePlayer p (loop.get());
    const int latency = p.engine.getLatency();
    p.settings.spray = 1.0f;
    p.play (5000); // jumps in blocks 0 and 8: two draws

    p.engine.reset();
    const int from = p.rendered();
    p.play (latency + 1024);

    juce::Random generator (23418);
    generator.nextDouble();
    generator.nextDouble();
    const double third = 12000.0 * (2.0 * generator.nextDouble() - 1.0);

    for (int k = from + latency; k < p.rendered(); ++k)
        ASSERT_LE (loopDistance (p.positions[(size_t) k], k + third, 96000.0), 1.0) << "at " << k;
}

// Far past 4096 loops the head is moved back by whole loops: positions run on undisturbed.
TEST (PlaybackEnginePositions, LongPlayRebasesWithoutAJump)
{
    const auto loop = makeNoiseLoop (64, 120.0);
    loop->analysis.beats = 1.0;
    const double bpm = 1.25 / 64.0 * engineRate * 60.0; // 1.25 loop samples per output sample
    EnginePlayer p (loop.get(), bpm);
    p.play (260000, 512);

    for (int k = 1; k < p.rendered(); ++k)
    {
        const double p0 = p.positions[(size_t) k - 1], p1 = p.positions[(size_t) k];
        ASSERT_TRUE (p1 >= 0.0 && p1 < 64.0) << "at " << k;
        ASSERT_LT (std::abs (std::fmod (p1 - p0 + 64.0, 64.0) - 1.25), 1.0e-6) << "at " << k;
    }
}
