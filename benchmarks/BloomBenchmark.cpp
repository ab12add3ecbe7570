// The per-frame burst of Bloom: both channels run their frame on the same sample, once per
// hop, so one 64-sample host block in every sixteen carries the whole cost. Each run times
// every 64-sample block and reports the worst and the 99.9th percentile block (thread CPU
// time) and the average cost per second of audio, at 48 and 192 kHz, on noise and on a dense
// mix, with the settings the processor passes at the parameters' defaults (Bloom amount 1).
//
// References in the same process, on the same input and blocks: the bare short-time Fourier
// analysis and resynthesis (dravo::Stft) at Bloom's frame length and hop, and Rubber Band's
// real-time R3 engine shifting the pitch by 7 semitones. Last, the whole callback in 64-sample
// blocks with the tuner and Bloom on, against the same callback with both off.

#include "core/DravoProcessor.h"
#include "base/MathConstants.h"
#include "dsp/spectral/BloomEngine.h"
#include "support/TestLoop.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "BenchmarkReferences.h"
#include "BenchmarkSignals.h"

namespace
{
constexpr int blockSize = 64;
constexpr double warmUpSeconds = 1.0;
constexpr double timedSeconds = 8.0;

struct Input
{
    std::vector<float> left, right;
    double rate;
};

/** Four seconds of white noise, or of drums, a sustained chord with harmonics and a bass line. */
Input makeInput (int signal, double rate)
{
    const auto length = (size_t) (4.0 * rate);
    Input in { std::vector<float> (length, 0.0f), std::vector<float> (length, 0.0f), rate };
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> noise (-0.3f, 0.3f);

    if (signal == 0)
    {
        for (size_t i = 0; i < length; ++i)
        {
            in.left[i] = noise (rng);
            in.right[i] = noise (rng);
        }
        return in;
    }

    dravo::bench::addDrumPattern (in.left.data(), in.right.data(), (int) length, rate);
    const double chord[] = { 146.83, 174.61, 220.0, 261.63, 329.63 };
    const double bass[] = { 55.0, 55.0, 65.41, 49.0 };

    for (size_t i = 0; i < length; ++i)
    {
        const double t = (double) i / rate;
        double l = 0.0, r = 0.0;
        for (const auto note : chord)
            for (int h = 1; h <= 6; ++h)
            {
                l += 0.04 / h * std::sin (dravo::twoPi<double> * h * note * t);
                r += 0.04 / h * std::sin (dravo::twoPi<double> * h * note * 1.0005 * t + 0.2 * h);
            }

        const auto b = 0.25 * std::sin (dravo::twoPi<double> * bass[(size_t) (t * 2.0) % 4] * t);
        const auto air = 0.02f * noise (rng);
        in.left[i] += (float) (l + b) + air;
        in.right[i] += (float) (r + b) - air;
    }

    return in;
}

const Input& inputFor (int signal, double rate)
{
    static const Input inputs[2][2] = { { makeInput (0, 48000.0), makeInput (0, 192000.0) },
                                        { makeInput (1, 48000.0), makeInput (1, 192000.0) } };
    return inputs[signal][rate > 60000.0 ? 1 : 0];
}

/** Hands out the input cyclically, one block at a time. */
class BlockReader
{
public:
    explicit BlockReader (const Input& i) : input (i) {}

