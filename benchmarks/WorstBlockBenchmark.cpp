// Worst host blocks, at 48 kHz (thread CPU time of each block):
// - everyStageBlocks: the whole callback with every stage on (EveryStage.h, eight sustaining
//   keys among it) in 64- and 512-sample blocks, against a fixed workload as long as a typical
//   block, timed between its blocks, so that what the machine adds to a block (other processes,
//   interrupts, a virtual machine's stolen time) shows in the reference just as often. Reports
//   the median and worst block of each and worst / median, the worst block's share of the
//   block's own duration, and the 99.9th percentile besides. Also with Bloom off: its
//   frame falls due in one block by design (at a hop's last sample, its output needed from the
//   next one on), so without it the rest of the chain's spread shows.
// - frozenRestart: the playback engine frozen (stretch at infinity) on a drum loop in 64-sample
//   blocks, restarted at a new position again and again: the restart block against the median of
//   the 200 blocks after it, and the worst of those neighbours against the same median (work put
//   off by the restart must not make a new peak). Besides, the same restart unfrozen (stretch
//   1x): a restart that must seek the stretch, the reference a frozen one is held against.

#include "dsp/spectral/RealFft.h"
#include "playback/PlaybackEngine.h"
#include "BenchmarkSignals.h"
#include "EveryStage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int restartBlockSize = 64;

double median (std::vector<double> v)
{
    if (v.empty())
        return 0.0;

    std::nth_element (v.begin(), v.begin() + (std::ptrdiff_t) (v.size() / 2), v.end());
    return v[v.size() / 2];
}

double percentile999 (std::vector<double> v)
{
    if (v.empty())
        return 0.0;

    std::sort (v.begin(), v.end());
    return v[(size_t) (0.999 * (double) (v.size() - 1))];
}

/** The same work in every block: 4096-point transforms there and back. calibrate() sets how
    many, so that the reference lasts about as long as a typical block: a machine hiccup then
    has as much time to land in the reference as in the block. */
struct FixedWorkload
{
    FixedWorkload() : data (4098, 0.0f)
    {
        fft.setSize (12);
        for (size_t i = 0; i < 4096; ++i)
            data[i] = (float) ((i * 7919) % 1000) * 1.0e-3f - 0.5f;
    }

    void run()
    {
        for (int r = 0; r < rounds; ++r)
        {
            fft.forward (data.data());
            fft.inverse (data.data());
        }
        benchmark::DoNotOptimize (data.data());
    }

    void calibrate (double seconds)
    {
        rounds = 16;
        std::vector<double> times;

        for (int i = 0; i < 64; ++i)
        {
            const auto start = dravo::bench::threadSeconds();
            run();
            times.push_back (dravo::bench::threadSeconds() - start);
        }

        rounds = std::max (1, (int) std::lround (16.0 * seconds / median (times)));
    }

    int rounds = 2;
    dravo::RealFft fft;
    std::vector<float> data;
};

