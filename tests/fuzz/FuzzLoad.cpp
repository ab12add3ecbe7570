// Reads arbitrary bytes as a loop file of each format, as a load reads it: the walk through its
// chunks, the decoder on what it is shown, the decode up to the 60-second cap, the tags.
//
// The first input byte picks the file extension; the rest is the file. The seeds are a few small
// valid files of each format and a small file of each class built to walk the decoders (see
// FuzzSeeds.h and tests/loop/HostileFileFixtures.h).
#include "FuzzSeeds.h"
#include "base/OffThreadFile.h"
#include "loop/HostileFileFixtures.h"
#include "loop/Loop.h"
#include "loop/LoopLoader.h"

#include <thread>
#include <unistd.h>

namespace
{
const char* const extensions[] = { ".wav", ".aiff", ".flac", ".ogg", ".mp3" };
constexpr int numExtensions = 5;

juce::File scratchFile (int index)
{
    static const auto folder = juce::File ("/dev/shm").isDirectory() ? juce::File ("/dev/shm")
                                                                      : juce::File::getSpecialLocation (juce::File::tempDirectory);
    return folder.getChildFile ("dravo-fuzz-" + juce::String ((int) getpid()) + extensions[index]);
}

juce::MemoryBlock encodeSeedAudio (juce::AudioFormat& format, int channels, double rate, int bits, int quality)
{
    juce::AudioBuffer<float> audio (channels, 600);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (ch, i, 0.5f * std::sin (0.05f * (float) i * (float) (ch + 1)));

    juce::MemoryBlock block;
    auto* stream = new juce::MemoryOutputStream (block, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream, rate, (unsigned int) channels, bits, {}, quality));

    if (writer == nullptr)
    {
        delete stream;
        return {};
    }

    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    writer.reset();
    return block;
}

void writeFileSeed (const juce::File& folder, int index, const juce::String& name, const juce::MemoryBlock& file)
{
    if (file.isEmpty())
        return;

    juce::MemoryBlock seed;
    const auto selector = (char) index;
    seed.append (&selector, 1);
    seed.append (file.getData(), file.getSize());
    dravo::fuzz::writeSeed (folder, "seed-" + juce::String (index) + "-" + name + ".bin", seed.getData(), seed.getSize());
}

void writeAudioSeed (const juce::File& folder, int index, juce::AudioFormat& format, int channels, double rate, int bits, int quality)
{
    writeFileSeed (folder, index, juce::String (channels) + "-" + juce::String (bits),
                   encodeSeedAudio (format, channels, rate, bits, quality));
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    const auto folder = dravo::fuzz::seedFolder();

    if (folder != juce::File())
    {
        juce::WavAudioFormat wav;
        juce::AiffAudioFormat aiff;
        juce::FlacAudioFormat flac;
        juce::OggVorbisAudioFormat ogg;

        for (int channels : { 1, 2 })
        {
            writeAudioSeed (folder, 0, wav, channels, 8000.0, 16, 0);
            writeAudioSeed (folder, 0, wav, channels, 8000.0, 32, 0);
            writeAudioSeed (folder, 1, aiff, channels, 8000.0, 24, 0);
            writeAudioSeed (folder, 2, flac, channels, 8000.0, 16, 0);
            writeAudioSeed (folder, 3, ogg, channels, 8000.0, 16, 0);
        }

        // Chained Ogg streams: the decoder takes its channel count from the first link.
        auto stereoThenMono = encodeSeedAudio (ogg, 2, 8000.0, 16, 0);
        const auto mono = encodeSeedAudio (ogg, 1, 8000.0, 16, 0);
        stereoThenMono.append (mono.getData(), mono.getSize());
        writeFileSeed (folder, 3, "chained", stereoThenMono);

        // An extensible format chunk cut after its channel count, which is more than the
        // decoder's channel layout can name.
        const unsigned char cutExtensible[] = { 'R', 'I', 'F', 'F', 16, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                                40, 0, 0, 0, 0xfe, 0xff, 0x01, 0x32 };
        writeFileSeed (folder, 0, "cut-extensible", juce::MemoryBlock (cutExtensible, sizeof (cutExtensible)));

        // A list of cue labels claiming to run past the end of the file: the decoder's walk
        // through it never ended.
        const auto cueList = dravo::test::cueListPastTheEndWav();
        writeFileSeed (folder, 0, "cue-list-past-the-end", juce::MemoryBlock (cueList.data(), cueList.size()));

        // A small file of each class built to walk the decoders.
        for (const auto& hostile : dravo::test::hostileLoopFiles (0.001))
        {
            const juce::String name (hostile.name);
            const auto extension = name.fromLastOccurrenceOf (".", true, false);
            int index = 0;
            while (index < numExtensions && extension != extensions[index])
                ++index;

            writeFileSeed (folder, index, name.upToLastOccurrenceOf (".", false, false),
                           juce::MemoryBlock (hostile.bytes.data(), hostile.bytes.size()));
        }

        for (int seed = 2; seed <= 4; ++seed)
        {
            const auto mp3 = dravo::test::intensityStereoMp3 (seed, 3);
            writeFileSeed (folder, 4, "intensity-stereo-" + juce::String (seed), juce::MemoryBlock (mp3.data(), mp3.size()));
        }
    }

    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;

    const auto index = data[0] % numExtensions;
    const auto file = scratchFile (index);
    file.replaceWithData (data + 1, size - 1);

    // As a load reads it, up to the same cap.
    const auto read = dravo::readLoopFile (file.getFullPathName(), {});

    if (read.error.isEmpty())
    {
        const auto samples = read.audio.getNumSamples();

        if (read.audio.getNumChannels() < 1 || read.audio.getNumChannels() > 2 || ! dravo::Loop::isUsableFileRate (read.rate)
            || samples < dravo::minLoopSamples || samples > 1 + (int) (60.0 * read.rate))
            std::abort();
    }
    else if (read.audio.getNumSamples() != 0)
    {
        std::abort();
    }

    // The file's read thread frees its buffers a moment after the load returns; an input ends
    // only once it has, so the fuzzer's leak check never looks at a thread halfway through.
    while (dravo::OffThreadFile::getLiveThreads() > 0)
        std::this_thread::yield();

    file.deleteFile();
    return 0;
}
