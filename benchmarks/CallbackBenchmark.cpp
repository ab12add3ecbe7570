#include "BenchmarkSignals.h"
#include "core/DravoProcessor.h"
#include "support/TestLoop.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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

/** A block's MIDI for the MIDI benchmark: 64 keys pressed and let go, 128 events spread
    over the block. */
void addBusyKeys (juce::MidiBuffer& midi, int block)
{
    for (int i = 0; i < 64; ++i)
    {
        const auto note = 40 + (block + i) % 48;
        midi.addEvent (juce::MidiMessage::noteOn (1, note, 0.7f), 8 * i);
        midi.addEvent (juce::MidiMessage::noteOff (1, note), 8 * i + 4);
    }
}

/** Times the callback alone, block by block (the MIDI is filled in untimed before each). */
dravo::bench::Timing timeCallback (DravoProcessor& processor, bool withMidi, int warmUpBlocks, int timedBlocks)
{
    constexpr int blockSize = 512;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    dravo::bench::BlockTimes times;
    times.cpu.reserve ((size_t) timedBlocks);

    for (int b = 0; b < warmUpBlocks + timedBlocks; ++b)
    {
        midi.clear();
        if (withMidi)
            addBusyKeys (midi, b);

        const auto start = dravo::bench::threadSeconds();
        processor.processBlock (buffer, midi);
        const auto seconds = dravo::bench::threadSeconds() - start;
        benchmark::DoNotOptimize (buffer.getReadPointer (0));

        if (b >= warmUpBlocks)
        {
            times.totalCpu += seconds;
            times.cpu.push_back (seconds);
        }
    }

    times.finish();
    return dravo::bench::timingOf (times, timedBlocks * blockSize / benchRate);
}

/** The callback in 512-sample blocks with 128 MIDI events in each, in Chord mode (range(0) = 0:
    a key held throughout keeps the gate open while the others come and go) or Slices mode (1:
    PLAY on, every key an event for the key players), against the same processor playing the
    same blocks without MIDI. Reports the cost per second of audio and the worst block (thread
    CPU time) of both, and their ratios. */
void BM_CallbackMidi (benchmark::State& state)
{
    const bool slices = state.range (0) != 0;
    DravoProcessor processor (true);
    processor.prepareToPlay (benchRate, 512);
    processor.setParameterById ("midiMode", slices ? 1.0f : 0.0f);
    processor.installLoop (benchLoop(), false);
    processor.waitForJobs (10000);

    if (slices)
    {
        processor.setPreviewPlaying (true);
    }
    else
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer held;
        held.addEvent (juce::MidiMessage::noteOn (1, 36, 0.7f), 0);
        processor.processBlock (buffer, held);
    }

    constexpr int warmUp = 20, timed = 940;   // about ten seconds of audio each
    dravo::bench::Timing withMidi, without;
    int runs = 0;

    for (auto _ : state)
    {
        const auto reference = timeCallback (processor, false, warmUp, timed);
        const auto midi = timeCallback (processor, true, warmUp, timed);
        without.msPerSecond += reference.msPerSecond;
        withMidi.msPerSecond += midi.msPerSecond;
        without.worstUs = std::max (without.worstUs, reference.worstUs);
        withMidi.worstUs = std::max (withMidi.worstUs, midi.worstUs);
        ++runs;
    }

    if (! processor.isSounding())
        state.SkipWithError ("the loop does not play");

    state.counters["midi_cpu_ms_per_s"] = withMidi.msPerSecond / runs;
    state.counters["ref_cpu_ms_per_s"] = without.msPerSecond / runs;
    state.counters["cpu_ratio"] = withMidi.msPerSecond / without.msPerSecond;
    state.counters["midi_worst_cpu_us"] = withMidi.worstUs;
    state.counters["ref_worst_cpu_us"] = without.worstUs;
    state.counters["worst_ratio"] = withMidi.worstUs / without.worstUs;
}
} // namespace

BENCHMARK (BM_CallbackMidi)->ArgName ("slices")->Arg (0)->Arg (1)->Iterations (3)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_CallbackSecond)->Args ({ 512, 0 })->Args ({ 64, 0 })->Args ({ 512, 1 })->Args ({ 64, 1 })->Args ({ 1, 1 })
    ->Unit (benchmark::kMillisecond);
