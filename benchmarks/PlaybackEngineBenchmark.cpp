// Cost of the playback engine playing a generated drum loop, stereo at 48 kHz, fit on, with the
// host calling it in blocks of 512 or 64 samples: at stretch 1 (the loop's own samples are heard;
// the stretch keeps running underneath so it can take over without a gap) and at stretch 1.5
// (the stretched sound is heard). Each run reports the average thread CPU time per second of
// output, the worst block and the 99.9th percentile block. As a reference, the same process
// times the bare spectral stretch fed the same loop at the same ratio and block size, and each run
// reports the engine's cost as a ratio to it. The punch layer's cost is the engine at stretch 2
// with punch 1 on the loop with a hit on every sixteenth, as a ratio to the same engine with
// punch 0. A last benchmark times single restarts (the first block after a reset, which primes
// the stretch).

#include "loop/Loop.h"
#include "playback/PlaybackEngine.h"
#include "BenchmarkSignals.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <time.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double warmUpSeconds = 2.0;
constexpr double timedSeconds = 10.0;

const dravo::Loop& drumLoop()
{
    static const auto loop = dravo::bench::makeDrumPatternLoop (sampleRate);
    return *loop;
}

using dravo::bench::threadSeconds;
using dravo::bench::Timing;

template <typename RenderBlock>
Timing timeBlocks (int blockSize, RenderBlock&& renderBlock)
{
    return dravo::bench::timeRun (warmUpSeconds, timedSeconds, sampleRate, blockSize, renderBlock);
}

/** The bare stretch fed the loop at 1 / factor input samples per output sample. */
Timing timeStretchReference (double factor, int blockSize)
{
    const auto& loop = drumLoop();
    const int length = loop.getNumSamples();
    dravo::SpectralStretch stretch;
    stretch.prepare (sampleRate);
    stretch.setFormantFactor (1.0f, true);

    std::vector<float> inLeft ((size_t) (4 * blockSize + 8)), inRight (inLeft.size());
    std::vector<float> outLeft ((size_t) blockSize), outRight ((size_t) blockSize);
    const float* inputs[] = { inLeft.data(), inRight.data() };
    float* outputs[] = { outLeft.data(), outRight.data() };
    double inputPosition = 0.0;
    long long consumed = 0;

    return timeBlocks (blockSize, [&]
    {
        inputPosition += blockSize / factor;
        const auto target = (long long) std::llround (inputPosition);
        const auto count = (int) (target - consumed);

        for (int i = 0; i < count; ++i)
        {
            const auto j = (int) ((consumed + i) % length);
            inLeft[(size_t) i] = loop.audio.getSample (0, j);
            inRight[(size_t) i] = loop.audio.getSample (1, j);
        }

        consumed = target;
        stretch.process (inputs, count, outputs, blockSize);
        benchmark::DoNotOptimize (outLeft.data());
    });
}

void setCounters (benchmark::State& state, const Timing& engine, const Timing& reference,
                  const std::string& ratioName = "ratio_to_stretch")
{
    state.counters["cpu_ms_per_s"] = engine.msPerSecond;
    state.counters["worst_cpu_us"] = engine.worstUs;
    state.counters["p999_cpu_us"] = engine.p999Us;
    state.counters["worst_wall_us"] = engine.worstWallUs;
    state.counters["ref_cpu_ms_per_s"] = reference.msPerSecond;
    state.counters["ref_worst_cpu_us"] = reference.worstUs;
    state.counters[ratioName] = engine.msPerSecond / reference.msPerSecond;
}

/** A fresh engine playing the loop at 120 BPM from beat 0 in host blocks of blockSize. */
Timing timeEngine (const dravo::Loop& loop, const dravo::PlaybackEngine::Settings& settings, int blockSize)
{
    dravo::PlaybackEngine engine;
    engine.prepare (sampleRate);
    std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);
    std::vector<double> positions ((size_t) blockSize);
    const double bpm = 120.0, bps = bpm / (sampleRate * 60.0);
    double beat = 0.0;

    return timeBlocks (blockSize, [&]
    {
        engine.render (&loop, left.data(), right.data(), blockSize, beat, bpm, true, settings, positions.data());
        beat += blockSize * bps;
        benchmark::DoNotOptimize (left.data());
    });
}

