// Arranging a 60-second stereo 48 kHz loop cut into 32 slices with stutter on every slice,
// against a plain copy of the same loop as the reference. Besides the time, each run reports
// the peak resident memory the build added (the high-water mark is reset before the run).
#include "PeakMemory.h"
#include "loop/ArrangeSettings.h"
#include "loop/Arranger.h"
#include "support/TestLoop.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <utility>

namespace
{
constexpr double rate = 48000.0;
constexpr int sixtySeconds = 60 * 48000;

dravo::Loop::Ptr makeSource()
{
    // A tone per channel with a little noise; the samples are made channel by channel.
    juce::Random random (3);
    return dravo::test::TestLoop (rate).samples (sixtySeconds)
        .fill ([random] (int ch, int i) mutable
               { return 0.3f * std::sin (0.0627f * (float) i * (float) (ch + 1)) + 0.05f * (random.nextFloat() - 0.5f); })
        .tempo (120.0, 120.0).withFileAudio().build();
}

const dravo::Loop::Ptr& source()
{
    static const auto loop = makeSource();
    return loop;
}

template <typename Work>
void runWithPeak (benchmark::State& state, Work&& work)
{
    source();
    dravo::bench::runWithPeak (state, std::forward<Work> (work));
    state.counters["loopMB"] = 2.0 * sixtySeconds * sizeof (float) / (1024.0 * 1024.0);
}

dravo::ArrangeSettings stutterEverywhere (bool post)
{
    dravo::ArrangeSettings s;
    s.sliceCode = 32;
    s.stutterLoop = 0.25f;
    s.stutterPos = 0.1f;
    s.stutterRamp = 0.5f;
    s.stutterPost = post ? 1 : 0;
    return s;
}

// Reference: one plain copy of the loop (both buffers), as every edit of a loop makes.
void Arrange_Reference_LoopCopy (benchmark::State& state)
{
    runWithPeak (state, [] { return dravo::Loop::Ptr (new dravo::Loop (*source())); });
}

void Arrange_60s_32Slices_StutterRendered (benchmark::State& state)
{
    const auto settings = stutterEverywhere (false);
    runWithPeak (state, [&] { dravo::Arranger arranger; return arranger.build (source(), settings); });
}

void Arrange_60s_32Slices_StutterPost (benchmark::State& state)
{
    const auto settings = stutterEverywhere (true);
    runWithPeak (state, [&] { dravo::Arranger arranger; return arranger.build (source(), settings); });
}

void Arrange_60s_32Slices_StutterAndPitchAndRandom (benchmark::State& state)
{
    auto settings = stutterEverywhere (false);
    settings.direction = 3;
    settings.seed = 17;
    settings.pitch = "3,0,-5,0,7,0,12,0,-12,0,2,0,-2,0,5,0,3,0,-5,0,7,0,12,0,-12,0,2,0,-2,0,5,0";
    runWithPeak (state, [&] { dravo::Arranger arranger; return arranger.build (source(), settings); });
}
} // namespace

BENCHMARK (Arrange_Reference_LoopCopy)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (Arrange_60s_32Slices_StutterRendered)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (Arrange_60s_32Slices_StutterPost)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (Arrange_60s_32Slices_StutterAndPitchAndRandom)->Unit (benchmark::kMillisecond)->Iterations (2);
