#include "core/DravoProcessor.h"
#include "support/TestLoop.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double benchRate = 48000.0;
constexpr int secondOfAudio = 48000;

dravo::Loop::Ptr benchLoop()
{
    return dravo::test::TestLoop (benchRate).samples (2 * secondOfAudio).sine (0.03, 0.4f).withFileAudio().build();
}

/** One second of audio through the whole callback in host blocks of range(0) samples;
    range(1) = 1 turns every stage on (Bloom, cuts, all six lenses with motion and the field,
    the compare path), 0 leaves everything at its defaults as the reference. */
void BM_CallbackSecond (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    DravoProcessor processor (true);
    processor.prepareToPlay (benchRate, blockSize);
    processor.installLoop (benchLoop(), false);
    processor.setPreviewPlaying (true);

    if (state.range (1) != 0)
    {
        const std::pair<const char*, float> values[] = {
            { "bloomAmt", 0.6f }, { "lowCut", 200.0f }, { "highCut", 8000.0f }, { "mix", 0.8f },
            { "heatAmt", 0.5f }, { "liftAmt", 0.5f }, { "irisAmt", 0.5f }, { "flickerAmt", 0.5f },
            { "trailsAmt", 0.5f }, { "hazeAmt", 0.5f }, { "bloomMoShape", 1.0f }, { "heatMoShape", 3.0f },
            { "fieldRate", 2.0f }, { "fieldSize", 0.6f },
        };
        for (const auto& [id, value] : values)
            processor.setParameterById (id, value);
        processor.setBypassCompare (true);
    }

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (auto _ : state)
        for (int done = 0; done < secondOfAudio; done += blockSize)
        {
            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
}
} // namespace

BENCHMARK (BM_CallbackSecond)->Args ({ 512, 0 })->Args ({ 64, 0 })->Args ({ 512, 1 })->Args ({ 64, 1 })->Args ({ 1, 1 })
    ->Unit (benchmark::kMillisecond);
