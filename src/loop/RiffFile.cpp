#include "loop/RiffFile.h"

#include "loop/ChunkBytes.h"
#include "loop/DecoderHeaderCheck.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace dravo
{
namespace
{
constexpr int formatBytes = 40;   // the most the decoder reads of a format chunk (an extensible one)
constexpr int acidBytes = 24;

/** The chunks the framework's decoder knows by name: it walks on past an empty one of these,
    and stops at an empty one it does not know. */
bool isKnownChunk (const std::uint8_t* name)
{
    for (const auto* known : { "fmt ", "data", "bext", "smpl", "inst", "INST", "cue ", "axml", "iXML", "LIST", "acid", "Trkn" })
        if (ChunkBytes::isName (name, known))
            return true;

    return false;
}

std::uint32_t le16 (const std::uint8_t* b) { return (std::uint32_t) b[0] | ((std::uint32_t) b[1] << 8); }
std::uint32_t le32 (const std::uint8_t* b) { return juce::ByteOrder::littleEndianInt (b); }
std::uint64_t le64 (const std::uint8_t* b) { return le32 (b) | ((std::uint64_t) le32 (b + 4) << 32); }

/** Whether the decoder can be made on this format and read its frames in step. Sample sizes
    it has no code for are left to the check on the decoder made (DecoderHeaderCheck). */
bool isReadableFormat (const std::vector<std::uint8_t>& f, std::uint32_t chunkLength)
{
    const auto tag = le16 (f.data());
    const auto channels = le16 (f.data() + 2);
    const auto blockAlign = le16 (f.data() + 12);
    const auto bits = le16 (f.data() + 14);
    const bool extensible = tag == 0xfffe && chunkLength >= (std::uint32_t) formatBytes;
    const bool vorbis = tag == 0x674f || tag == 0x6750 || tag == 0x6751 || tag == 0x676f || tag == 0x6770 || tag == 0x6771;

    return channels > 0 && channels <= DecoderHeaderCheck::maxChannels && ! (extensible && channels > RiffFile::maxNamedChannels)
        && bits <= 64 && blockAlign == channels * bits / 8 && ! vorbis;
}

/** Where a chunk ends (after its pad byte), saturating far past any file. */
juce::int64 endOf (juce::int64 contentStart, std::uint64_t length)
{
    constexpr auto far = std::numeric_limits<juce::int64>::max() / 2;
    const auto padded = length + (length & 1);
    return padded >= (std::uint64_t) (far - contentStart) ? far : contentStart + (juce::int64) padded;
}

/** A header of our own: the format, and the 64-bit sizes of an RF64, then the data chunk's head. */
std::vector<char> soundHeader (bool rf64, const std::vector<std::uint8_t>& format, juce::int64 dataLength)
{
    std::vector<char> fmt;
    ChunkBytes::putName (fmt, "fmt ");
    ChunkBytes::putLE (fmt, format.size(), 4);
    ChunkBytes::putBytes (fmt, format);

    std::vector<char> h;
    const auto sizeAfterItsField = (std::uint64_t) (4 + (rf64 ? 8 + 28 : 0) + fmt.size() + 8) + (std::uint64_t) dataLength;

    if (rf64)
    {
        ChunkBytes::putName (h, "RF64");
        ChunkBytes::putLE (h, 0xffffffff, 4);
        ChunkBytes::putName (h, "WAVE");
        ChunkBytes::putName (h, "ds64");
        ChunkBytes::putLE (h, 28, 4);
        ChunkBytes::putLE (h, sizeAfterItsField, 8);
        ChunkBytes::putLE (h, (std::uint64_t) dataLength, 8);
        ChunkBytes::putLE (h, 0, 8);   // sample count: the decoder works it out
        ChunkBytes::putLE (h, 0, 4);   // no table
    }
    else
    {
        ChunkBytes::putName (h, "RIFF");
        ChunkBytes::putLE (h, std::min (sizeAfterItsField, (std::uint64_t) 0xffffffff), 4);
        ChunkBytes::putName (h, "WAVE");
    }

    h.insert (h.end(), fmt.begin(), fmt.end());
    ChunkBytes::putName (h, "data");
    ChunkBytes::putLE (h, rf64 ? 0xffffffff : (std::uint64_t) dataLength, 4);
    return h;
}
} // namespace

std::optional<SoundParts> RiffFile::read (juce::InputStream& in)
{
    const auto total = in.getTotalLength();
    std::uint8_t head[12];

    if (ChunkBytes::read (in, 0, head, 12) < 12 || ! ChunkBytes::isName (head + 8, "WAVE"))
        return std::nullopt;

    SoundParts parts;
    std::vector<std::uint8_t> format;   // the format chunk's fields the decoder reads
    const bool rf64 = ChunkBytes::isName (head, "RF64");

    if (! rf64 && ! ChunkBytes::isName (head, "RIFF"))
        return std::nullopt;

    // The decoder walks until the end its RIFF size (or the 64-bit one of an RF64) gives.
    std::uint64_t end = le32 (head + 4) + (std::uint64_t) 8;
    juce::int64 position = 12, rf64DataLength = 0;

    if (rf64)
    {
        std::uint8_t ds64[8 + 28];

        if (ChunkBytes::read (in, 12, ds64, (int) sizeof (ds64)) < (int) sizeof (ds64)
            || ! ChunkBytes::isName (ds64, "ds64") || le32 (ds64 + 4) < 28)
            return std::nullopt;

        end = le64 (ds64 + 8) + (std::uint64_t) 8;
        rf64DataLength = (juce::int64) le64 (ds64 + 16);
        position = endOf (20, le32 (ds64 + 4));
    }

    bool hasData = false;

    while ((std::uint64_t) position < end && position + 8 <= total)
    {
        std::uint8_t header[8];
        ChunkBytes::read (in, position, header, 8);
        const auto length = le32 (header + 4);
        const auto content = position + 8;
        auto chunkEnd = endOf (content, length);

        if (ChunkBytes::isName (header, "fmt "))
        {
            // Whatever the chunk says, the decoder reads these fields: they must all be there.
            const auto wanted = (int) std::min (length, (std::uint32_t) formatBytes);
            std::vector<std::uint8_t> fields ((size_t) wanted);

            if (length < 16 || ChunkBytes::read (in, content, fields.data(), wanted) < wanted
                || (! format.empty() && fields != format) || ! isReadableFormat (fields, length))
                return std::nullopt;

            format = std::move (fields);
        }
        else if (ChunkBytes::isName (header, "data"))
        {
            // An RF64's data length is the one in its ds64 chunk.
            const auto claimed = rf64 ? std::max ((juce::int64) 0, rf64DataLength) : (juce::int64) length;

            if (rf64 && rf64DataLength > 0)
                chunkEnd = endOf (content, (std::uint64_t) rf64DataLength);

            parts.dataStart = content;
            parts.dataLength = std::min (claimed, total - content);
            hasData = true;
        }
        else if (ChunkBytes::isName (header, "acid"))
        {
            // What a short chunk does not hold reads as zeros.
            std::uint8_t acid[acidBytes] = {};
            ChunkBytes::read (in, content, acid, (int) std::min (length, (std::uint32_t) acidBytes));

            const auto tempoBits = le32 (acid + 20);
            float tempo = 0.0f;
            std::memcpy (&tempo, &tempoBits, sizeof (tempo));

            // As the framework's decoder writes them, which its readers have always parsed.
            parts.tags.set ("acid beats", juce::String ((unsigned int) le32 (acid + 12)));
            parts.tags.set ("acid tempo", juce::String (tempo));
        }
        else if (length == 0 && ! isKnownChunk (header))
        {
            break;
        }

        position = chunkEnd;
    }

    if (format.empty() || ! hasData)
        return std::nullopt;

    parts.header = soundHeader (rf64, format, parts.dataLength);
    return parts;
}
} // namespace dravo
