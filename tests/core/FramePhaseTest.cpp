#include "core/FramePhase.h"
#include "core/StartHarness.h"

#include <gtest/gtest.h>

#include <random>

namespace dravo
{
namespace
{
/** Samples from now until a stage whose counter stands at `counter` runs its next frame
    (a frame runs on the sample that brings the counter to the hop). */
int untilFrame (int hop, int counter)
{
    return hop - 1 - counter;
}

int mod (int x, int m) { return ((x % m) + m) % m; }

// Tuner hop P and Bloom hop H at 48, 96 and 192 kHz, with the latencies that go with them.
struct Rate
{
    int tunerHop, bloomHop, tunerLatency, bloomLatency;
};

constexpr Rate rates[] = { { 512, 1024, 4096, 4096 }, { 1024, 2048, 8192, 8192 }, { 2048, 2048, 16384, 8192 } };

TEST (FramePhase, TunerPhaseForAStartByTable)
{
    struct Case
    {
        int P, H, bloomCounter, B, n, phase;
    };

    for (const auto& c : { Case { 512, 1024, 0, 4096, 8192, 256 },
                           Case { 512, 1024, 100, 4096, 8192, 356 },
                           Case { 1024, 2048, 2047, 8192, 16384, 511 },
                           Case { 2048, 2048, 0, 8192, 24576, 1024 },
                           Case { 512, 1024, 0, 0, 0, 256 },
                           Case { 0, 1024, 5, 4096, 4096, 0 } }) // a tuner without frames
        EXPECT_EQ (tunerPhaseForStart (c.P, c.H, c.bloomCounter, c.B, c.n), c.phase)
            << c.P << " " << c.H << " " << c.bloomCounter << " " << c.B << " " << c.n;
}

TEST (FramePhase, BloomHopCounterForARestartByTable)
{
    struct Case
    {
        int P, t, H, m, counter;
    };

    for (const auto& c : { Case { 512, 0, 1024, 512, 768 },
                           Case { 512, 256, 1024, 512, 512 },  // r = 0 counts as a whole tuner hop
                           Case { 2048, 1000, 2048, 64, 1960 },
                           Case { 2048, 1088, 2048, 64, 0 },   // r = P = H
                           Case { 1024, 3, 2048, 1, 1538 },
                           Case { 512, 7, 0, 64, 0 } })        // no Bloom hop
        EXPECT_EQ (bloomHopCounterForRestart (c.P, c.t, c.H, c.m), c.counter) << c.P << " " << c.t << " " << c.H << " " << c.m;
}

// Whatever the counters, Bloom's next frame lands half a tuner hop after a tuner frame.
TEST (FramePhase, BloomFramesFollowTheTunersByHalfAHop)
{
    std::mt19937 rng (11);

    for (const auto& r : rates)
        for (int trial = 0; trial < 200; ++trial)
        {
            const auto P = r.tunerHop, H = r.bloomHop;

            // A start: the tuner is reset at the phase and runs the whole priming, Bloom the last part.
            const auto bloomCounter = (int) (rng() % (unsigned) H);
            const auto n = r.tunerLatency + r.bloomLatency;
            const auto phase = tunerPhaseForStart (P, H, bloomCounter, r.bloomLatency, n);
            ASSERT_GE (phase, 0);
            ASSERT_LT (phase, P);
            const auto tunerNext = untilFrame (P, (phase + n) % P);
            const auto bloomNext = untilFrame (H, (bloomCounter + r.bloomLatency) % H);
            EXPECT_EQ (mod (bloomNext - tunerNext, P), P / 2) << bloomCounter;

            // A restart inside a chunk the tuner has already run.
            const auto m = 1 + (int) (rng() % 512u);
            const auto tunerAtChunkStart = (int) (rng() % (unsigned) P);
            const auto t = (tunerAtChunkStart + m) % P;
            const auto counter = bloomHopCounterForRestart (P, t, H, m);
            ASSERT_GE (counter, 0);
            ASSERT_LT (counter, H);
            // Both measured from the chunk's first sample.
            EXPECT_EQ (mod (untilFrame (H, counter) - untilFrame (P, tunerAtChunkStart), P), P / 2) << t << " " << m;
        }
}

// The same in the callback: after Bloom starts from idle while the loop plays (here after a
// start that landed inside a block, so that the tuner's frames are off the 512-sample grid),
// and after a start primed on the start-up thread while Bloom rings, whatever the host's
// block size.
TEST (FramePhase, BloomFollowsTheTunerByHalfAHopInTheCallback)
{
    for (const int blockSize : { 64, 512 })
    {
        SCOPED_TRACE ("block " + juce::String (blockSize));
        test::StartHarness h (48000.0, blockSize);
        h.follow();

        const auto expectHalfAHop = [&] (const char* when)
        {
            const auto& tuner = h.path->getTuner();
            const auto& bloom = h.path->getBloom();
            const auto P = tuner.getHop();
            EXPECT_EQ (mod (untilFrame (bloom.getHop(), bloom.getHopCounter()) - untilFrame (P, tuner.getHopCounter()), P), P / 2)
                << when;
        };
        const auto startAndPlay = [&]
        {
            h.block (blockSize);
            ASSERT_TRUE (h.complete());
            h.blocks (8192 / blockSize, blockSize);
            ASSERT_EQ (h.path->getStartState(), StartPhase::none);
        };

        startAndPlay();
        ASSERT_NE ((h.firstSound() + 8192) % 512, 0); // landed off the grid
        h.controls.output.bloomAmount = 1.0f;
        h.blocks (2048 / blockSize, blockSize);
        expectHalfAHop ("after Bloom started while the loop plays");

        h.controls.mode.followPlayHead = false;
        h.blocks (4096 / blockSize, blockSize);
        h.play();
        startAndPlay();
        expectHalfAHop ("after a start primed with Bloom ringing");
    }
}
} // namespace
} // namespace dravo
