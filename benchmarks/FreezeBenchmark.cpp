// Worst 64-sample host blocks of the freeze voice's paths, at 48 and 192 kHz, on a generated drum
// loop (four bars at 120 BPM):
// - restart: the first block after a reset while frozen, which captures synchronously and fills
//   the voice's delay ring (a latency's worth of voice samples) before it returns;
// - scan: frozen while the scan moves every 512 samples, so a new capture (asynchronous in blocks
//   this small) is asked for again and again, mostly during the last one's crossfade;
// - slow: the slow mode (stretch 4), the voice re-analysing the moving source every hop;
// - keys: eight freeze voices sustaining at once, captured together so their frames coincide
//   (what eight held keys of a key player cost at worst).
// Reference, in the same process: the engine's stretched path (stretch 1.5) on the same loop in
// the same blocks, steady and, for the restart, its own restart block. Each run reports, in thread
// CPU time, the worst and 99.9th percentile block and (but for the restarts) the time per second
// of output, with their ratios to the reference.

#include "dsp/spectral/FreezeVoice.h"
#include "loop/Loop.h"
#include "playback/PlaybackEngine.h"
#include "BenchmarkSignals.h"

#include <benchmark/benchmark.h>

#include <array>
#include <limits>
#include <vector>

namespace
{
constexpr int blockSize = 64;
constexpr double bpm = 120.0;
constexpr double warmUpSeconds = 1.0;
constexpr double timedSeconds = 8.0;
constexpr int restarts = 40;

using dravo::bench::Timing;

template <typename RenderBlock>
Timing timeBlocks (double rate, RenderBlock&& renderBlock)
{
    return dravo::bench::timeRun (warmUpSeconds, timedSeconds, rate, blockSize, renderBlock);
}

/** An engine playing the loop from beat 0 in host blocks, with settings the caller may change. */
struct Player
{
    Player (const dravo::Loop& l, double r) : loop (l), rate (r), left (blockSize), right (blockSize)
    {
        engine.prepare (rate);
    }

    void block()
    {
        engine.render (&loop, left.data(), right.data(), blockSize, beat, bpm, true, settings);
        beat += blockSize * bpm / (60.0 * rate);
        benchmark::DoNotOptimize (left.data());
    }

    /** The first block after a reset, timed on its own. */
    double restartSeconds()
    {
        engine.reset();
        beat += 1.37;
        const double start = dravo::bench::threadSeconds();
        block();
        return dravo::bench::threadSeconds() - start;
    }

    dravo::PlaybackEngine engine;
    const dravo::Loop& loop;
    double rate, beat = 0.0;
    dravo::PlaybackEngine::Settings settings;
    std::vector<float> left, right;
};

Timing timeStretched (const dravo::Loop& loop, double rate)
{
    Player p (loop, rate);
    p.settings.stretch = 1.5;
    return timeBlocks (rate, [&] { p.block(); });
}

/** Runs measure (loop, rate) and the stretched reference on the same loop, at the benchmark's rate. */
template <typename Measure>
void againstStretched (benchmark::State& state, Measure&& measure)
{
    const double rate = state.range (0) == 0 ? 48000.0 : 192000.0;
    const auto loop = dravo::bench::makeDrumPatternLoop (rate);

    for (auto _ : state)
    {
        const auto reference = timeStretched (*loop, rate);
        const Timing t = measure (*loop, rate);
        dravo::bench::setCountersAgainst (state, t, reference);   // the restarts have no steady cost
    }
}

void freezeRestart (benchmark::State& state)
{
    againstStretched (state, [&] (const dravo::Loop& loop, double rate)
    {
        // The restart blocks, frozen and stretched, taken in turns.
        Player frozen (loop, rate), stretched (loop, rate);
        frozen.settings.stretch = std::numeric_limits<double>::infinity();
        stretched.settings.stretch = 1.5;
        double worst = 0.0, total = 0.0, referenceWorst = 0.0, referenceTotal = 0.0;

        for (int i = 0; i < restarts; ++i)
        {
            const double a = frozen.restartSeconds();
            const double b = stretched.restartSeconds();
            worst = std::max (worst, a);
            total += a;
            referenceWorst = std::max (referenceWorst, b);
            referenceTotal += b;
        }

        state.counters["ref_restart_worst_cpu_us"] = 1.0e6 * referenceWorst;
        state.counters["ref_restart_mean_cpu_us"] = 1.0e6 * referenceTotal / restarts;
        state.counters["restart_mean_cpu_us"] = 1.0e6 * total / restarts;
        state.counters["restart_worst_ratio"] = worst / referenceWorst;

        Timing t;
        t.worstUs = t.p999Us = 1.0e6 * worst;
        return t;
    });
}

void freezeScan (benchmark::State& state)
{
    againstStretched (state, [] (const dravo::Loop& loop, double rate)
    {
        Player p (loop, rate);
        p.settings.stretch = std::numeric_limits<double>::infinity();
        int count = 0;

        return timeBlocks (rate, [&]
        {
            if (++count % (512 / blockSize) == 0)
                p.settings.scan += 0.37;

            p.block();
        });
    });
}

void slowMode (benchmark::State& state)
{
    againstStretched (state, [] (const dravo::Loop& loop, double rate)
    {
        Player p (loop, rate);
        p.settings.stretch = 4.0;
        return timeBlocks (rate, [&] { p.block(); });
    });
}

void sustainingKeys (benchmark::State& state)
{
    againstStretched (state, [] (const dravo::Loop& loop, double rate)
    {
        std::array<dravo::FreezeVoice, 8> voices;

        for (size_t v = 0; v < voices.size(); ++v)
        {
            voices[v].prepare (rate);
            voices[v].capture (&loop.audio, (double) v * 0.11 * rate, 0.0f, (int) (0.03 * rate), false);
        }

        std::vector<float> left (blockSize), right (blockSize), sumLeft (blockSize), sumRight (blockSize);

        return timeBlocks (rate, [&]
        {
            std::fill (sumLeft.begin(), sumLeft.end(), 0.0f);
            std::fill (sumRight.begin(), sumRight.end(), 0.0f);

            for (auto& voice : voices)
            {
                voice.render (left.data(), right.data(), blockSize);

                for (int i = 0; i < blockSize; ++i)
                {
                    sumLeft[(size_t) i] += left[(size_t) i];
                    sumRight[(size_t) i] += right[(size_t) i];
                }
            }

            benchmark::DoNotOptimize (sumLeft.data());
        });
    });
}
} // namespace

BENCHMARK (freezeRestart)->ArgName ("rate192k")->Arg (0)->Arg (1)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (freezeScan)->ArgName ("rate192k")->Arg (0)->Arg (1)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (slowMode)->ArgName ("rate192k")->Arg (0)->Arg (1)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (sustainingKeys)->ArgName ("rate192k")->Arg (0)->Arg (1)->Iterations (1)->Unit (benchmark::kMillisecond);
