/*
 * Finds a tempo or beat count, asking the decoder's metadata first and the file's own bytes last.
 * For the bytes, readTempoFromTagBytes picks a parser by the opening signature: ID3, FLAC, Ogg or
 * MP4. FLAC and Ogg both hand their comment block to readVorbisCommentTempo, and ID3 and Vorbis
 * values both end in parseTempoText. A result of 0 means nothing usable was found, so callers test
 * for more than 0. The parsers move the stream's position and do not put it back.
 */
#include "loop/TempoTags.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace dravo
{
namespace
{
bool inTempoRange (double bpm) noexcept
{
    // Both ends count as inside; NaN fails the comparisons and is refused.
    return bpm >= minTagTempo && bpm <= maxTagTempo;
}

bool bytesAre (const std::uint8_t* data, std::size_t size, std::int64_t pos, const char* text) noexcept
{
    const auto n = (std::int64_t) std::strlen (text);

    if (pos < 0 || pos + n > (std::int64_t) size)
        return false;

    return std::memcmp (data + pos, text, (size_t) n) == 0;
}

bool isBlank (std::uint8_t c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

/** Reads exactly n bytes from the stream's position; false on a short read. */
bool readExactly (juce::InputStream& stream, std::vector<std::uint8_t>& out, std::size_t n)
{
    out.resize (n);
    return n == 0 || stream.read (out.data(), (int) n) == (int) n;
}

bool readExactlyAt (juce::InputStream& stream, std::int64_t pos, std::vector<std::uint8_t>& out, std::size_t n)
{
    return pos >= 0 && stream.setPosition (pos) && readExactly (stream, out, n);
}

double tempoFromMetadataNumber (const juce::StringPairArray& metadata, const char* key)
{
    // A missing key reads as 0, which lies below what readTempoTags accepts for beats or tempo.
    const auto v = metadata.getValue (key, "0").getDoubleValue();
    return std::isfinite (v) ? v : 0.0;
}

// Walks the atoms side by side between start and end and descends into containers before moving
// on. atomsLeft is shared by reference across the levels, so the whole walk has one budget however
// the atoms are nested.
double readMp4TempoWithin (juce::InputStream& stream, std::int64_t start, std::int64_t end, int depth, int& atomsLeft)
{
    if (depth >= maxMp4Depth)
        return 0.0;

    std::vector<std::uint8_t> header;

    while (end - start >= 8)
    {
        if (--atomsLeft < 0)
            return 0.0;

        if (! readExactlyAt (stream, start, header, 8))
            return 0.0;

        // An atom's size is big-endian and includes its header. The value 1 means a 64-bit size
        // follows the type, and 0 means the atom reaches to the end of its surroundings.
        std::uint64_t size = *readBE32At (header.data(), 8, 0);
        std::int64_t headerLength = 8;
        const auto* type = header.data() + 4;

        if (size == 1)
        {
            // A buffer of its own, because type still points into header.
            std::vector<std::uint8_t> wide;

            if (! readExactly (stream, wide, 8))
                return 0.0;

            size = ((std::uint64_t) *readBE32At (wide.data(), 8, 0) << 32) | *readBE32At (wide.data(), 8, 4);
            headerLength = 16;
        }
        else if (size == 0)
        {
            size = (std::uint64_t) (end - start);
        }

        // Compared as unsigned, before the cast, so a huge 64-bit size cannot turn negative. The
        // lower bound also makes the walk advance by at least 8 bytes per atom.
        if (size < (std::uint64_t) headerLength || size > (std::uint64_t) (end - start))
            return 0.0;

        const auto atomSize = (std::int64_t) size;

        if (std::memcmp (type, "tmpo", 4) == 0)
        {
            std::vector<std::uint8_t> body;

            // The body holds a nested "data" atom: size, name, type and locale of four bytes each,
            // then the value at offset 16. Bytes 0x00 0x78 there give 120.
            if (! readExactlyAt (stream, start + headerLength, body, 18) || ! bytesAre (body.data(), 18, 4, "data"))
                return 0.0;

            const auto tempo = (double) ((body[16] << 8) | body[17]);
            return inTempoRange (tempo) ? tempo : 0.0;
        }

        const bool container = std::memcmp (type, "moov", 4) == 0 || std::memcmp (type, "udta", 4) == 0
                            || std::memcmp (type, "ilst", 4) == 0;
        const bool meta = std::memcmp (type, "meta", 4) == 0;

        if (container || meta)
        {
            // A meta atom has four bytes of version and flags before its children.
            const auto inner = start + headerLength + (meta ? 4 : 0);
            const auto found = readMp4TempoWithin (stream, inner, start + atomSize, depth + 1, atomsLeft);

            if (found > 0.0)
                return found;

            // A spent budget ends the walk at this level too, while a branch that merely held no
            // tempo lets the next atom be tried.
            if (atomsLeft < 0)
                return 0.0;
        }

        start += atomSize;
    }

    return 0.0;
}

double readFlacTempo (juce::InputStream& stream)
{
    // Skips the "fLaC" signature.
    std::int64_t pos = 4;
    std::vector<std::uint8_t> header, block;

    for (int blockIndex = 0; blockIndex < maxFlacBlocks; ++blockIndex)
    {
        if (! readExactlyAt (stream, pos, header, 4))
            return 0.0;

        // The top bit marks the last block, the low seven bits give its type, and the next three
        // bytes its length without this header.
        const bool last = (header[0] & 0x80) != 0;
        const int type = header[0] & 0x7f;
        const auto length = ((std::int64_t) header[1] << 16) | ((std::int64_t) header[2] << 8) | header[3];

        // Type 4 is the Vorbis comment block. The stream already stands at its body, right after
        // the header just read.
        if (type == 4)
        {
            const auto toRead = (std::size_t) std::min<std::int64_t> (length, (std::int64_t) maxTagBodyBytes);

            if (! readExactly (stream, block, toRead))
                return 0.0;

            const auto tempo = readVorbisCommentTempo (block.data(), block.size());

            if (tempo > 0.0)
                return tempo;
        }

        if (last)
            break;

        // Counted from the block's stated length, not from the stream's position, since a body may
        // have been skipped or read in part.
        pos += 4 + length;
    }

    return 0.0;
}

double readOggTempo (juce::InputStream& stream)
{
    std::vector<std::uint8_t> bytes (oggScanBytes);

    if (! stream.setPosition (0))
        return 0.0;

    // A short read is fine here: a file smaller than the scan window is searched as far as it
    // goes.
    const auto got = stream.read (bytes.data(), (int) bytes.size());

    if (got <= 0)
        return 0.0;

    const auto n = (std::size_t) got;

    for (std::size_t k = 0; k + 7 <= n; ++k)
    {
        // Byte 3 followed by "vorbis" opens the comment header packet. A match without a tempo
        // does not end the scan, as the same bytes may occur by chance.
        if (bytes[k] == 3 && std::memcmp (bytes.data() + k + 1, "vorbis", 6) == 0)
        {
            const auto tempo = readVorbisCommentTempo (bytes.data() + k + 7, n - (k + 7));

            if (tempo > 0.0)
                return tempo;
        }
    }

    return 0.0;
}
} // namespace

std::optional<std::uint32_t> readLE32At (const std::uint8_t* data, std::size_t size, std::int64_t pos) noexcept
{
    // The size is made signed before 4 is taken off, so a block shorter than four bytes gives a
    // negative limit instead of a huge one.
    if (data == nullptr || pos < 0 || pos > (std::int64_t) size - 4)
        return std::nullopt;

    const auto* p = data + pos;
    return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24);
}

std::optional<std::uint32_t> readBE32At (const std::uint8_t* data, std::size_t size, std::int64_t pos) noexcept
{
    if (data == nullptr || pos < 0 || pos > (std::int64_t) size - 4)
        return std::nullopt;

    const auto* p = data + pos;
    return ((std::uint32_t) p[0] << 24) | ((std::uint32_t) p[1] << 16) | ((std::uint32_t) p[2] << 8) | (std::uint32_t) p[3];
}

std::optional<std::uint32_t> syncsafe32At (const std::uint8_t* data, std::size_t size, std::int64_t pos) noexcept
{
    if (data == nullptr || pos < 0 || pos > (std::int64_t) size - 4)
        return std::nullopt;

    const auto* p = data + pos;
    // Seven bits count in each byte: 00 00 02 01 is 2 * 128 + 1 = 257.
    return ((std::uint32_t) (p[0] & 0x7f) << 21) | ((std::uint32_t) (p[1] & 0x7f) << 14)
         | ((std::uint32_t) (p[2] & 0x7f) << 7) | (std::uint32_t) (p[3] & 0x7f);
}

double parseTempoText (const std::uint8_t* bytes, std::size_t length)
{
    if (bytes == nullptr)
        return 0.0;

    double whole = 0.0;
    double fraction = 0.0;
    double scale = 1.0;
    bool started = false;
    bool afterPoint = false;
    bool ended = false;

    for (std::size_t i = 0; i < length && ! ended; ++i)
    {
        const auto c = bytes[i];

        if (c == 0)
            continue;

        const bool digit = c >= '0' && c <= '9';

        if (! started)
        {
            // Whatever stands before the first digit is passed over, a byte order mark or a minus
            // sign included.
            if (! digit)
                continue;

            started = true;
        }

        if (digit)
        {
            if (afterPoint)
            {
                // For "98.75" the fraction grows as 7 * 0.1 and then 5 * 0.01.
                scale *= 0.1;
                fraction += (c - '0') * scale;
            }
            else
            {
                whole = whole * 10.0 + (c - '0');
            }
        }
        else if (c == '.' && ! afterPoint)
        {
            afterPoint = true;
        }
        else if (c != '.')
        {
            ended = true;
        }
        else
        {
            // a second point: the number read so far is the whole of it
            ended = true;
        }
    }

    const auto value = whole + fraction;
    // A very long run of digits can overflow to infinity, which is refused here.
    return started && std::isfinite (value) && inTempoRange (value) ? value : 0.0;
}

double readId3Tempo (juce::InputStream& stream)
{
    std::vector<std::uint8_t> header;

    if (! readExactly (stream, header, 10) || ! bytesAre (header.data(), 10, 0, "ID3"))
        return 0.0;

    const int version = header[3];

    if (version < 2 || version > 4)
        return 0.0;

    const auto flags = header[5];
    // Safe to dereference: ten header bytes were read and the size takes the last four.
    const auto tagSize = *syncsafe32At (header.data(), 10, 6);
    std::vector<std::uint8_t> body;

    // A longer tag is read up to the cap; a frame cut by it fails the size check in the loop.
    if (! readExactly (stream, body, std::min<std::size_t> (tagSize, maxTagBodyBytes)))
        return 0.0;

    const auto* data = body.data();
    const auto size = body.size();
    std::int64_t pos = 0;

    if ((flags & 64) != 0 && size > 3)
    {
        // Version 2.4 stores a syncsafe size that counts its own four bytes. The other branch
        // reads a plain big-endian size that leaves them out, so 4 is added.
        const auto extended = version == 4 ? syncsafe32At (data, size, 0) : readBE32At (data, size, 0);

        if (! extended)
            return 0.0;

        pos = (std::int64_t) *extended + (version == 4 ? 0 : 4);
    }

    const std::int64_t headerLength = version == 2 ? 6 : 10;

    while (pos + headerLength <= (std::int64_t) size)
    {
        // A zero where a frame name should start is padding, so no more frames follow.
        if (data[pos] == 0)
            break;

        std::int64_t frameSize = 0;

        if (version == 2)
            frameSize = ((std::int64_t) data[pos + 3] << 16) | ((std::int64_t) data[pos + 4] << 8) | data[pos + 5];
        else if (version == 3)
            frameSize = (std::int32_t) *readBE32At (data, size, pos + 4);
        else
            frameSize = *syncsafe32At (data, size, pos + 4);

        // Also ensures that pos advances and that frameSize - 1 cannot wrap.
        if (frameSize <= 0 || pos + headerLength + frameSize > (std::int64_t) size)
            break;

        const bool isTempo = version == 2 ? bytesAre (data, size, pos, "TBP") : bytesAre (data, size, pos, "TBPM");

        // The first content byte names the text encoding and is skipped. The first tempo frame
        // settles the result, even if its text gives 0.
        if (isTempo)
            return parseTempoText (data + pos + headerLength + 1, (std::size_t) (frameSize - 1));

        pos += headerLength + frameSize;
    }

    return 0.0;
}

double readVorbisCommentTempo (const std::uint8_t* bytes, std::size_t length)
{
    const auto vendorLength = readLE32At (bytes, length, 0);

    // Lengths with the top bit set are refused here and below.
    if (! vendorLength || (*vendorLength & 0x80000000u) != 0)
        return 0.0;

    const auto vl = (std::int64_t) *vendorLength;
    // After the vendor length come the vendor text, the comment count and the comments. A vendor
    // text of 10 bytes puts the count at 14 and the first comment at 18.
    const auto count = readLE32At (bytes, length, vl + 4);

    if (! count || (*count & 0x80000000u) != 0 || *count == 0 || vl + 8 > (std::int64_t) length)
        return 0.0;

    std::int64_t pos = vl + 8;
    const auto end = (std::int64_t) length;

    // The position test keeps the length read inside the block, and ends the loop early when the
    // count promises more comments than there are bytes.
    for (std::uint32_t i = 0; i < *count && pos + 4 <= end; ++i)
    {
        const auto commentLength = *readLE32At (bytes, length, pos);

        if ((commentLength & 0x80000000u) != 0 || pos + 4 + (std::int64_t) commentLength > end)
            break;

        const auto* text = bytes + pos + 4;
        const auto textLength = (std::size_t) commentLength;
        const auto* equals = static_cast<const std::uint8_t*> (std::memchr (text, '=', textLength));
        const auto keyEnd = equals != nullptr ? (std::size_t) (equals - text) : textLength;

        std::size_t a = 0, b = keyEnd;
        while (a < b && isBlank (text[a]))
            ++a;
        while (b > a && isBlank (text[b - 1]))
            --b;

        std::string key;
        // Collects up to six characters: the longest accepted key has five, so a sixth is enough
        // to make a longer key differ.
        for (auto k = a; k < b && key.size() <= 5; ++k)
            key += (char) juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) text[k]);

        if (key == "BPM" || key == "TEMPO" || key == "TBPM")
        {
            // A tempo key without '=' ends the search; later comments are not tried.
            if (equals == nullptr)
                return 0.0;

            const auto valueStart = keyEnd + 1;
            return parseTempoText (text + valueStart, textLength - valueStart);
        }

        pos += 4 + (std::int64_t) commentLength;
    }

    return 0.0;
}

