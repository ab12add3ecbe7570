/*
 * Times an export against plain playback of the same material, so that the cost the export adds
 * shows as the gap between two runs. Both processors hold one drum loop and get the same three
 * effect amounts, and the benchmark's argument picks which of them the timed loop drives. CPU
 * seconds are summed by hand for the counter, while the benchmark's own figure is wall-clock time.
 * The music folder points at a temporary folder until the end.
 */
#include "core/DravoProcessor.h"
#include "base/Platform.h"
#include "loop/LoopLoader.h"
#include "playback/PrintRunner.h"
#include "playback/Song.h"

#include "BenchmarkSignals.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int loopLength = 8 * 48000;  // four bars at 120 BPM

dravo::Loop::Ptr drumLoop()
{
    juce::AudioBuffer<float> audio (2, loopLength);
    audio.clear();
    dravo::bench::addDrumPattern (audio.getWritePointer (0), audio.getWritePointer (1), loopLength, rate);
    return dravo::buildLoop (audio, rate, rate, 120.0, "Drums",
                             dravo::TempoHint::fromTempo (120.0, 16.0, dravo::TempoSource::Tags), false);
}

void useSettings (DravoProcessor& p)
{
    for (const auto& [id, value] : { std::pair { "heatAmt", 0.5f }, { "trailsAmt", 0.5f }, { "hazeAmt", 0.4f } })
        p.setParameterById (id, value);
}

/** A whole export of one loop (copy, arrangement, a cycle of pre-roll, the loop, limiting
    and the WAV file); range(0) = 0 instead plays the same two cycles through a ready offline
    processor as the reference. The counter is CPU seconds per second of exported audio. */
void BM_ExportOneLoop (benchmark::State& state)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("dravo-export-bench", {}, false);
    dravo::Platform::setMusicFolderOverride (folder);

    DravoProcessor live (false);
    live.prepareToPlay (rate, 512);
    live.installLoop (drumLoop(), true);
    useSettings (live);

    DravoProcessor reference (true);
    reference.setPlayConfigDetails (0, 2, rate, 512);
    reference.prepareToPlay (rate, 512);
    reference.setParameterById ("midiMode", 0.0f);
    reference.setFollowPlayHead (true);
    reference.installLoop (live.getLoop(), true);
    useSettings (reference);
    reference.arrangeNow();

    double cpu = 0.0;
    for (auto _ : state)
    {
        const auto start = dravo::bench::threadSeconds();

        if (state.range (0) != 0)
        {
            benchmark::DoNotOptimize (live.getPrintRunner()->render ({ 1, false }));
        }
        else
        {
            dravo::Song song;
            reference.setPlayHead (&song);
            juce::AudioBuffer<float> block (2, 512);
            juce::MidiBuffer midi;
            // 2 * 384000 / 512 is exactly 1500 blocks, so playback stops on the loop's end with no
            // partial block.
            for (int done = 0; done < 2 * loopLength; done += 512)
            {
                block.clear();
                reference.processBlock (block, midi);
                song.advance (512);
            }
            // The song lives for one iteration, so the processor has to let go of it before it is
            // destroyed.
            reference.setPlayHead (nullptr);
        }

        cpu += dravo::bench::threadSeconds() - start;
        state.PauseTiming();
        // Each export starts without the files of the one before; the deletion is kept out of both
        // time figures.
        folder.deleteRecursively();
        state.ResumeTiming();
    }

    // Both cases divide by the 8 seconds of one loop, although the reference plays 16.
    state.counters["cpuPerAudioSecond"] = cpu / (double) state.iterations() / (loopLength / rate);
    dravo::Platform::clearMusicFolderOverride();
}
} // namespace

BENCHMARK (BM_ExportOneLoop)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->UseRealTime();
