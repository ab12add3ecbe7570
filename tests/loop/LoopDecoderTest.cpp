#include "loop/LoopDecoder.h"
#include "loop/HostileFileFixtures.h"
#include "loop/LoopFileFixtures.h"

#include <gtest/gtest.h>

namespace dravo
{
namespace
{
using namespace dravo::test;

constexpr double rate = 44100.0;

/** Every sample a reader gives for its whole length, the first two channels. */
juce::AudioBuffer<float> readWhole (juce::AudioFormatReader& reader, juce::int64 length)
{
    juce::AudioBuffer<float> audio (reader.numChannels > 1 ? 2 : 1, (int) length);
    reader.read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

LoopDecoder::Source sourceOf (const juce::File& file)
{
    return [file]() -> std::unique_ptr<juce::InputStream> { return file.createInputStream(); };
}

bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int length)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() < length || b.getNumSamples() < length)
        return false;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), (size_t) length * sizeof (float)) != 0)
            return false;

    return true;
}

Bytes flacBytes (const juce::AudioBuffer<float>& audio)
{
    juce::MemoryBlock block;
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (new juce::MemoryOutputStream (block, false), rate,
                                                                           (unsigned int) audio.getNumChannels(), 24, {}, 5));
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    writer.reset();
    const auto* b = static_cast<const std::uint8_t*> (block.getData());
    return { b, b + block.getSize() };
}

/** The stream with its stream information claiming the length (0: none). */
Bytes claimingLength (const Bytes& flac, std::uint64_t length)
{
    juce::MemoryBlock block (flac.data(), flac.size());
    setFlacLength (block, length);
    const auto* b = static_cast<const std::uint8_t*> (block.getData());
    return { b, b + block.getSize() };
}
} // namespace

