// Reading a normal 60-second loop file of each format as a load does (open, walk, decode, tags,
// the 60-second cap), against the framework's reader decoding the same file straight from a
// file stream into a buffer in the same process: the ratio is the loader's own cost around the
// decoder.
#include "loop/LoopFileFixtures.h"
#include "loop/LoopLoader.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <map>
#include <memory>

namespace
{
constexpr double fileRate = 44100.0;
constexpr int sixtySeconds = 60 * 44100;

/** The same minute of music-like sound in every format, written once per run. */
const juce::File& loopFile (const juce::String& extension)
{
    static const dravo::test::TempFolder folder;
    // std::map keeps its elements in place as others are added, so a returned reference stays
    // valid when another format is written later.
    static std::map<juce::String, juce::File> files;

    if (const auto found = files.find (extension); found != files.end())
        return found->second;

    juce::AudioBuffer<float> audio (2, sixtySeconds);
    juce::Random random (4);

    // 0.0627 radians a sample is about 440 Hz at 44.1 kHz, and the right channel gets twice that;
    // with the noise the peak stays within 0.325.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < sixtySeconds; ++i)
            audio.setSample (ch, i, 0.3f * std::sin (0.0627f * (float) i * (float) (ch + 1)) + 0.05f * (random.nextFloat() - 0.5f));

    // A failed write comes back as an empty File and is stored like the others, so both benchmarks
    // of that format see it and the write isn't tried again.
    return files[extension] = dravo::test::writeLoopFile (folder, extension, audio, fileRate);
}

void LoopFileRead_Loader (benchmark::State& state, const char* extension)
{
    // The first call for a format writes the file, so it has to stay ahead of the timed loop.
    const auto& file = loopFile (extension);

    if (file == juce::File())
    {
        state.SkipWithError ("the file could not be written (no MP3 encoder?)");
        return;
    }

    for (auto _ : state)
    {
        auto read = dravo::readLoopFile (file.getFullPathName(), {});
        if (read.error.isNotEmpty())
            state.SkipWithError (read.error.toRawUTF8());
        benchmark::DoNotOptimize (read.audio.getReadPointer (0));
    }
}

void LoopFileRead_FrameworkReader (benchmark::State& state, const char* extension)
{
    const auto& file = loopFile (extension);

    if (file == juce::File())
    {
        state.SkipWithError ("the file could not be written (no MP3 encoder?)");
        return;
    }

    const auto format = dravo::test::frameworkFormatFor (extension);

    for (auto _ : state)
    {
        // release() hands the stream to the reader, which then owns it; the true makes
        // createReaderFor delete the stream if it can't be opened as this format. Opening is part
        // of the time, as it is for the loader.
        std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (file.createInputStream().release(), true));

        if (reader == nullptr)
        {
            state.SkipWithError ("no reader");
            break;
        }

        // The buffer takes the length the reader reports, with no cap, and is allocated anew in
        // each iteration, inside the timing.
        juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        benchmark::DoNotOptimize (audio.getReadPointer (0));
    }
}
} // namespace

// Each format's two benchmarks run on the same file, so their times can be divided. Real time also
// counts waiting for the file, which CPU time would leave out.
BENCHMARK_CAPTURE (LoopFileRead_Loader, wav, "wav")->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (LoopFileRead_FrameworkReader, wav, "wav")->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (LoopFileRead_Loader, aiff, "aiff")->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (LoopFileRead_FrameworkReader, aiff, "aiff")->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (LoopFileRead_Loader, flac, "flac")->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (LoopFileRead_FrameworkReader, flac, "flac")->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (LoopFileRead_Loader, ogg, "ogg")->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (LoopFileRead_FrameworkReader, ogg, "ogg")->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (LoopFileRead_Loader, mp3, "mp3")->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (LoopFileRead_FrameworkReader, mp3, "mp3")->Unit (benchmark::kMillisecond)->UseRealTime();
