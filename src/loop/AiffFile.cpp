#include "loop/AiffFile.h"

#include "loop/ChunkBytes.h"
#include "loop/DecoderHeaderCheck.h"

#include <algorithm>

namespace dravo
{
namespace
{
constexpr int commonBytes = 18;          // channels, frames, sample size, rate
constexpr int compressedCommonBytes = 22;   // and the compression type
constexpr juce::int64 maxDataLength = 0x7fff0000;   // the form's size stays a positive 32-bit number

std::uint32_t be16 (const std::uint8_t* b) { return ((std::uint32_t) b[0] << 8) | b[1]; }
std::uint32_t be32 (const std::uint8_t* b) { return juce::ByteOrder::bigEndianInt (b); }

/** The decoder reads the rate as an 80-bit float whose exponent it bounds; past the bounds it
    stops its walk and the file is not read. */
bool isReadableRate (const std::uint8_t* rate)
{
    const int byte0 = rate[0];
    return (byte0 & 0x80) == 0 && byte0 > 0x3f && byte0 <= 0x40 && ! (byte0 == 0x40 && rate[1] > 0x1c);
}

bool isReadableCompression (const std::uint8_t* type)
{
    for (const auto* known : { "NONE", "twos", "sowt", "fl32", "FL32" })
        if (ChunkBytes::isName (type, known))
            return true;

    return false;
}

/** A header of our own: the form, its common chunk, and the head of its sound data chunk. */
std::vector<char> soundHeader (bool aifc, const std::vector<std::uint8_t>& common, juce::int64 dataLength)
{
    std::vector<char> h;
    const auto formSize = (std::uint64_t) (4 + 8 + common.size() + 16) + (std::uint64_t) dataLength;

    ChunkBytes::putName (h, "FORM");
    ChunkBytes::putBE (h, formSize, 4);
    ChunkBytes::putName (h, aifc ? "AIFC" : "AIFF");
    ChunkBytes::putName (h, "COMM");
    ChunkBytes::putBE (h, common.size(), 4);
    ChunkBytes::putBytes (h, common);
    ChunkBytes::putName (h, "SSND");
    ChunkBytes::putBE (h, 8 + (std::uint64_t) dataLength, 4);
    ChunkBytes::putBE (h, 0, 4);   // the data follow at once
    ChunkBytes::putBE (h, 0, 4);   // block size
    return h;
}
} // namespace

std::optional<SoundParts> AiffFile::read (juce::InputStream& in)
{
    const auto total = in.getTotalLength();
    std::uint8_t head[12];

    if (ChunkBytes::read (in, 0, head, 12) < 12 || ! ChunkBytes::isName (head, "FORM"))
        return std::nullopt;

    SoundParts parts;
    std::vector<std::uint8_t> common;   // the common chunk's fields the decoder reads
    const bool aifc = ChunkBytes::isName (head + 8, "AIFC");

    if (! aifc && ! ChunkBytes::isName (head + 8, "AIFF"))
        return std::nullopt;

    // The decoder reads the form's size as a signed number.
    const auto end = 8 + (juce::int64) (std::int32_t) be32 (head + 4);
    juce::int64 position = 12;
    int commons = 0;
    bool hasVersion = false, hasData = false, hasBeats = false;
    juce::int64 dataOffset = 0, dataEnd = 0;

    while (position < end && position + 8 <= total)
    {
        std::uint8_t header[8];
        ChunkBytes::read (in, position, header, 8);
        const auto length = be32 (header + 4);
        const auto content = position + 8;
        const auto chunkEnd = content + (juce::int64) length;

        if (ChunkBytes::isName (header, "FVER"))
        {
            std::uint8_t version[4];
            ChunkBytes::read (in, content, version, 4);
            hasVersion = true;

            if (be32 (version) != 0 && be32 (version) != 0xa2805140)
                break;
        }
        else if (ChunkBytes::isName (header, "COMM"))
        {
            // The decoder reads the compression type whenever the chunk is longer than the plain form.
            const auto wanted = length > (std::uint32_t) commonBytes ? compressedCommonBytes : commonBytes;
            std::vector<std::uint8_t> fields ((size_t) wanted);
            ChunkBytes::read (in, content, fields.data(), wanted);

            if (++commons > 1 || ! isReadableRate (fields.data() + 8)
                || (wanted == compressedCommonBytes && ! isReadableCompression (fields.data() + commonBytes)))
                return std::nullopt;

            common = std::move (fields);
        }
        else if (ChunkBytes::isName (header, "SSND"))
        {
            std::uint8_t offset[4];
            ChunkBytes::read (in, content, offset, 4);
            dataOffset = (std::int32_t) be32 (offset);
            parts.dataStart = content + 8 + dataOffset;
            dataEnd = std::min (chunkEnd, total);
            hasData = true;
        }
        else if (ChunkBytes::isName (header, "basc"))
        {
            // The first one counts, as with the decoder. The beats follow the flags.
            if (! std::exchange (hasBeats, true))
            {
                std::uint8_t fields[8] = {};
                ChunkBytes::read (in, content, fields, (int) std::min (length, (std::uint32_t) 8));

                parts.tags.set ("apple beats", juce::String ((unsigned int) be32 (fields + 4)));
            }
        }
        else if (! ChunkBytes::isName (header, "MARK") && ! ChunkBytes::isName (header, "COMT")
                 && ! ChunkBytes::isName (header, "INST") && ! ChunkBytes::isName (header, "cate"))
        {
            // An unknown chunk ends the decoder's walk once it has what it needs, or at the end.
            if ((hasVersion && hasData && commons > 0) || content >= total)
                break;
        }

        position = chunkEnd + (chunkEnd & 1);
    }

    if (commons != 1 || ! hasData || dataOffset < 0)
        return std::nullopt;

    const auto channels = be16 (common.data());
    const auto bits = be16 (common.data() + 6);

    if (channels == 0 || channels > DecoderHeaderCheck::maxChannels || ((channels * bits) >> 3) == 0)
        return std::nullopt;

    parts.dataLength = std::min (maxDataLength, std::max ((juce::int64) 0, dataEnd - parts.dataStart));
    parts.header = soundHeader (aifc, common, parts.dataLength);
    return parts;
}
} // namespace dravo
