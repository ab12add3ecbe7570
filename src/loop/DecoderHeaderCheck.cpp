#include "loop/DecoderHeaderCheck.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace dravo
{
namespace
{
/** The WAV and AIFF decoders have code for 8, 16, 24 and 32-bit integers and 32-bit floats;
    any other size is read as nothing, or as integers where floats were meant. */
bool hasSampleCode (const juce::AudioFormatReader& decoder)
{
    const auto bits = decoder.bitsPerSample;

    if (decoder.usesFloatingPointData)
        return bits == 32;

    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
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

bool DecoderHeaderCheck::canRead (const juce::AudioFormatReader& decoder, juce::InputStream& bytes)
{
    if (decoder.numChannels == 0 || decoder.numChannels > maxChannels)
        return false;

    const auto format = decoder.getFormatName();

    if (! bytes.setPosition (0))
        return false;

    if (format == "WAV file" || format == "AIFF file")
        return hasSampleCode (decoder);

    if (format == "FLAC file")
        return decoder.bitsPerSample >= 4 && decoder.bitsPerSample <= 32;

    if (format == "Ogg-Vorbis file")
        return oggLinksHaveTheChannels (decoder.numChannels, bytes);

    return true;
}
} // namespace dravo
