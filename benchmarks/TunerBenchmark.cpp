// Cost of the tuner on the live path: stereo, tune 1, key of D major, host blocks of 64
// samples, each mode on a chord loop and a drum loop (with its hits and source positions), at
// 48 and 192 kHz. Each run reports the average thread CPU time per second of audio and the
// worst 64-sample block (a whole frame lands in one block). References timed in the same run
// on the same input and block size: Rubber Band's real-time R3 engine shifting the input up a
// semitone, and the bare dravo::Stft analysing and resynthesising both channels at the
// tuner's N and hop, the floor of any tuner built on a short-time transform.

#include "dsp/spectral/Tuner.h"
#include "BenchmarkReferences.h"
#include "BenchmarkSignals.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

namespace
{
constexpr int blockSize = 64;
constexpr double warmUpSeconds = 1.0;
constexpr double timedSeconds = 6.0;
constexpr double rates[] = { 48000.0, 192000.0 };
constexpr std::uint16_t dMajor = 0xad6; // C# D E F# G A B: the chord's C is off key

/** Four bars at 120 BPM with the start of every sixteenth as a hit. */
struct Material
{
    std::vector<float> left, right;
    std::vector<std::int32_t> hits;
};

const Material& material (int signal, double sampleRate)
{
    static std::map<std::pair<int, double>, Material> cache;
    auto& m = cache[{ signal, sampleRate }];

    if (m.left.empty())
    {
        const auto length = (int) (8.0 * sampleRate);
        m.left.assign ((size_t) length, 0.0f);
        m.right.assign ((size_t) length, 0.0f);

        if (signal == 0)
        {
            dravo::bench::addChord (m.left.data(), m.right.data(), length, sampleRate);
        }
        else
        {
            dravo::bench::addDrumPattern (m.left.data(), m.right.data(), length, sampleRate);
            for (int step = 0; step < 64; ++step)
                m.hits.push_back ((std::int32_t) (step * (int) (0.125 * sampleRate)));
        }
    }

    return m;
}

/** Hands out the loop block by block, cyclically, with each sample's source position. */
class Feeder
{
public:
    explicit Feeder (const Material& m) : material (m) {}

    void next()
    {
        const auto length = material.left.size();

        for (size_t i = 0; i < (size_t) blockSize; ++i)
        {
            const auto j = (position + i) % length;
            left[i] = material.left[j];
            right[i] = material.right[j];
            positions[i] = (double) j;
        }

        position += blockSize;
    }

    const Material& material;
    size_t position = 0;
    float left[blockSize] {}, right[blockSize] {};
    double positions[blockSize] {};
    const float* inputs[2] = { left, right };
};

using dravo::bench::Timing;

template <typename RenderBlock>
Timing timeBlocks (double sampleRate, RenderBlock&& renderBlock)
{
    return dravo::bench::timeRun (warmUpSeconds, timedSeconds, sampleRate, blockSize, renderBlock);
}

Timing timeTuner (int mode, int signal, double sampleRate)
{
    const auto& m = material (signal, sampleRate);
    Feeder feed (m);
    dravo::Tuner tuner;
    tuner.prepare (sampleRate);
    tuner.setLoopHits (m.hits.data(), (int) m.hits.size(), (int) m.left.size());

    dravo::Tuner::Settings settings;
    settings.mode = mode;
    settings.tune = 1.0f;
    settings.glide = 100.0f;
    settings.keyMask = dMajor;

    return timeBlocks (sampleRate, [&]
    {
        feed.next();
        tuner.setSettings (settings);
        tuner.process (feed.left, feed.right, feed.positions, blockSize);
        benchmark::DoNotOptimize (feed.left);
    });
}

/** Analysis and resynthesis alone: both channels through a frame every hop, unchanged. */
Timing timeStft (int signal, double sampleRate, int fftSize, int hop)
{
    Feeder feed (material (signal, sampleRate));
    dravo::bench::BareStft stft (fftSize, hop);
    float outLeft[blockSize] {}, outRight[blockSize] {};

    return timeBlocks (sampleRate, [&]
    {
        feed.next();
        stft.process (feed.left, feed.right, outLeft, outRight, blockSize);
        benchmark::DoNotOptimize (outLeft);
        benchmark::DoNotOptimize (outRight);
    });
}

#if DRAVO_BENCHMARK_RUBBERBAND
Timing timeRubberBand (int signal, double sampleRate)
{
    Feeder feed (material (signal, sampleRate));
    const auto shifter = dravo::bench::realTimeRubberBand (sampleRate, RubberBand::RubberBandStretcher::OptionEngineFiner,
                                                           1.0, 1.0, blockSize);
    float outLeft[blockSize] {}, outRight[blockSize] {};
    float* outputs[2] = { outLeft, outRight };

    return timeBlocks (sampleRate, [&]
    {
        while (shifter->available() < blockSize)
        {
            feed.next();
            shifter->process (feed.inputs, blockSize, false);
        }

        shifter->retrieve (outputs, blockSize);
        benchmark::DoNotOptimize (outLeft);
    });
}
#endif

/** The references of one signal and rate, timed once and shared by the three modes. */
struct References
{
    Timing stft, rubberBand;
};

const References& references (int signal, double sampleRate)
{
    static std::map<std::pair<int, double>, References> cache;
    const auto key = std::pair (signal, sampleRate);

    if (cache.find (key) == cache.end())
    {
        dravo::Tuner sizes;
        sizes.prepare (sampleRate);
        References r;
        r.stft = timeStft (signal, sampleRate, sizes.getLatency(), sizes.getHop());
       #if DRAVO_BENCHMARK_RUBBERBAND
        r.rubberBand = timeRubberBand (signal, sampleRate);
       #endif
        cache[key] = r;
    }

    return cache[key];
}

// mode: 0 Pull, 1 Snap, 2 Filter; signal: 0 chord, 1 drums; rate: index into rates.
void tuner (benchmark::State& state)
{
    const auto mode = (int) state.range (0);
    const auto signal = (int) state.range (1);
    const auto sampleRate = rates[state.range (2)];

    for (auto _ : state)
    {
        const auto& ref = references (signal, sampleRate);
        const auto t = timeTuner (mode, signal, sampleRate);

        state.counters["cpu_ms_per_s"] = t.msPerSecond;
        state.counters["worst_cpu_us"] = t.worstUs;
        state.counters["p999_cpu_us"] = t.p999Us;
        state.counters["stft_ms_per_s"] = ref.stft.msPerSecond;
        state.counters["stft_worst_us"] = ref.stft.worstUs;
        state.counters["ratio_to_stft"] = t.msPerSecond / ref.stft.msPerSecond;
       #if DRAVO_BENCHMARK_RUBBERBAND
        state.counters["rb_ms_per_s"] = ref.rubberBand.msPerSecond;
        state.counters["rb_worst_us"] = ref.rubberBand.worstUs;
        state.counters["ratio_to_rb"] = t.msPerSecond / ref.rubberBand.msPerSecond;
        state.counters["worst_ratio_to_rb"] = t.worstUs / ref.rubberBand.worstUs;
       #endif
    }
}
} // namespace

BENCHMARK (tuner)
    ->ArgNames ({ "mode", "signal", "rate" })
    ->ArgsProduct ({ { 0, 1, 2 }, { 0, 1 }, { 0, 1 } })
    ->Iterations (1)->Unit (benchmark::kMillisecond);
