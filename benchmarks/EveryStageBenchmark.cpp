// The whole processor with every stage on (benchmarks/EveryStage.h), timed in thread CPU time
// per second of audio:
// - second: one second of audio per iteration at a rate and host block size, beside the same
//   processor at its defaults playing the same loop (alternating, one second each), with the
//   ratio of the two.
// - one off: at 48 kHz in 512-sample blocks, every stage on against the same with one stage left
//   out (alternating, one second each); the difference is what that stage costs.
// Medians over the iterations, which stand up better than means on a shared machine.

#include "BenchmarkSignals.h"
#include "EveryStage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace
{
using dravo::bench::EveryStage;
using dravo::bench::Stage;

double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;

    std::sort (values.begin(), values.end());
    const auto n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

/** Thread CPU seconds of one second of audio, in the rig's blocks. */
double timeSecond (EveryStage& rig)
{
    const auto blocks = rig.blocksPerSecond();
    const auto start = dravo::bench::threadSeconds();

    for (int b = 0; b < blocks; ++b)
    {
        rig.processBlock();
        benchmark::DoNotOptimize (rig.output (0));
    }

    return dravo::bench::threadSeconds() - start;
}

/** The processor at its defaults, the scenario's loop playing by PLAY. */
struct DefaultsRig
{
    DefaultsRig (double rate, int blockSize) : buffer (2, blockSize), sampleRate (rate)
    {
        processor.prepareToPlay (rate, blockSize);
        processor.installLoop (dravo::test::ReferenceScenario::makeLoop (rate), true);
        processor.waitForJobs (60000);
        processor.setPreviewPlaying (true);

        for (int b = 0; b < blocksPerSecond(); ++b)
            processBlock();
    }

    int blocksPerSecond() const { return (int) std::ceil (sampleRate / buffer.getNumSamples()); }

    void processBlock()
    {
        juce::MidiBuffer midi;
        buffer.clear();
        processor.processBlock (buffer, midi);
    }

    double timeSecond()
    {
        const auto start = dravo::bench::threadSeconds();
        for (int b = 0; b < blocksPerSecond(); ++b)
        {
            processBlock();
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
        return dravo::bench::threadSeconds() - start;
    }

    DravoProcessor processor { true };
    juce::AudioBuffer<float> buffer;
    double sampleRate;
};

/** range(0): the rate in Hz; range(1): the host block size. */
void BM_EveryStageSecond (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    const auto blockSize = (int) state.range (1);
    EveryStage rig (rate, blockSize);
    DefaultsRig defaults (rate, blockSize);

    if (! rig.isReady())
    {
        state.SkipWithError ("the keys were not rendered, or the loop does not play");
        return;
    }

    std::vector<double> every, reference;

    for (auto _ : state)
    {
        const auto seconds = timeSecond (rig);
        state.SetIterationTime (seconds);
        every.push_back (seconds);
        reference.push_back (defaults.timeSecond());
    }

    const auto e = median (every), r = median (reference);
    state.counters["cpu_ms_per_s"] = 1000.0 * e;
    state.counters["defaults_cpu_ms_per_s"] = 1000.0 * r;
    state.counters["ratio_to_defaults"] = e / r;
    state.counters["times_real_time"] = 1.0 / e;
}

/** range(0): the stage left out (dravo::bench::Stage); 48 kHz, 512-sample blocks. */
void BM_EveryStageOneOff (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    const auto off = (Stage) state.range (0);
    EveryStage all (rate, blockSize), without (rate, blockSize, off);

    if (! all.isReady() || ! without.isReady())
    {
        state.SkipWithError ("the keys were not rendered, or the loop does not play");
        return;
    }

    state.SetLabel (dravo::bench::stageName (off));
    std::vector<double> allOn, stageOff;

    for (auto _ : state)
    {
        const auto seconds = timeSecond (all);
        state.SetIterationTime (seconds);
        allOn.push_back (seconds);
        stageOff.push_back (timeSecond (without));
    }

    const auto a = median (allOn), w = median (stageOff);
    state.counters["all_cpu_ms_per_s"] = 1000.0 * a;
    state.counters["without_cpu_ms_per_s"] = 1000.0 * w;
    state.counters["stage_cpu_ms_per_s"] = 1000.0 * (a - w);
    state.counters["stage_share"] = (a - w) / a;
}

void oneOffArguments (benchmark::internal::Benchmark* b)
{
    for (int s = 1; s < (int) Stage::count; ++s)
        b->Arg (s);
}
} // namespace

BENCHMARK (BM_EveryStageSecond)->ArgNames ({ "rate", "block" })
    ->Args ({ 48000, 64 })->Args ({ 48000, 512 })->Args ({ 44100, 64 })->Args ({ 44100, 512 })
    ->UseManualTime()->Iterations (15)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EveryStageOneOff)->ArgName ("off")->Apply (oneOffArguments)
    ->UseManualTime()->Iterations (9)->Unit (benchmark::kMillisecond);
