// Loading a 60-second loop: the whole road (decode, cap, resample to the host rate, stored copy),
// and the resampling step alone against libsoxr's high-quality resampler on the same buffer.
#include "loop/LoopLoader.h"
#include "loop/Resampler.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#if DRAVO_BENCHMARK_SOXR
 #include <soxr.h>
#endif

#include <cmath>

namespace
{
constexpr double fileRate = 44100.0;
constexpr double hostRate = 48000.0;
constexpr int sixtySeconds = 60 * 44100;

juce::AudioBuffer<float> makeLoopAudio()
{
    juce::AudioBuffer<float> audio (2, sixtySeconds);
    juce::Random random (4);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < sixtySeconds; ++i)
            audio.setSample (ch, i, 0.3f * std::sin (0.0627f * (float) i * (float) (ch + 1)) + 0.05f * (random.nextFloat() - 0.5f));

    return audio;
}

const juce::AudioBuffer<float>& loopAudio()
{
    // Built on the first call and shared from then on, by the file and by the resampling
    // benchmarks.
    static const auto audio = makeLoopAudio();
    return audio;
}

const juce::File& loopFile()
{
    static const auto file = []
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("dravo-bench-60s.wav");
        // FileOutputStream opens an existing file at its end, so without this the new data would
        // go after a file left by an earlier run.
        f.deleteFile();
        juce::WavAudioFormat wav;
        // The writer owns the stream. Its destructor, at the end of this lambda, completes the WAV
        // header and closes the file, so the file is whole before a caller gets its path.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (f), fileRate, 2, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (loopAudio(), 0, sixtySeconds);
        return f;
    }();
    return file;
}

void LoopLoad_WholeRoad60s (benchmark::State& state)
{
    // Calling loopFile() here keeps the making and writing of the file out of the timing.
    const auto path = loopFile().getFullPathName();

    for (auto _ : state)
    {
        auto result = dravo::loadLoopFile (path, hostRate, 0.0, {});
        if (result.loop == nullptr)
            state.SkipWithError (result.error.toRawUTF8());
        benchmark::DoNotOptimize (result.loop);
    }
}

void LoopLoad_Resample60s_Own (benchmark::State& state)
{
    const auto& audio = loopAudio();

    for (auto _ : state)
    {
        // The result buffer is allocated inside the timing, while the soxr benchmark reuses one
        // made before its loop.
        auto out = dravo::resampleBuffer (audio, fileRate, hostRate);
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }
}

#if DRAVO_BENCHMARK_SOXR
void LoopLoad_Resample60s_SoxrHQ (benchmark::State& state)
{
    const auto& audio = loopAudio();
    // 2646000 * 48000 / 44100 = 2880000 frames. soxr is given this length as its limit, so the
    // buffer's 64 extra frames stay unused.
    const auto outLength = (size_t) std::llrint (sixtySeconds * hostRate / fileRate);
    juce::AudioBuffer<float> out (2, (int) outLength + 64);

    for (auto _ : state)
    {
        // The _S formats mean one array per channel, which is how a JUCE buffer holds its samples.
        const auto io = soxr_io_spec (SOXR_FLOAT32_S, SOXR_FLOAT32_S);
        const auto quality = soxr_quality_spec (SOXR_HQ, 0);
        // One thread. soxr_oneshot sets up and frees its resampler in every call, so that cost is
        // in the time too.
        const auto runtime = soxr_runtime_spec (1);
        size_t done = 0;
        const auto error = soxr_oneshot (fileRate, hostRate, 2, audio.getArrayOfReadPointers(), (size_t) sixtySeconds, nullptr,
                                         static_cast<soxr_out_t> (const_cast<float**> (out.getArrayOfWritePointers())), outLength, &done, &io, &quality, &runtime);
        // soxr returns its errors as strings, with null for success.
        if (error != nullptr)
            state.SkipWithError (error);
        benchmark::DoNotOptimize (done);
    }
}
#endif
} // namespace

BENCHMARK (LoopLoad_WholeRoad60s)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (LoopLoad_Resample60s_Own)->Unit (benchmark::kMillisecond)->UseRealTime();
#if DRAVO_BENCHMARK_SOXR
BENCHMARK (LoopLoad_Resample60s_SoxrHQ)->Unit (benchmark::kMillisecond)->UseRealTime();
#endif