    void next (float* left, float* right)
    {
        const auto length = input.left.size();
        for (int i = 0; i < blockSize; ++i)
        {
            left[i] = input.left[(position + (size_t) i) % length];
            right[i] = input.right[(position + (size_t) i) % length];
        }
        position += blockSize;
    }

private:
    const Input& input;
    size_t position = 0;
};

double rateOf (const benchmark::State& state) { return state.range (1) == 0 ? 48000.0 : 192000.0; }

/** Times every 64-sample block; worst_of_block is the worst block's share of the block's own
    duration. */
template <typename RenderBlock>
void runTimed (benchmark::State& state, double rate, RenderBlock&& renderBlock)
{
    const double blockSeconds = blockSize / rate;
    const auto times = dravo::bench::runTimedBlocks (state, (int) (warmUpSeconds / blockSeconds),
                                                     (int) (timedSeconds / blockSeconds), blockSeconds, renderBlock);
    state.counters["worst_of_block"] = times.worstCpu() / blockSeconds;
}

dravo::BloomEngine::Settings defaultSettings()
{
    static const auto settings = DravoProcessor (true).readBloomSettings();
    return settings;
}

void bloom (benchmark::State& state)
{
    const auto rate = rateOf (state);
    BlockReader reader (inputFor ((int) state.range (0), rate));
    dravo::BloomEngine engine;
    engine.prepare (rate);
    const auto settings = defaultSettings();
    float left[blockSize], right[blockSize];

    runTimed (state, rate, [&]
    {
        reader.next (left, right);
        engine.setSettings (settings);
        engine.process (left, right, blockSize);
        benchmark::DoNotOptimize (left);
    });
}

/** Analysis and resynthesis only, at Bloom's frame length and hop. */
void bareStft (benchmark::State& state)
{
    const auto rate = rateOf (state);
    BlockReader reader (inputFor ((int) state.range (0), rate));
    dravo::BloomEngine sizes;
    sizes.prepare (rate);
    dravo::bench::BareStft stft (sizes.getLatency(), sizes.getHop());
    float left[blockSize], right[blockSize];

    runTimed (state, rate, [&]
    {
        reader.next (left, right);
        stft.process (left, right, left, right, blockSize);
        benchmark::DoNotOptimize (left);
    });
}

#if DRAVO_BENCHMARK_RUBBERBAND
void rubberBandR3 (benchmark::State& state)
{
    const auto rate = rateOf (state);
    BlockReader reader (inputFor ((int) state.range (0), rate));
    const auto shifter = dravo::bench::realTimeRubberBand (rate, RubberBand::RubberBandStretcher::OptionEngineFiner,
                                                           1.0, 7.0, blockSize);
    float left[blockSize], right[blockSize];
    float* outputs[2] = { left, right };
    const float* inputs[2] = { left, right };

    runTimed (state, rate, [&]
    {
        reader.next (left, right);
        shifter->process (inputs, blockSize, false);
        const auto ready = std::min (shifter->available(), blockSize);
        if (ready > 0)
            shifter->retrieve (outputs, (size_t) ready);
        benchmark::DoNotOptimize (left);
    });
}
#endif

/** The callback in 64-sample blocks playing the dense mix; range(0) = 1 turns the tuner and
    Bloom on (amount 1), 0 leaves them off. */
void callback (benchmark::State& state)
{
    const auto rate = rateOf (state);
    const auto& input = inputFor (1, rate);

    const auto loop = dravo::test::TestLoop (rate).samples ((int) input.left.size())
                          .fill ([&] (int ch, int i) { return (ch == 0 ? input.left : input.right)[(size_t) i]; })
                          .tempo (120.0, 8.0).withFileAudio().build();

    DravoProcessor processor (true);
    processor.prepareToPlay (rate, blockSize);
    processor.installLoop (loop, false);
    if (state.range (0) != 0)
    {
        processor.setParameterById ("bloomAmt", 1.0f);
        processor.setParameterById ("tune", 1.0f);
    }
    processor.setPreviewPlaying (true);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    runTimed (state, rate, [&]
    {
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    });
}

void arguments (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "signal", "rate" });
    for (int signal = 0; signal < 2; ++signal)
        for (int rate = 0; rate < 2; ++rate)
            b->Args ({ signal, rate });
    b->Iterations (1)->Unit (benchmark::kMillisecond);
}
} // namespace

// signal: 0 = noise, 1 = dense mix; rate: 0 = 48 kHz, 1 = 192 kHz.
BENCHMARK (bloom)->Name ("bloomBurst")->Apply (arguments);
BENCHMARK (bareStft)->Name ("bloomStftReference")->Apply (arguments);
#if DRAVO_BENCHMARK_RUBBERBAND
BENCHMARK (rubberBandR3)->Name ("bloomRubberBandR3Reference")->Apply (arguments);
#endif
// stages: 1 = tuner and Bloom on, 0 = off.
BENCHMARK (callback)->Name ("bloomCallback")->ArgNames ({ "stages", "rate" })
    ->Args ({ 0, 0 })->Args ({ 1, 0 })->Args ({ 0, 1 })->Args ({ 1, 1 })->Iterations (1)->Unit (benchmark::kMillisecond);
