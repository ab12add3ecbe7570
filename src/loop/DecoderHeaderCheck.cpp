#include "loop/DecoderHeaderCheck.h"

#include <cstring>
#include <limits>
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

/** The chunks the WAV decoder reads (or skips) by name: it walks on past an empty one of these,
    and stops at an empty one it does not know. */
bool isKnownWavChunk (int type)
{
    for (const auto* name : { "fmt ", "data", "bext", "smpl", "inst", "INST", "cue ", "axml", "iXML", "LIST", "acid", "Trkn" })
        if (type == nameOf (name))
            return true;

    return false;
}

/** One chunk as the WAV decoder meets it: where its header starts, its type and length, and
    where the decoder goes on from (which need not lie in the file). */
struct WavChunk
{
    juce::int64 start = 0;
    int type = 0;
    juce::uint32 length = 0;
    juce::int64 end = 0;
};

enum class Walk
{
    on,      // to the next chunk
    done     // the decoder stops here
};

enum class Walked
{
    whole,      // as far as the decoder walks
    notAWav,    // the decoder walks no chunk of it
    endless     // the decoder's sums of positions overflow, and its walk goes round for ever
};

/** Walks a WAV's chunks exactly as the framework's decoder does, position for position, handing
    each chunk to `visit` with the stream at the chunk's content; `visit` says whether the
    decoder walks on. */
template <typename Visit>
Walked walkWavChunks (juce::InputStream& in, Visit&& visit)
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
        return Walked::notAWav;

    const auto startOfRiff = in.getPosition();

    if (in.readInt() != nameOf ("WAVE"))
        return Walked::notAWav;

    if (first == nameOf ("RF64"))
    {
        if (in.readInt() != nameOf ("ds64"))
            return Walked::notAWav;

        const auto length = (juce::uint32) in.readInt();

        if (length < 28)
            return Walked::notAWav;

        const auto chunkEnd = in.getPosition() + length + (length & 1);
        end = (juce::uint64) in.readInt64() + (juce::uint64) startOfRiff;
        rf64DataLength = in.readInt64();
        in.setPosition (chunkEnd);
    }

    // Until the decoder's stream is exhausted, as its own walk.
    while ((juce::uint64) in.getPosition() < end && in.getPosition() < total)
    {
        WavChunk chunk;
        chunk.start = in.getPosition();
        chunk.type = in.readInt();
        chunk.length = (juce::uint32) in.readInt();
        chunk.end = in.getPosition() + chunk.length + (chunk.length & 1);

        if (chunk.type == nameOf ("data") && first == nameOf ("RF64") && rf64DataLength > 0)
        {
            // The decoder adds the 64-bit length to its position: past the largest position the
            // sum wraps below zero, which takes its walk back to the file's start, round and
            // round for ever.
            if (rf64DataLength > std::numeric_limits<juce::int64>::max() - in.getPosition() - 1)
                return Walked::endless;

            chunk.end = in.getPosition() + rf64DataLength + (rf64DataLength & 1);
        }
        else if (! isKnownWavChunk (chunk.type) && chunk.end <= in.getPosition())
            break;   // the decoder stops at an empty chunk it does not know

        if (visit (chunk, total) == Walk::done)
            break;

        in.setPosition (chunk.end);
    }

    return Walked::whole;
}

/** Format tags for which the WAV decoder stops its walk and hands the file to the Ogg decoder. */
bool isOggInWav (juce::uint16 tag)
{
    return tag == 0x674f || tag == 0x6750 || tag == 0x6751 || tag == 0x676f || tag == 0x6770 || tag == 0x6771;
}

/** The fields of a format chunk as the decoder reads them, whatever the chunk's length and
    wherever the file ends (bytes past the end read as 0); the stream at the chunk's content. */
struct WavFormatFields
{
    juce::uint16 tag = 0;
    unsigned int channels = 0;
    juce::uint16 blockAlign = 0;
    unsigned int bits = 0;

    explicit WavFormatFields (juce::InputStream& in)
    {
        tag = (juce::uint16) in.readShort();
        channels = (unsigned int) (int) in.readShort();
        in.skipNextBytes (8);
        blockAlign = (juce::uint16) in.readShort();
        bits = (unsigned int) (int) in.readShort();
    }
};

/** Every "fmt " chunk the WAV decoder may have read says what the decoder believes, and its
    block alignment is channels x bytes: the decoder steps through the data by the latter and
    never looks at the former. A size field above 64, which makes the decoder guess the size
    from the byte rate, is refused too (the guessed frame need not be the data's). The chunks
    are walked as the decoder walks them. */
bool wavFormatAgrees (const juce::AudioFormatReader& decoder, juce::InputStream& in)
{
    int formats = 0;
    bool agrees = true;

    const auto walked = walkWavChunks (in, [&] (const WavChunk& chunk, juce::int64 total)
    {
        if (chunk.type != nameOf ("fmt "))
            return Walk::on;

        const WavFormatFields fields (in);

        agrees = chunk.length >= 16 && chunk.start + 24 <= total && fields.channels == decoder.numChannels
              && fields.bits == decoder.bitsPerSample
              && (juce::uint64) fields.blockAlign == (juce::uint64) fields.channels * fields.bits / 8;

        ++formats;
        return agrees && ! isOggInWav (fields.tag) ? Walk::on : Walk::done;
    });

    return walked == Walked::whole && agrees && formats > 0;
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

std::optional<juce::int64> DecoderHeaderCheck::lengthToDecode (const juce::String& extension, juce::InputStream& bytes)
{
    const auto total = bytes.getTotalLength();

    if (! extension.equalsIgnoreCase (".wav") && ! extension.equalsIgnoreCase (".bwf"))
        return total;

    if (! bytes.setPosition (0))
        return std::nullopt;

    bool sizesFit = true, sawData = false;
    std::optional<juce::int64> shown = total;

    const auto walked = walkWavChunks (bytes, [&] (const WavChunk& chunk, juce::int64)
    {
        if (chunk.type == nameOf ("fmt "))
        {
            // A size above 64 bits makes the decoder's constructor divide the byte rate by the
            // sample rate, both as the header gives them: INT_MIN by -1 ends the process. An
            // extensible format with more channels than its layout can name makes the
            // constructor name channel types that do not exist. No loop has such samples or
            // channels.
            const WavFormatFields fields (bytes);
            const bool extensible = fields.tag == 0xfffe && chunk.length >= 40;
            sizesFit = fields.bits <= 64 && ! (extensible && fields.channels > maxNamedChannels);
            return sizesFit && ! isOggInWav (fields.tag) ? Walk::on : Walk::done;
        }

        // The decoder walks a list of cue labels and notes until the list's end; a list that
        // claims to run past the end of the file holds it at the end for ever (a cut download
        // leaves one). The decoder is shown the file up to the list, so the samples before it
        // play and its labels, which nothing here uses, are left out; with no samples before
        // it there is nothing to play.
        if (chunk.type == nameOf ("LIST") && chunk.end > total && bytes.readInt() == nameOf ("adtl"))
        {
            shown = sawData ? std::optional<juce::int64> (chunk.start) : std::nullopt;
            return Walk::done;
        }

        sawData = sawData || chunk.type == nameOf ("data");
        return Walk::on;
    });

    // A stream that is no WAV is left for the decoder to refuse.
    if (! bytes.setPosition (0) || ! sizesFit || walked == Walked::endless)
        return std::nullopt;

    return shown;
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
