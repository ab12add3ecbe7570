// Splitting a 60-second stereo 48 kHz loop into eight bands, by frequency and by sound,
// against one short-time Fourier analysis and resynthesis pass of the same audio with the
// same frame and hop (the stretch engine's own STFT): the floor of the transforms. The NMF
// alone is timed on its spectrogram for its share of the Sound split. Each run also reports
// the peak resident memory it added.
#include "BenchmarkSignals.h"
#include "PeakMemory.h"
#include "dsp/spectral/Stft.h"
#include "loop/BandFrames.h"
#include "loop/FrequencySplit.h"
#include "loop/SoundSplit.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int sixtySeconds = 60 * 48000;
constexpr int bands = 8;

const juce::AudioBuffer<float>& loopAudio()
{
    static const auto audio = []
    {
        juce::AudioBuffer<float> b (2, sixtySeconds);
        b.clear();
        dravo::bench::addDrumPattern (b.getWritePointer (0), b.getWritePointer (1), sixtySeconds, rate);
        return b;
    }();
    return audio;
}

void report (benchmark::State& state)
{
    state.counters["loopMB"] = 2.0 * sixtySeconds * sizeof (float) / (1024.0 * 1024.0);
}

// Reference: every frame analysed and resynthesised once per channel, the output read back.
void BandSplit_Reference_StftPass (benchmark::State& state)
{
    const auto& audio = loopAudio();
    const auto frames = dravo::frameCount (sixtySeconds);

    dravo::bench::runWithPeak (state, [&]
    {
        dravo::Stft stft;
        stft.prepare (2, dravo::bandFftSize, dravo::bandFftSize);
        stft.setInterval (dravo::bandHop);
        stft.reset (0.0f);
        juce::AudioBuffer<float> out (2, frames * dravo::bandHop);

        for (int j = 0; j < frames; ++j)
        {
            const auto start = (j * dravo::bandHop) % (sixtySeconds - dravo::bandHop);

            for (int ch = 0; ch < 2; ++ch)
                stft.storeInput (ch, dravo::bandHop, audio.getReadPointer (ch, start));

            stft.advanceInput (dravo::bandHop);

            for (int ch = 0; ch < 2; ++ch)
                stft.analyse (ch, 0);

            for (int ch = 0; ch < 2; ++ch)
                stft.synthesise (ch);

            for (int i = 0; i < dravo::bandHop; ++i)
            {
                for (int ch = 0; ch < 2; ++ch)
                    out.setSample (ch, j * dravo::bandHop + i, stft.outputSample (ch));

                stft.advanceOutput (1);
            }
        }

        return out;
    });
    report (state);
}

void BandSplit_Freq8_60s (benchmark::State& state)
{
    const auto& audio = loopAudio();
    dravo::bench::runWithPeak (state, [&] { return dravo::splitByFrequency (audio, rate, bands); });
    report (state);
}

void BandSplit_Sound8_60s (benchmark::State& state)
{
    const auto& audio = loopAudio();
    dravo::bench::runWithPeak (state, [&] { return dravo::splitBySound (audio, rate, bands, 1); });
    report (state);
}

// The 80 updates alone, on the spectrogram the Sound split makes first.
void BandSplit_Sound8_NmfOnly_60s (benchmark::State& state)
{
    static const auto spectrogram = dravo::soundSpectrogram (loopAudio(), rate);
    dravo::bench::runWithPeak (state, [&] { return dravo::findSounds (*spectrogram, bands, 1); });
    report (state);
}
} // namespace

BENCHMARK (BandSplit_Reference_StftPass)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BandSplit_Freq8_60s)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BandSplit_Sound8_60s)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BandSplit_Sound8_NmfOnly_60s)->Unit (benchmark::kMillisecond)->Iterations (3);