double readMp4Tempo (juce::InputStream& stream, std::int64_t start, std::int64_t end, int depth)
{
    int atomsLeft = maxMp4Atoms;
    return readMp4TempoWithin (stream, start, end, depth, atomsLeft);
}

double readTempoFromTagBytes (juce::InputStream& stream)
{
    std::vector<std::uint8_t> magic;

    if (! readExactlyAt (stream, 0, magic, 4))
        return 0.0;

    // Rewinds because readId3Tempo reads the signature again itself. A file opening with an ID3
    // tag is judged by that tag alone.
    if (bytesAre (magic.data(), 4, 0, "ID3"))
        return stream.setPosition (0) ? readId3Tempo (stream) : 0.0;

    if (bytesAre (magic.data(), 4, 0, "fLaC"))
        return readFlacTempo (stream);

    if (bytesAre (magic.data(), 4, 0, "OggS"))
        return readOggTempo (stream);

    std::vector<std::uint8_t> first;

    // In an MP4 file the first atom's size comes first, so its name stands at offset 4.
    if (readExactlyAt (stream, 0, first, 8) && bytesAre (first.data(), 8, 4, "ftyp"))
    {
        const auto total = stream.getTotalLength();
        // A stream that cannot tell its length gives no end for the walk, hence 0.
        return total > 0 ? readMp4Tempo (stream, 0, total, 0) : 0.0;
    }

    return 0.0;
}

TempoHint readTempoTags (const juce::StringPairArray& decoderMetadata, juce::InputStream& fileBytes)
{
    const auto acidBeats = tempoFromMetadataNumber (decoderMetadata, "acid beats");

    // Beats win over a stated tempo. The hint then carries a bpm of 0 and just the beat count.
    if (acidBeats >= 1.0)
        return TempoHint::fromTempo (0.0, acidBeats, TempoSource::Tags);

    const auto acidTempo = tempoFromMetadataNumber (decoderMetadata, "acid tempo");

    if (inTempoRange (acidTempo))
        return TempoHint::fromTempo (acidTempo, 0.0, TempoSource::Tags);

    const auto appleBeats = tempoFromMetadataNumber (decoderMetadata, "apple beats");

    if (appleBeats >= 1.0)
        return TempoHint::fromTempo (0.0, appleBeats, TempoSource::Tags);

    const auto tempo = readTempoFromTagBytes (fileBytes);
    return tempo > 0.0 ? TempoHint::fromTempo (tempo, 0.0, TempoSource::Tags) : TempoHint {};
}

} // namespace dravo
