// The modified test the editor makes on every refresh, with the per-slice texts of a 64-slice
// loop, against reading the 90 preset parameters' values alone in the same process; and applying
// a program against the 90 plain setParameterById calls it is made of.
#include "core/DravoProcessor.h"
#include "core/ParameterLayout.h"

#include <benchmark/benchmark.h>

namespace
{
/** Every per-slice text of 64 slices filled, and one parameter off its snapshot, so that the
    test compares every value. */
void fillSixtyFourSlices (DravoProcessor& processor)
{
    juce::StringArray marks, pitch, level, lists, order;

    for (int i = 0; i < 64; ++i)
    {
        marks.add (i % 3 == 0 ? "r" : (i % 3 == 1 ? "m" : "."));
        pitch.add (juce::String ((i % 25) - 12));
        level.add (juce::String (-0.5 * (i % 40), 1));
        lists.add (juce::String (1.5 * (i % 60), 1));
        order.add (juce::String ((i * 37) % 64));
    }

    processor.setSliceMarksText (marks.joinIntoString (""));
    processor.setSlicePitchText (pitch.joinIntoString (","));
    processor.setSliceLevelText (level.joinIntoString (","));
    const auto list = lists.joinIntoString (",");
    processor.setSliceStutterText ("chopOff=;loop=" + list + ";pos=" + list + ";ramp=" + list + ";fieldX=" + list + ";fieldY=" + list);
    processor.setSliceOrder (order.joinIntoString (","));
    processor.takePresetSnapshot();
    processor.setParameterById ("hazeDecay", 0.9f);
}

void Preset_IsModified_SixtyFourSlices (benchmark::State& state)
{
    DravoProcessor processor { true };
    fillSixtyFourSlices (processor);

    for (auto _ : state)
        benchmark::DoNotOptimize (processor.isPresetModified());

    state.counters["stutterChars"] = (double) processor.getSliceState().stutter.length();
}

void Preset_ReferenceReadNinetyValues (benchmark::State& state)
{
    DravoProcessor processor { true };
    fillSixtyFourSlices (processor);

    for (auto _ : state)
    {
        double sum = 0.0;
        for (auto p : dravo::presetParameters())
            sum += dravo::parameterOf (processor, p).getValue();

        benchmark::DoNotOptimize (sum);
    }
}

/** Two programs in turn, so that every application moves parameters. */
void Program_Apply (benchmark::State& state)
{
    DravoProcessor processor { true };
    const int programs[] { 26, 66 };   // Hot Glitch (16 slices, slice edits), Slow Bloom
    size_t next = 0;

    for (auto _ : state)
    {
        processor.setCurrentProgram (programs[next]);
        next ^= 1;
    }
}

void Program_ReferenceNinetySetParameterById (benchmark::State& state)
{
    DravoProcessor processor { true };
    const float values[] { 0.2f, 0.7f };
    size_t next = 0;

    for (auto _ : state)
    {
        for (auto p : dravo::presetParameters())
            processor.setParameterById (dravo::rowOf (p).id, values[next]);
        next ^= 1;
    }
}
} // namespace

BENCHMARK (Preset_IsModified_SixtyFourSlices)->Unit (benchmark::kMicrosecond);
BENCHMARK (Preset_ReferenceReadNinetyValues)->Unit (benchmark::kMicrosecond);
BENCHMARK (Program_Apply)->Unit (benchmark::kMicrosecond);
BENCHMARK (Program_ReferenceNinetySetParameterById)->Unit (benchmark::kMicrosecond);
