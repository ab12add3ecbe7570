#include "loop/DecoderHeaderCheck.h"

#include <cstring>
#include <vector>

namespace dravo
{
namespace
{
/** A chunk or page name as the decoders compare it: four bytes read as a little-endian int. */
int nameOf (const char* name)
{
    return (int) juce::ByteOrder::littleEndianInt (name);
}

/** The WAV and AIFF decoders have code for 8, 16, 24 and 32-bit integers and 32-bit floats;
    any other size is read as nothing, or as integers where floats were meant. */
bool hasSampleCode (const juce::AudioFormatReader& decoder)
{
    const auto bits = decoder.bitsPerSample;

    if (decoder.usesFloatingPointData)
        return bits == 32;

    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

/** Walks a WAV's chunks as the framework's decoder does, handing each chunk's type and length to
    `visit` with the stream at the chunk's content; `visit` returns false to stop the walk (the
    walk then returns false). Empty unknown chunks end the walk, as they end the decoder's. False
    for a stream that is not a WAV. */
template <typename Visit>
bool walkWavChunks (juce::InputStream& in, Visit&& visit)
{
    const auto total = in.getTotalLength();
    const auto first = in.readInt();
    juce::uint64 end = 0;
    juce::int64 rf64DataLength = 0;

    if (first == nameOf ("RIFF"))
    {
        const auto riffLength = (juce::uint32) in.readInt();
        end = riffLength + (juce::uint64) in.getPosition();
    }
    else if (first == nameOf ("RF64"))
        in.skipNextBytes (4);
    else
        return false;

    const auto startOfRiff = in.getPosition();

    if (in.readInt() != nameOf ("WAVE"))
        return false;

    if (first == nameOf ("RF64"))
    {
        if (in.readInt() != nameOf ("ds64"))
            return false;

        const auto length = (juce::uint32) in.readInt();

        if (length < 28)
            return false;

        const auto chunkEnd = in.getPosition() + length + (length & 1);
        end = (juce::uint64) in.readInt64() + (juce::uint64) startOfRiff;
        rf64DataLength = in.readInt64();
        in.setPosition (chunkEnd);
    }

    while ((juce::uint64) in.getPosition() < end && in.getPosition() + 8 <= total)
    {
        const auto type = in.readInt();
        const auto length = (juce::uint32) in.readInt();
        auto chunkEnd = in.getPosition() + length + (length & 1);

        if (type == nameOf ("data") && first == nameOf ("RF64") && rf64DataLength > 0)
            chunkEnd = in.getPosition() + rf64DataLength + (rf64DataLength & 1);
        else if (type != nameOf ("fmt ") && type != nameOf ("data") && length == 0)
            break;   // the decoder stops at an empty chunk it does not know

        if (! visit (type, length, total))
            return false;

        in.setPosition (chunkEnd);
    }

    return true;
}

/** Every "fmt " chunk the WAV decoder may have read says what the decoder believes, and its
    block alignment is channels x bytes: the decoder steps through the data by the latter and
    never looks at the former. A size field above 64, which makes the decoder guess the size
    from the byte rate, is refused too (the guessed frame need not be the data's). The chunks
    are walked as the decoder walks them. */
bool wavFormatAgrees (const juce::AudioFormatReader& decoder, juce::InputStream& in)
{
    int formats = 0;

    const auto walked = walkWavChunks (in, [&] (int type, juce::uint32 length, juce::int64 total)
    {
        if (type != nameOf ("fmt "))
            return true;

        if (length < 16 || in.getPosition() + 16 > total)
            return false;

        in.skipNextBytes (2);
        const auto channels = (unsigned int) in.readShort();
        in.skipNextBytes (8);
        const auto blockAlign = (juce::uint16) in.readShort();
        const auto bits = (unsigned int) (int) in.readShort();

        if (channels != decoder.numChannels || bits != decoder.bitsPerSample
            || (juce::uint64) blockAlign != (juce::uint64) channels * bits / 8)
            return false;

        ++formats;
        return true;
    });

    return walked && formats > 0;
}

/** The AIFF decoder reads the samples from where its sound data chunk said, and never sets
    that place when it met no such chunk. It stops walking at an unknown format version, and a
    second common chunk could stop it before the data; a file has one. */
bool aiffHasSoundData (juce::InputStream& in)
{
    const auto total = in.getTotalLength();

    if (in.readInt() != nameOf ("FORM"))
        return false;

    const auto formLength = in.readIntBigEndian();
    const auto end = in.getPosition() + formLength;
    const auto kind = in.readInt();

    if (kind != nameOf ("AIFF") && kind != nameOf ("AIFC"))
        return false;

    int commonChunks = 0;
    bool soundData = false;

    while (in.getPosition() < end && in.getPosition() + 8 <= total)
    {
        const auto type = in.readInt();
        const auto length = (juce::uint32) in.readIntBigEndian();
        const auto chunkEnd = in.getPosition() + length;

        if (type == nameOf ("FVER"))
        {
            const auto version = in.readIntBigEndian();

            if (version != 0 && version != (int) 0xa2805140)
                break;
        }
        else if (type == nameOf ("COMM"))
        {
            ++commonChunks;
        }
        else if (type == nameOf ("SSND"))
        {
            soundData = true;
        }

        in.setPosition (chunkEnd + (chunkEnd & 1));
    }

    return commonChunks == 1 && soundData;
}

/** The Ogg decoder copies its channel count's worth of channels from every link of a chained
    file, so a link with fewer channels would be read past its list of channels. Every page
    that starts a Vorbis stream is looked at, wherever it lies (what the decoder may take for
    one is among them). */
bool oggLinksHaveTheChannels (unsigned int channels, juce::InputStream& in)
{
    constexpr size_t block = 65536;
    constexpr size_t pageStart = 27 + 255 + 12;   // header, segment table, start of the identification packet
    std::vector<std::uint8_t> bytes (block + pageStart);
    size_t held = 0;

    for (;;)
    {
        const auto got = in.read (bytes.data() + held, (int) block);
        held += (size_t) std::max (0, got);
        const bool atEnd = got <= 0;
        const auto scanned = atEnd ? held : (held > pageStart ? held - pageStart : 0);
        const auto* b = bytes.data();

        for (size_t p = 0; p < scanned; ++p)
        {
            if (p + 27 > held || std::memcmp (b + p, "OggS", 4) != 0 || (b[p + 5] & 2) == 0)
                continue;

            const auto body = p + 27 + b[p + 26];

            if (body + 12 <= held && b[body] == 1 && std::memcmp (b + body + 1, "vorbis", 6) == 0
                && b[body + 11] < channels)
                return false;
        }

        if (atEnd)
            return true;

        std::memmove (bytes.data(), bytes.data() + scanned, held - scanned);
        held -= scanned;
    }
}
} // namespace

bool DecoderHeaderCheck::mayOpen (const juce::String& extension, juce::InputStream& bytes)
{
    if (! extension.equalsIgnoreCase (".wav") && ! extension.equalsIgnoreCase (".bwf"))
        return true;

    if (! bytes.setPosition (0))
        return false;

    // A size above 64 bits makes the decoder's constructor divide the byte rate by the sample
    // rate, both as the header gives them: INT_MIN by -1 ends the process. An extensible format
    // with more channels than its layout can name makes the constructor name channel types that
    // do not exist. No loop has such samples or channels. A stream that is no WAV is left for
    // the decoder to refuse. The fields are read as the decoder reads them, whatever the chunk's
    // length and wherever the file ends (bytes past the end read as 0).
    bool sizesFit = true;

    walkWavChunks (bytes, [&] (int type, juce::uint32 length, juce::int64)
    {
        if (type != nameOf ("fmt "))
            return true;

        const auto tag = (juce::uint16) bytes.readShort();
        const auto channels = (unsigned int) (int) bytes.readShort();   // as the decoder reads it
        bytes.skipNextBytes (10);
        const auto bits = (unsigned int) (int) bytes.readShort();
        const bool extensible = tag == 0xfffe && length >= 40;
        sizesFit = bits <= 64 && ! (extensible && channels > maxNamedChannels);
        return sizesFit;
    });

    return bytes.setPosition (0) && sizesFit;
}

bool DecoderHeaderCheck::canRead (const juce::AudioFormatReader& decoder, juce::InputStream& bytes)
{
    if (decoder.numChannels == 0 || decoder.numChannels > maxChannels)
        return false;

    const auto format = decoder.getFormatName();

    if (! bytes.setPosition (0))
        return false;

    if (format == "WAV file")
        return hasSampleCode (decoder) && wavFormatAgrees (decoder, bytes);

    if (format == "AIFF file")
        return hasSampleCode (decoder) && aiffHasSoundData (bytes);

    if (format == "FLAC file")
        return decoder.bitsPerSample >= 4 && decoder.bitsPerSample <= 32;

    if (format == "Ogg-Vorbis file")
        return oggLinksHaveTheChannels (decoder.numChannels, bytes);

    return true;
}

bool DecoderHeaderCheck::canRead (const juce::AudioFormatReader& decoder, const juce::MemoryBlock& data)
{
    juce::MemoryInputStream stream (data, false);
    return canRead (decoder, stream);
}
} // namespace dravo
