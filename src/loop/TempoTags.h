#pragma once

#include "loop/TempoHint.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace dravo
{
/** Tempo stated in a loop file's own tags. Every reader treats the bytes as hostile: each read
    is bounded, and any failure gives 0 (or the empty hint). Every tempo returned lies within
    40 .. 300 BPM.
*/

constexpr double minTagTempo = 40.0;
constexpr double maxTagTempo = 300.0;
constexpr std::size_t maxTagBodyBytes = 1048576;   // ID3 bodies and FLAC metadata blocks
constexpr int maxFlacBlocks = 64;
constexpr std::size_t oggScanBytes = 65536;
constexpr int maxMp4Depth = 6;
constexpr int maxMp4Atoms = 4096;                   // atoms visited per walk, all depths

/** 32-bit little-endian, 32-bit big-endian and 28-bit syncsafe integers at a position of a byte
    block; nothing when the four bytes are not all inside it.
*/
std::optional<std::uint32_t> readLE32At (const std::uint8_t* data, std::size_t size, std::int64_t pos) noexcept;
std::optional<std::uint32_t> readBE32At (const std::uint8_t* data, std::size_t size, std::int64_t pos) noexcept;
std::optional<std::uint32_t> syncsafe32At (const std::uint8_t* data, std::size_t size, std::int64_t pos) noexcept;

/** The number at the start of a tag text (zero bytes skipped, so UTF-16 works), or 0 when
    there is none or it is out of range.
*/
double parseTempoText (const std::uint8_t* bytes, std::size_t length);

/** TBP / TBPM frame of an ID3v2.2, 2.3 or 2.4 tag at the stream's position. */
double readId3Tempo (juce::InputStream& stream);

/** BPM / TEMPO / TBPM comment of a Vorbis comment block (FLAC and Ogg). */
double readVorbisCommentTempo (const std::uint8_t* bytes, std::size_t length);

/** "tmpo" atom under moov / udta / meta / ilst, searching the atoms between start and end. */
double readMp4Tempo (juce::InputStream& stream, std::int64_t start, std::int64_t end, int depth);

/** Tempo from the decoder's metadata, then from the file's own tag bytes. */
TempoHint readTempoTags (const juce::StringPairArray& decoderMetadata, juce::InputStream& fileBytes);

/** Same as readTempoTags' own-bytes step, on any stream positioned at the file's start. */
double readTempoFromTagBytes (juce::InputStream& stream);
} // namespace dravo
