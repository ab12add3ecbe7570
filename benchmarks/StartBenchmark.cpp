// What a start costs. The priming as the start-up thread runs it (engine A rendering the
// chain's latency ahead through the tuner, the delay lines and a running Bloom) at 48 and
// 192 kHz, against the bare playback engine starting and rendering the same number of samples
// in the same run. And the callback's 64-sample blocks at 48 kHz: the block after PLAY that
// hands the request to the start-up thread, against a steady block of the loop playing, and
// the block after PLAY that primes the start itself (no start-up thread, offline). Times are
// the calling thread's CPU time; the loop is a click loop at the host's tempo, tune 0.5 and
// Bloom 0.6.

#include "BenchmarkSignals.h"
#include "core/StartHarness.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace
{
using dravo::bench::threadSeconds;
using dravo::test::StartHarness;

/** A harness playing its loop with the tuner and Bloom at work, the start landed. */
void startPlaying (StartHarness& h, int blockSize, bool withStartThread = true)
{
    h.record = false;
    h.controls.output.bloomAmount = 0.6f;
    h.controls.tuner.tune = 0.5f;
    h.controls.tuner.keyMask = 0xad5; // C major
    h.prepare (blockSize, withStartThread);
    h.play();
    h.block (blockSize);
    h.complete();
    h.blocks (16384 / blockSize, blockSize);
}

/** Stops for a few blocks and switches PLAY on again: the next block starts the loop. */
void stopAndPlay (StartHarness& h, int blockSize)
{
    h.controls.mode.previewPlaying = false;
    h.blocks (2048 / blockSize, blockSize);
    h.play();
}

void BM_StartPriming (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    constexpr int blockSize = 512;
    StartHarness h (rate, blockSize);
    startPlaying (h, blockSize);

    const auto latency = h.path->getLatency();
    dravo::PlaybackEngine reference;
    reference.prepare (rate);
    std::vector<float> left ((size_t) latency), right ((size_t) latency);
    const auto settings = dravo::MainPath::engineSettings (h.controls, *h.arranged, h.host.tempo);

    double priming = 0.0, engine = 0.0;
    int runs = 0;

    for (auto _ : state)
    {
        stopAndPlay (h, blockSize);
        h.block (blockSize);  // asks for the priming

        const auto t0 = threadSeconds();
        h.complete();
        const auto t1 = threadSeconds();
        reference.reset();
        reference.render (h.arranged.get(), left.data(), right.data(), latency, 16.0, h.host.tempo, true, settings);
        const auto t2 = threadSeconds();
        benchmark::DoNotOptimize (left.data());

        h.blocks (4, blockSize);  // lands
        priming += t1 - t0;
        engine += t2 - t1;
        ++runs;
    }

    state.counters["samples"] = latency;
    state.counters["priming_ms"] = 1000.0 * priming / runs;
    state.counters["engine_ms"] = 1000.0 * engine / runs;
    state.counters["ratio"] = priming / engine;
}

enum BlockKind { steady, handsOver, primesInBlock };

void BM_StartBlock (benchmark::State& state)
{
    const auto kind = (BlockKind) state.range (0);
    constexpr int blockSize = 64;
    StartHarness h (48000.0, blockSize, kind != primesInBlock);
    startPlaying (h, blockSize, kind != primesInBlock);

    double total = 0.0, worst = 0.0;
    int runs = 0;

    for (auto _ : state)
    {
        if (kind != steady)
            stopAndPlay (h, blockSize);

        const auto t0 = threadSeconds();
        h.block (blockSize);
        const auto seconds = threadSeconds() - t0;
        state.SetIterationTime (seconds);

        if (kind == handsOver)
            h.complete();
        h.blocks (kind == steady ? 6 : 64, blockSize);  // lands; the timed blocks fall all over the frames
        total += seconds;
        worst = std::max (worst, seconds);
        ++runs;
    }

    state.counters["mean_us"] = 1.0e6 * total / runs;
    state.counters["worst_us"] = 1.0e6 * worst;
}
} // namespace

BENCHMARK (BM_StartPriming)->Arg (48000)->Arg (192000)->Unit (benchmark::kMillisecond)->Iterations (40);
BENCHMARK (BM_StartBlock)->Arg (steady)->Arg (handsOver)->Arg (primesInBlock)->UseManualTime()
    ->Unit (benchmark::kMicrosecond)->Iterations (400);
