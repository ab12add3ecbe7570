// The keys mode, at 48 kHz on a generated drum loop (four bars at 120 BPM, 8 s):
// - rerender: the keys renderer re-rendering every slice of the loop cut into 16, at stretch 2
//   with the tuner on (Filter, tune 1), one slice per step as its thread does, every slice held
//   so that none waits for the settings to rest. Reference, in the same process: the same loop
//   rendered once, whole, through a bare playback engine and tuner at the same settings (the
//   same 16 s of output, without the slices' tuner delays and their stutter alignment). Reports
//   thread CPU time of each and the ratio.
// - sustaining: key player A with eight held keys sustaining through their freeze voices, in
//   64-sample host blocks. Reference: the same player with eight keys playing their slices plainly
//   (no release time, long slices). Reports the worst and 99.9th percentile block in thread CPU
//   time and the time per second of output, with their ratios.

#include "playback/KeysFixtures.h"
#include "BenchmarkSignals.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 64;

using dravo::bench::Timing;

dravo::KeysRenderer::Settings rerenderSettings()
{
    auto settings = dravo::test::plainSettings (dravo::test::withEqualSlices (dravo::bench::makeDrumPatternLoop (rate), 16));
    settings.playback.stretch = 2.0;
    settings.tuner.mode = dravo::Tuner::filter;
    settings.tuner.tune = 1.0f;
    settings.tuner.keyMask = 0xad5;   // C major
    return settings;
}

/** Thread CPU seconds of the whole loop played once through an engine and tuner of its own. */
double bareRender (const dravo::KeysRenderer::Settings& settings)
{
    dravo::PlaybackEngine engine;
    dravo::Tuner tuner;
    engine.prepare (rate);
    tuner.prepare (rate);

    const auto& loop = *settings.loop;
    tuner.setSettings (settings.tuner);
    tuner.setLoopHits (loop.analysis.hits.data(), (int) loop.analysis.hits.size(), loop.getNumSamples());

    const auto total = (int) std::ceil (loop.getNumSamples() * settings.playback.stretch);
    const auto bps = settings.tempo / (rate * 60.0);
    std::vector<float> left (512), right (512);
    std::vector<double> positions (512);

    const auto start = dravo::bench::threadSeconds();
    for (int o = 0; o < total; o += 512)
    {
        const auto n = std::min (512, total - o);
        engine.render (&loop, left.data(), right.data(), n, o * bps, settings.tempo, true, settings.playback, positions.data());
        tuner.process (left.data(), right.data(), positions.data(), n);
        benchmark::DoNotOptimize (left.data());
    }
    return dravo::bench::threadSeconds() - start;
}

void keysRerender (benchmark::State& state)
{
    auto settings = rerenderSettings();
    dravo::KeysRenderer renderer ([&] { return settings; });
    renderer.setSampleRateWithoutThread (rate);
    renderer.setWantedSlices (0xffff);

    while (renderer.renderNext()) {}   // the first render, untimed

    for (auto _ : state)
    {
        const auto reference = bareRender (settings);

        settings.playback.stretch = settings.playback.stretch == 2.0 ? 2.0 + 1.0e-6 : 2.0;
        const auto start = dravo::bench::threadSeconds();
        int slices = 0;
        while (renderer.renderNext())
            ++slices;
        const auto seconds = dravo::bench::threadSeconds() - start;

        state.counters["slices"] = slices;
        state.counters["rerender_cpu_ms"] = 1000.0 * seconds;
        state.counters["ref_cpu_ms"] = 1000.0 * reference;
        state.counters["ratio"] = seconds / reference;
    }
}

/** Eight keys held on eight slices of the loop, each `length` samples from a different place. */
Timing timeEightKeys (const dravo::Loop& loop, int length, float release)
{
    std::vector<dravo::KeySlice::Ptr> slices;
    for (int i = 0; i < 8; ++i)
    {
        const auto from = i * (int) (0.9 * rate);
        slices.push_back (dravo::test::makeKeySlice (length, [&] (int ch, int k)
                                                     { return loop.audio.getSample (ch, (from + k) % loop.getNumSamples()); }));
    }

    const auto set = dravo::test::makeRender (slices);
    dravo::KeyPlayer player;
    player.prepare (rate);
    for (int i = 0; i < 8; ++i)
        player.noteOn (60 + i, i, 0.5f);

    std::vector<float> left (blockSize), right (blockSize);
    return dravo::bench::timeRun (1.0, 8.0, rate, blockSize, [&]
    {
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        player.render (set.get(), left.data(), right.data(), blockSize, 0.0f, release);
        benchmark::DoNotOptimize (left.data());
    });
}

void keysSustaining (benchmark::State& state)
{
    const auto loop = dravo::bench::makeDrumPatternLoop (rate);

    for (auto _ : state)
    {
        // Plain: slices longer than the run, no release time. Sustaining: 0.5 s slices, held
        // with a release time, each past its end within the untimed first second.
        const auto reference = timeEightKeys (*loop, (int) (10.0 * rate), 0.0f);
        const auto t = timeEightKeys (*loop, (int) (0.5 * rate), 0.5f);

        dravo::bench::setCountersAgainst (state, t, reference);
    }
}
} // namespace

BENCHMARK (keysRerender)->Iterations (3)->Unit (benchmark::kMillisecond);
BENCHMARK (keysSustaining)->Iterations (1)->Unit (benchmark::kMillisecond);