// stretch: 0 = 1 (direct), 1 = 1.5 (spectral); block: host block size.
void playbackEngine (benchmark::State& state)
{
    const double factor = state.range (0) == 0 ? 1.0 : 1.5;
    const int blockSize = (int) state.range (1);

    for (auto _ : state)
    {
        const auto reference = timeStretchReference (factor, blockSize);

        dravo::PlaybackEngine::Settings settings;
        settings.stretch = factor;
        setCounters (state, timeEngine (drumLoop(), settings, blockSize), reference);
    }
}

/** The drum loop with a hit on every sixteenth: kicks and snares at 24 dB, hats at 16 dB. */
dravo::Loop::Ptr makePunchLoop()
{
    dravo::Loop::Ptr loop (new dravo::Loop (drumLoop()));
    const int sixteenth = (int) (0.125 * sampleRate);

    for (int step = 0; step < loop->getNumSamples() / sixteenth; ++step)
    {
        const bool kickOrSnare = step % 8 == 0 || step % 16 == 10 || step % 8 == 4;
        loop->analysis.hits.push_back (step * sixteenth);
        loop->analysis.hitStrengths.push_back (kickOrSnare ? 24.0f : 16.0f);
    }

    return loop;
}

// The punch layer: the engine at stretch 2 with punch 1 on a loop with a hit on every
// sixteenth, against the same engine with punch 0. block: host block size.
void playbackEnginePunch (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    static const auto loop = makePunchLoop();

    for (auto _ : state)
    {
        dravo::PlaybackEngine::Settings settings;
        settings.stretch = 2.0;
        const auto reference = timeEngine (*loop, settings, blockSize);
        settings.punch = 1.0f;
        const auto punched = timeEngine (*loop, settings, blockSize);

        setCounters (state, punched, reference, "ratio_to_punch0");
    }
}

// The first block after a reset: the stretch is primed with a latency's worth of input.
void playbackEngineRestart (benchmark::State& state)
{
    const double factor = state.range (0) == 0 ? 1.0 : 1.5;
    const auto& loop = drumLoop();
    dravo::PlaybackEngine engine;
    engine.prepare (sampleRate);
    dravo::PlaybackEngine::Settings settings;
    settings.stretch = factor;
    std::vector<float> left (512), right (512);
    double beat = 0.0, worst = 0.0, total = 0.0;
    int count = 0;

    for (auto _ : state)
    {
        engine.reset();
        beat += 1.37;
        const double start = threadSeconds();
        engine.renderBlock (&loop, left.data(), right.data(), 512, beat, 120.0, true, settings);
        const double seconds = threadSeconds() - start;
        worst = std::max (worst, seconds);
        total += seconds;
        ++count;
        benchmark::DoNotOptimize (left.data());
    }

    state.counters["mean_cpu_us"] = 1.0e6 * total / count;
    state.counters["worst_cpu_us"] = 1.0e6 * worst;
}
} // namespace

BENCHMARK (playbackEngine)
    ->ArgNames ({ "stretch", "block" })
    ->Args ({ 0, 512 })->Args ({ 1, 512 })->Args ({ 0, 64 })->Args ({ 1, 64 })
    ->Iterations (1)->Unit (benchmark::kMillisecond);

BENCHMARK (playbackEnginePunch)->ArgName ("block")->Arg (64)->Arg (512)->Iterations (1)->Unit (benchmark::kMillisecond);

BENCHMARK (playbackEngineRestart)->ArgName ("stretch")->Arg (0)->Arg (1)->Iterations (50)->Unit (benchmark::kMillisecond);