void everyStageBlocks (benchmark::State& state)
{
    const auto off = (dravo::bench::Stage) state.range (0);
    const auto blockSize = (int) state.range (1);
    dravo::bench::EveryStage everyStage (rate, blockSize, off);
    state.SetLabel (off == dravo::bench::Stage::none ? "every stage" : std::string ("every stage but ") + dravo::bench::stageName (off));

    if (! everyStage.isReady())
    {
        state.SkipWithError ("the keys never rendered or nothing sounds");
        return;
    }

    // The reference is made as long as a typical block of the first few hundred.
    std::vector<double> warmUp;

    for (int b = 0; b < 256; ++b)
    {
        const auto start = dravo::bench::threadSeconds();
        everyStage.processBlock();
        warmUp.push_back (dravo::bench::threadSeconds() - start);
    }

    FixedWorkload fixed;
    fixed.calibrate (median (warmUp));
    const int timedBlocks = (int) (juce::SystemStats::getEnvironmentVariable ("DRAVO_BENCH_SECONDS", "10").getDoubleValue() * rate) / blockSize;
    std::vector<double> blocks, reference;
    blocks.reserve ((size_t) timedBlocks);
    reference.reserve ((size_t) timedBlocks);

    for (auto _ : state)
    {
        for (int b = 0; b < timedBlocks; ++b)
        {
            auto start = dravo::bench::threadSeconds();
            everyStage.processBlock();
            blocks.push_back (dravo::bench::threadSeconds() - start);
            benchmark::DoNotOptimize (everyStage.output (0));

            start = dravo::bench::threadSeconds();
            fixed.run();
            reference.push_back (dravo::bench::threadSeconds() - start);
        }
    }

    if (! everyStage.getProcessor().isSounding())
        state.SkipWithError ("the processor fell silent");

    const auto worst = *std::max_element (blocks.begin(), blocks.end());
    const auto typical = median (blocks);
    const auto fixedWorst = *std::max_element (reference.begin(), reference.end());
    const auto fixedTypical = median (reference);

    state.counters["median_cpu_us"] = 1.0e6 * typical;
    state.counters["worst_cpu_us"] = 1.0e6 * worst;
    state.counters["p999_cpu_us"] = 1.0e6 * percentile999 (blocks);
    state.counters["worst_over_median"] = worst / typical;
    state.counters["worst_of_block"] = worst * rate / blockSize;
    state.counters["fixed_median_cpu_us"] = 1.0e6 * fixedTypical;
    state.counters["fixed_worst_cpu_us"] = 1.0e6 * fixedWorst;
    state.counters["fixed_worst_over_median"] = fixedWorst / fixedTypical;
    state.counters["cpu_ms_per_s"] = 1.0e3 * std::accumulate (blocks.begin(), blocks.end(), 0.0)
                                     / ((double) blocks.size() * blockSize / rate);
}

void frozenRestart (benchmark::State& state)
{
    constexpr int restarts = 40, neighbours = 200;
    constexpr double bpm = 120.0;
    const auto loop = dravo::bench::makeDrumPatternLoop (rate);

    dravo::PlaybackEngine engine;
    engine.prepare (rate);
    dravo::PlaybackEngine::Settings settings;
    settings.stretch = std::numeric_limits<double>::infinity();
    std::vector<float> left (restartBlockSize), right (restartBlockSize);
    double beat = 0.0;

    const auto block = [&]
    {
        const auto start = dravo::bench::threadSeconds();
        engine.render (loop.get(), left.data(), right.data(), restartBlockSize, beat, bpm, true, settings);
        beat += restartBlockSize * bpm / (60.0 * rate);
        benchmark::DoNotOptimize (left.data());
        return dravo::bench::threadSeconds() - start;
    };

    std::vector<double> restartRatios, neighbourRatios, restartTimes, plainTimes;

    for (auto _ : state)
    {
        for (int r = 0; r < restarts; ++r)
        {
            engine.reset();
            beat += 1.37;
            const auto restart = block();
            std::vector<double> after;
            for (int b = 0; b < neighbours; ++b)
                after.push_back (block());

            const auto typical = median (after);
            restartTimes.push_back (restart);
            restartRatios.push_back (restart / typical);
            neighbourRatios.push_back (*std::max_element (after.begin(), after.end()) / typical);

            settings.stretch = 1.0;
            engine.reset();
            plainTimes.push_back (block());
            settings.stretch = std::numeric_limits<double>::infinity();
        }
    }

    state.counters["restart_median_cpu_us"] = 1.0e6 * median (restartTimes);
    state.counters["plain_restart_median_cpu_us"] = 1.0e6 * median (plainTimes);
    state.counters["restart_over_plain_restart"] = median (restartTimes) / median (plainTimes);
    state.counters["restart_over_neighbours"] = median (restartRatios);
    state.counters["restart_over_neighbours_worst"] = *std::max_element (restartRatios.begin(), restartRatios.end());
    state.counters["worst_neighbour_over_median"] = median (neighbourRatios);
}
} // namespace

BENCHMARK (everyStageBlocks)
    ->ArgNames ({ "off", "block" })
    ->ArgsProduct ({ { (int) dravo::bench::Stage::none, (int) dravo::bench::Stage::bloom }, { 64, 512 } })
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);
BENCHMARK (frozenRestart)->Iterations (1)->Unit (benchmark::kMillisecond);
