// Loads arbitrary bytes as a loop file of each format, and as a stored copy.
//
// The first input byte picks the file extension; the rest is the file. The seeds are a few small
// valid files of each format (see FuzzSeeds.h).
#include "FuzzSeeds.h"
#include "base/OffThreadFile.h"
#include "loop/DecoderHeaderCheck.h"
#include "loop/Loop.h"
#include "loop/LoopFileFixtures.h"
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
    }

    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;

    const auto index = data[0] % numExtensions;
    const auto* body = data + 1;
    const auto bodySize = size - 1;

    if (index == 2)
    {
        // The stored copy road reads FLAC bytes from memory.
        juce::MemoryBlock block (body, bodySize);
        juce::AudioBuffer<float> buffer;
        double rate = 0.0;
        if (dravo::readStoredCopy (block, buffer, rate) && (buffer.getNumChannels() > 2 || buffer.getNumSamples() <= 0))
            std::abort();
    }

    const auto file = scratchFile (index);
    file.replaceWithData (body, bodySize);

    // Headers claiming long audio make every run decode, resample and encode up to a minute of
    // (mostly missing) samples, which slows the fuzzer to a crawl. The unit tests load such files
    // whole; here only their first samples are read, straight from the decoder, made only where
    // the loader would make it and on the bytes it would show it.
    juce::MemoryInputStream header (body, bodySize, false);

    if (const auto shown = dravo::DecoderHeaderCheck::lengthToDecode (extensions[index], header))
    {
        const auto shownBytes = (size_t) *shown;
        std::unique_ptr<juce::AudioFormat> format;
        switch (index)
        {
            case 0: format = std::make_unique<juce::WavAudioFormat>(); break;
            case 1: format = std::make_unique<juce::AiffAudioFormat>(); break;
            case 2: format = std::make_unique<juce::FlacAudioFormat>(); break;
            case 3: format = std::make_unique<juce::OggVorbisAudioFormat>(); break;
            default: format = std::make_unique<juce::MP3AudioFormat>(); break;
        }

        std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (new juce::MemoryInputStream (body, shownBytes, false), true));

        if (reader != nullptr && (reader->lengthInSamples > 200000 || reader->sampleRate > 400000.0 || reader->numChannels > 256))
        {
            juce::MemoryInputStream bytes (body, shownBytes, false);

            if (dravo::DecoderHeaderCheck::canRead (*reader, bytes))
            {
                juce::AudioBuffer<float> first (2, 4096);
                reader->read (&first, 0, 4096, 0, true, true);
            }

            file.deleteFile();
            return 0;
        }
    }

    const auto result = dravo::loadLoopFile (file.getFullPathName(), 8000.0, 0.0, {});

    if ((result.loop == nullptr) == result.error.isEmpty())
        std::abort();

    if (result.loop != nullptr)
    {
        const auto& loop = *result.loop;
        if (loop.fileAudio.getNumChannels() != 2 || loop.audio.getNumChannels() != 2
            || loop.fileAudio.getNumSamples() < dravo::minLoopSamples
            || loop.fileAudio.getNumSamples() > (int) (loop.fileRate * 60.0))
            std::abort();
    }

    // The file's read thread frees its buffers a moment after the load returns; an input ends
    // only once it has, so the fuzzer's leak check never looks at a thread halfway through.
    while (dravo::OffThreadFile::getLiveThreads() > 0)
        std::this_thread::yield();

    file.deleteFile();
    return 0;
}
