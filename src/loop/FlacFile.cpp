#include "loop/FlacFile.h"

#include "loop/ChunkBytes.h"

#include <algorithm>
#include <cstring>

namespace dravo
{
namespace
{
constexpr int streamInfoBytes = 34;

std::uint32_t be24 (const std::uint8_t* b) { return ((std::uint32_t) b[0] << 16) | ((std::uint32_t) b[1] << 8) | b[2]; }
} // namespace

std::optional<SoundParts> FlacFile::read (juce::InputStream& in, const std::function<juce::int64 (double)>& lengthIfUnknown)
{
    const auto total = in.getTotalLength();
    juce::int64 position = 0;
    std::uint8_t bytes[10];

    // ID3v2 tags may come first; the decoder steps over them by their sizes.
    while (ChunkBytes::read (in, position, bytes, 10) == 10 && std::memcmp (bytes, "ID3", 3) == 0)
    {
        const auto size = ((juce::int64) (bytes[6] & 0x7f) << 21) | ((bytes[7] & 0x7f) << 14) | ((bytes[8] & 0x7f) << 7) | (bytes[9] & 0x7f);
        position += 10 + size;
    }

    std::uint8_t start[8];
    std::uint8_t info[streamInfoBytes];

    if (ChunkBytes::read (in, position, start, 8) < 8 || ! ChunkBytes::isName (start, "fLaC")
        || (start[4] & 0x7f) != 0 || be24 (start + 5) != (std::uint32_t) streamInfoBytes
        || ChunkBytes::read (in, position + 8, info, streamInfoBytes) < streamInfoBytes)
        return std::nullopt;

    // The length: 36 bits after the rate, channels and sample size, of which the decoder keeps
    // the low 32. A length it cannot hold (2^32 or more: it would believe the low bits, and 0
    // among them sends it through the whole stream) counts as none; none given, the most the
    // caller will decode is filled in, within 32 bits and never 0.
    SoundParts parts;
    parts.lengthBeyondDecoder = (info[13] & 0x0f) != 0;
    parts.lengthKnown = ! parts.lengthBeyondDecoder && juce::ByteOrder::bigEndianInt (info + 14) != 0;

    if (! parts.lengthKnown)
    {
        const auto rate = (double) (((std::uint32_t) info[10] << 12) | ((std::uint32_t) info[11] << 4) | (info[12] >> 4));
        const auto filled = (std::uint32_t) std::clamp (lengthIfUnknown (rate), (juce::int64) 1, (juce::int64) 0xffffffff);
        info[13] &= 0xf0;

        for (int i = 0; i < 4; ++i)
            info[14 + i] = (std::uint8_t) (filled >> (8 * (3 - i)));
    }

    // Past the other metadata blocks, which the decoder needs none of.
    position += 8 + streamInfoBytes;
    bool last = (start[4] & 0x80) != 0;

    while (! last)
    {
        std::uint8_t header[4];

        if (ChunkBytes::read (in, position, header, 4) < 4)
            return std::nullopt;

        last = (header[0] & 0x80) != 0;
        position += 4 + (juce::int64) be24 (header + 1);

        if (position > total)
            return std::nullopt;
    }

    ChunkBytes::putName (parts.header, "fLaC");
    parts.header.push_back ((char) 0x80);   // the last metadata block: the frames follow
    ChunkBytes::putBE (parts.header, (std::uint64_t) streamInfoBytes, 3);
    parts.header.insert (parts.header.end(), info, info + streamInfoBytes);
    parts.dataStart = position;
    parts.dataLength = total - position;
    return parts;
}
} // namespace dravo