// The decoder is shown only the format and the samples, its own header written afresh: every
// file the framework's reader reads whole gives the same samples, bit for bit, and the same
// tempo tags, whatever other parts it has and wherever they lie. A FLAC stream that gives no
// length gives what the reader found by decoding it whole, silence of its own at its end too;
// so does one whose length the reader cannot hold (2^32 or more: it keeps the low 32 bits, and
// took 0 for none and decoded the whole stream before its first sample, 5 for five samples).
TEST (LoopDecoder, EveryFileGivesTheSamplesAndTagsTheFrameworksReaderGives)
{
    TempFolder temp;
    const auto stereo = makeSine (2, 30000, rate, 440.0, 0.5f);
    auto quietEnd = makeSine (2, 30000, rate, 440.0, 0.5f);
    quietEnd.clear (21000, 9000);

    WavFormat mono8;
    mono8.channels = 1;
    mono8.bits = 8;
    WavFormat extensible;
    extensible.tag = 0xfffe;
    extensible.bits = 24;
    WavFormat floats;
    floats.tag = 3;
    floats.bits = 32;

    Bytes info;
    putText (info, "INFO");
    const auto name = riffChunk ("INAM", { 'l', 'o', 'o', 'p', 0 });
    info.insert (info.end(), name.begin(), name.end());
    const auto otherChunks = joined (joined (riffChunk ("bext", Bytes (602, 0)), riffChunk ("LIST", info)),
                                     joined (riffChunk ("JUNK", Bytes (31, 0)), riffChunk ("cue ", Bytes (4, 0))));

    const auto plainFlac = flacBytes (stereo);
    const auto quietFlac = flacBytes (quietEnd);

    struct Case
    {
        const char* name;
        Bytes bytes;
        Bytes reference;   // what the framework's reader reads (empty: the file itself)
    };

    const Case cases[] = {
        { "plain.wav", makeWavBytes (2, 44100, 16, 30000), {} },
        { "other-chunks-and-acid.wav", makeWavBytes (2, 44100, 16, 30000, joined (otherChunks, acidChunk (8, 92.3f))), {} },
        { "acid-after-the-data.wav", wavWithTrailingBytes (WavFormat {}, 30000, acidChunk (0, 121.7f)), {} },
        { "eight-bit-odd-frames.wav", wavWithTrailingBytes (mono8, 30001, acidChunk (16, 0.0f)), {} },
        { "extensible-24.wav", makeWavBytes (extensible, 30000), {} },
        { "float.wav", makeWavBytes (floats, 30000), {} },
        { "rf64.wav", rf64WavBytes (44100, 30000), {} },
        { "beats.aiff", makeAiffBytes ("AIFF", { aiffCommonChunk (2, 30000, 16, 44100), appleLoopChunk (16),
                                                  aiffChunk ("MARK", { 0, 0 }), aiffSoundChunk (120000) }), {} },
        { "sound-first.aiff", makeAiffBytes ("AIFF", { aiffSoundChunk (60000), aiffCommonChunk (1, 30000, 16, 44100) }), {} },
        { "sowt.aiff", makeAiffBytes ("AIFC", { aiffCommonChunk (2, 30000, 16, 44100, "sowt"), aiffSoundChunk (120000) }), {} },
        { "float.aiff", makeAiffBytes ("AIFC", { aiffCommonChunk (1, 30000, 32, 44100, "fl32"), aiffSoundChunk (120000) }), {} },
        { "length-given.flac", plainFlac, {} },
        { "no-length.flac", claimingLength (plainFlac, 0), plainFlac },
        { "no-length-quiet-end.flac", claimingLength (quietFlac, 0), quietFlac },
        { "constant-frames.flac", constantFlac (8000, 3, 4096, false), constantFlac (8000, 3, 4096, true) },
        { "length-2^32.flac", claimingLength (plainFlac, 1ull << 32), plainFlac },
        { "length-2^33.flac", claimingLength (plainFlac, 1ull << 33), plainFlac },
        { "length-2^32+5.flac", claimingLength (plainFlac, (1ull << 32) + 5), plainFlac },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp.file (c.name);
        const auto referenceFile = temp.file (juce::String ("reference-") + c.name);
        ASSERT_TRUE (writeBytes (file, c.bytes));
        ASSERT_TRUE (writeBytes (referenceFile, c.reference.empty() ? c.bytes : c.reference));

        const auto extension = file.getFileExtension();
        std::unique_ptr<juce::AudioFormatReader> reference (frameworkFormatFor (extension)->createReaderFor (referenceFile.createInputStream().release(), true));
        ASSERT_NE (reference, nullptr);
        const auto length = reference->lengthInSamples;
        ASSERT_GT (length, 0);

        const auto decoder = LoopDecoder::open (extension, sourceOf (file), [] (double r) { return (juce::int64) (61 * r); });
        ASSERT_NE (decoder, nullptr);
        EXPECT_EQ (decoder->isLengthKnown(), c.reference.empty());

        juce::AudioBuffer<float> decoded (reference->numChannels > 1 ? 2 : 1, (int) decoder->getLength());
        const auto held = decoder->decode (0, decoded, {});
        EXPECT_EQ (held, length);
        EXPECT_TRUE (sameBits (decoded, readWhole (*reference, length), (int) length));

        for (const auto* key : { "acid beats", "acid tempo", "apple beats" })
            EXPECT_EQ (decoder->getTags().getValue (key, "none"), reference->metadataValues.getValue (key, "none")) << key;
    }
}

// Ogg Vorbis and MP3 are shown to their decoders as they are.
TEST (LoopDecoder, OggAndMp3AreDecodedAsTheyAre)
{
    TempFolder temp;
    const auto audio = makeSine (2, 20000, rate, 440.0, 0.5f);

    for (const auto* extension : { "ogg", "mp3" })
    {
        SCOPED_TRACE (extension);
        const auto file = writeLoopFile (temp, extension, audio, rate);

        if (file == juce::File())
            continue;   // no MP3 encoder here

        std::unique_ptr<juce::AudioFormatReader> reference (frameworkFormatFor (file.getFileExtension())->createReaderFor (file.createInputStream().release(), true));
        const auto decoder = LoopDecoder::open (file.getFileExtension(), sourceOf (file), [] (double) { return (juce::int64) 1; });
        ASSERT_NE (reference, nullptr);
        ASSERT_NE (decoder, nullptr);
        ASSERT_EQ (decoder->getLength(), reference->lengthInSamples);

        juce::AudioBuffer<float> decoded (2, (int) decoder->getLength());
        decoder->decode (0, decoded, {});
        EXPECT_TRUE (sameBits (decoded, readWhole (*reference, reference->lengthInSamples), decoded.getNumSamples()));
    }
}
} // namespace dravo
