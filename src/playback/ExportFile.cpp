#include "playback/ExportFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>

namespace dravo
{
namespace
{
constexpr int writeChunk = 65536;
constexpr int outputBufferBytes = 16384;
} // namespace

juce::File freeExportFile (const juce::File& folder, const juce::String& name)
{
    auto file = fileInFolder (folder, name + ".wav");

    for (int number = 2; file.exists(); ++number)
        file = fileInFolder (folder, name + juce::String (number) + ".wav");

    return file;
}

void finishExportAudio (juce::AudioBuffer<float>& audio, int numSamples)
{
    numSamples = juce::jlimit (0, audio.getNumSamples(), numSamples);
    const auto channels = audio.getNumChannels();

    float peak = 0.0f;
    for (int ch = 0; ch < channels; ++ch)
        peak = std::max (peak, audio.getMagnitude (ch, 0, numSamples));

    if (peak > exportPeakCeiling)
        audio.applyGain (0, numSamples, exportPeakCeiling / peak);

    // Gains i / fade in and the mirror out, so the first and the last sample are silent.
    const auto fade = std::min (exportFadeSamples, numSamples / 2);
    for (int ch = 0; ch < channels; ++ch)
    {
        auto* samples = audio.getWritePointer (ch);
        for (int i = 0; i < fade; ++i)
        {
            const auto gain = (float) i / (float) fade;
            samples[i] *= gain;
            samples[numSamples - 1 - i] *= gain;
        }
    }
}

std::vector<float> makeExportOverview (const juce::AudioBuffer<float>& audio, int numSamples)
{
    numSamples = juce::jlimit (0, audio.getNumSamples(), numSamples);
    std::vector<float> overview;
    if (numSamples == 0 || audio.getNumChannels() == 0)
        return overview;

    const auto* left = audio.getReadPointer (0);
    const auto* right = audio.getReadPointer (std::min (1, audio.getNumChannels() - 1));
    const auto g = (juce::int64) numSamples;
    overview.reserve (2 * exportOverviewColumns);

    for (juce::int64 i = 0; i < exportOverviewColumns; ++i)
    {
        const auto from = std::min (g - 1, (i * g) / exportOverviewColumns);
        const auto to = std::min (g, std::max (from + 1, ((i + 1) * g) / exportOverviewColumns));
        float lo = 0.0f, hi = 0.0f;

        for (auto s = from; s < to; ++s)
        {
            const auto m = (left[s] + right[s]) * 0.5f;
            lo = std::min (lo, m);
            hi = std::max (hi, m);
        }

        overview.push_back (lo);
        overview.push_back (hi);
    }

    return overview;
}

bool writeExportWav (const juce::File& file, const juce::AudioBuffer<float>& audio, int numSamples)
{
    numSamples = juce::jlimit (0, audio.getNumSamples(), numSamples);

    auto stream = std::make_unique<juce::FileOutputStream> (file, outputBufferBytes);
    if (! stream->openedOk())
        return false;

    // A file that appeared since the name was chosen is replaced, never appended to.
    if (! stream->setPosition (0) || stream->truncate().failed())
    {
        stream.reset();
        file.deleteFile();
        return false;
    }

    auto* rawStream = stream.get();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (rawStream, 48000.0, 2, 24, {}, 0));

    if (writer == nullptr)
    {
        stream.reset();
        file.deleteFile();
        return false;
    }

    stream.release();  // the writer owns it now

    bool ok = true;
    for (int start = 0; ok && start < numSamples; start += writeChunk)
        ok = writer->writeFromAudioSampleBuffer (audio, start, std::min (writeChunk, numSamples - start));

    ok = ok && writer->flush() && rawStream->getStatus().wasOk();
    writer.reset();

    if (! ok)
        file.deleteFile();

    return ok;
}
} // namespace dravo
