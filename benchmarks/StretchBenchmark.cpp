// Cost of the spectral stretch engine in the playback engine's use: stereo, 48 kHz, blocks of
// 512 output samples, on a generated drum loop and a chord. Each run reports the average cost
// per second of output audio and the worst single block (and the 99.9th percentile, which is
// less exposed to the scheduler). Rubber Band's real-time R2 ("faster") and R3 ("finer")
// engines run on the same input and block size as a reference when the library is available.

#include "dsp/spectral/SpectralStretch.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "BenchmarkReferences.h"
#include "BenchmarkSignals.h"

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double warmUpSeconds = 2.0;
constexpr double timedSeconds = 10.0;

struct Loop
{
    std::vector<float> left, right;
};

/** Four bars at 120 BPM. */
Loop makeDrumLoop()
{
    const auto length = (size_t) (8.0 * sampleRate);
    Loop loop { std::vector<float> (length, 0.0f), std::vector<float> (length, 0.0f) };
    dravo::bench::addDrumPattern (loop.left.data(), loop.right.data(), (int) length, sampleRate);
    return loop;
}

/** A sustained Cmaj9 voicing with harmonics. */
Loop makeChord()
{
    const auto length = (size_t) (8.0 * sampleRate);
    Loop loop { std::vector<float> (length, 0.0f), std::vector<float> (length, 0.0f) };
    dravo::bench::addChord (loop.left.data(), loop.right.data(), (int) length, sampleRate);
    return loop;
}

const Loop& loopFor (int signal)
{
    static const Loop drums = makeDrumLoop();
    static const Loop chord = makeChord();
    return signal == 0 ? drums : chord;
}

struct Setting
{
    double factor;      // output duration / input duration
    double semitones;
};

const Setting settings[] = { { 1.0, 0.0 }, { 1.5, 0.0 }, { 0.75, 0.0 }, { 1.0, 7.0 }, { 1.0, -7.0 } };

/** Feeds the loop cyclically; gives pointers to the next count samples of each channel. */
class LoopReader
{
public:
    explicit LoopReader (const Loop& l) : loop (l), left ((size_t) (8 * blockSize)), right ((size_t) (8 * blockSize)) {}

    const float* const* read (size_t count)
    {
        count = std::min (count, left.size());
        const size_t length = loop.left.size();

        for (size_t i = 0; i < count; ++i)
        {
            left[i] = loop.left[(position + i) % length];
            right[i] = loop.right[(position + i) % length];
        }

        position += count;
        pointers[0] = left.data();
        pointers[1] = right.data();
        return pointers;
    }

    void skip (size_t count)    { position += count; }
    size_t capacity() const     { return left.size(); }

private:
    const Loop& loop;
    std::vector<float> left, right;
    const float* pointers[2] {};
    size_t position = 0;
};

/** Times every block of a run: average thread CPU time per second of output audio, the worst
    block and the 99.9th percentile block in thread CPU time, and the worst block in wall-clock
    time.
*/
template <typename RenderBlock>
void runTimed (benchmark::State& state, RenderBlock&& renderBlock)
{
    dravo::bench::runTimedBlocks (state, (int) (warmUpSeconds * sampleRate / blockSize),
                                  (int) (timedSeconds * sampleRate / blockSize), blockSize / sampleRate, renderBlock);
}

void dravoStretch (benchmark::State& state)
{
    const auto& setting = settings[state.range (0)];
    LoopReader reader (loopFor ((int) state.range (1)));
    dravo::SpectralStretch stretch;
    stretch.prepare (sampleRate);
    stretch.setFrequencyMultiplier ((float) std::pow (2.0, setting.semitones / 12.0), (float) (8000.0 / sampleRate));

    {
        const auto count = (size_t) stretch.inputDelay() + (size_t) std::ceil (stretch.outputDelay() / setting.factor);
        std::vector<float> left (count), right (count);
        LoopReader start (loopFor ((int) state.range (1)));

        for (size_t done = 0; done < count;)
        {
            const size_t n = std::min (start.capacity(), count - done);
            const auto* p = start.read (n);
            std::copy (p[0], p[0] + n, left.begin() + (long) done);
            std::copy (p[1], p[1] + n, right.begin() + (long) done);
            done += n;
        }

        const float* inputs[2] = { left.data(), right.data() };
        stretch.outputSeek (inputs, (int) count);
        reader.skip (count); // the stream continues after what the seek consumed
    }

    std::vector<float> left (blockSize), right (blockSize);
    float* outputs[2] = { left.data(), right.data() };
    double inputPosition = 0.0;
    long long consumed = 0;

    runTimed (state, [&]
    {
        inputPosition += blockSize / setting.factor;
        const auto target = (long long) std::llround (inputPosition);
        const auto inputCount = (int) (target - consumed);
        consumed = target;
        stretch.process (reader.read ((size_t) inputCount), inputCount, outputs, blockSize);
        benchmark::DoNotOptimize (left.data());
    });
}

#if DRAVO_BENCHMARK_RUBBERBAND
template <int engine>
void rubberBand (benchmark::State& state)
{
    using RB = RubberBand::RubberBandStretcher;
    const auto& setting = settings[state.range (0)];
    LoopReader reader (loopFor ((int) state.range (1)));
    const auto options = (engine == 3 ? RB::OptionEngineFiner : RB::OptionEngineFaster)
                       | (setting.semitones != 0.0 ? RB::OptionFormantPreserved : RB::OptionFormantShifted);
    const auto stretcher = dravo::bench::realTimeRubberBand (sampleRate, options, setting.factor, setting.semitones,
                                                             4 * blockSize);

    std::vector<float> left (blockSize), right (blockSize);
    float* outputs[2] = { left.data(), right.data() };

    runTimed (state, [&]
    {
        while (stretcher->available() < blockSize)
        {
            const auto needed = std::clamp<size_t> (stretcher->getSamplesRequired(), 1, (size_t) (4 * blockSize));
            stretcher->process (reader.read (needed), needed, false);
        }

        stretcher->retrieve (outputs, blockSize);
        benchmark::DoNotOptimize (left.data());
    });
}
#endif

void arguments (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "setting", "signal" });

    for (int signal = 0; signal < 2; ++signal)
        for (int setting = 0; setting < (int) std::size (settings); ++setting)
            b->Args ({ setting, signal });

    b->Iterations (2)->Unit (benchmark::kMillisecond);
}
} // namespace

// setting: 0 = 1.0, 1 = stretch 1.5, 2 = stretch 0.75, 3 = +7 semitones, 4 = -7 semitones.
// signal: 0 = drum loop, 1 = chord.
BENCHMARK (dravoStretch)->Apply (arguments);

#if DRAVO_BENCHMARK_RUBBERBAND
BENCHMARK_TEMPLATE (rubberBand, 2)->Name ("rubberBandR2")->Apply (arguments);
BENCHMARK_TEMPLATE (rubberBand, 3)->Name ("rubberBandR3")->Apply (arguments);
#endif
