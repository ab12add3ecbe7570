#pragma once

#include "loop/LoopFileFixtures.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

// Loop files built to walk the framework's decoders, as a broken download or a hostile sample
// pack would: chunks that claim more than they hold, counts a decoder loops over, entries that
// each make it read the rest of the file, XML nested deeper than a stack, FLAC frames that
// decode to hours, FLAC lengths the decoder cannot hold. Written byte by byte; sizes can be
// scaled down (fuzz seeds).
namespace dravo::test
{
/** A chunk whose size field claims any length, whatever body follows. */
inline Bytes claimingChunk (const std::string& id, std::uint32_t claimed, const Bytes& body, bool bigEndianSize = false)
{
    Bytes b;
    putText (b, id);
    if (bigEndianSize)
        putBE32 (b, claimed);
    else
        putLE32 (b, claimed);
    b.insert (b.end(), body.begin(), body.end());
    return b;
}

inline Bytes joined (Bytes a, const Bytes& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

inline Bytes repeated (const Bytes& piece, size_t times)
{
    Bytes b;
    b.reserve (piece.size() * times);
    for (size_t i = 0; i < times; ++i)
        b.insert (b.end(), piece.begin(), piece.end());
    return b;
}

/** 8000 frames of 16-bit mono sound at 44.1 kHz, then the given chunks (16 KB and theirs). */
inline Bytes soundWavThen (const Bytes& chunks)
{
    WavFormat format;
    format.channels = 1;
    return wavWithTrailingBytes (format, 8000, chunks);
}

/** The same sound as an AIFF: its common and sound data chunks, then the given chunks. */
inline Bytes soundAiffThen (const Bytes& chunks, std::uint32_t frames = 8000)
{
    auto body = aiffCommonChunk (1, frames, 16, 44100);
    const auto sound = aiffSoundChunk (frames * 2);
    body.insert (body.end(), sound.begin(), sound.end());
    body.insert (body.end(), chunks.begin(), chunks.end());

    Bytes form;
    putText (form, "AIFF");
    form.insert (form.end(), body.begin(), body.end());
    return aiffChunk ("FORM", form);
}

//==============================================================================
/** FLAC's frame checksums: CRC-8 (x^8 + x^2 + x + 1) over a frame header, CRC-16
    (x^16 + x^15 + x^2 + 1) over a whole frame. */
inline std::uint32_t flacCrc (const Bytes& bytes, int width, std::uint32_t polynomial)
{
    const auto top = 1u << (width - 1);
    const auto mask = (width == 32 ? 0u : (1u << width)) - 1u;
    std::uint32_t crc = 0;

    for (auto byte : bytes)
    {
        crc ^= (std::uint32_t) byte << (width - 8);

        for (int bit = 0; bit < 8; ++bit)
            crc = ((crc & top) != 0 ? (crc << 1) ^ polynomial : crc << 1) & mask;
    }

    return crc;
}

/** A FLAC stream of stereo 24-bit frames at the rate, each blockSize samples of one constant
    value per channel (about 20 bytes a frame), whose stream information claims the given count
    of samples (36 bits; 0: none, as a stream written without seeking back gives). */
inline Bytes constantFlacClaiming (std::uint32_t rate, std::uint32_t frames, std::uint32_t blockSize, std::uint64_t claimed)
{
    Bytes b;
    putText (b, "fLaC");
    b.push_back (0x80);   // the last metadata block: stream information
    putBE24 (b, 34);
    putBE16 (b, blockSize);
    putBE16 (b, blockSize);
    putBE24 (b, 0);
    putBE24 (b, 0);

    const auto fields = ((std::uint64_t) rate << 44) | ((std::uint64_t) 1 << 41) | ((std::uint64_t) 23 << 36)
                        | (claimed & 0xfffffffffull);
    putBE32 (b, (std::uint32_t) (fields >> 32));
    putBE32 (b, (std::uint32_t) fields);
    for (int i = 0; i < 16; ++i)
        b.push_back (0);   // no checksum of the audio

    for (std::uint32_t n = 0; n < frames; ++n)
    {
        // Sync, fixed block size; the size follows the header (16 bits), the rate is the
        // stream's; two independent channels of 24 bits; the frame number in UTF-8.
        Bytes frame { 0xff, 0xf8, 0x70, 0x1c };

        if (n < 0x80)
            frame.push_back ((std::uint8_t) n);
        else if (n < 0x800)
            frame.insert (frame.end(), { (std::uint8_t) (0xc0 | (n >> 6)), (std::uint8_t) (0x80 | (n & 0x3f)) });
        else if (n < 0x10000)
            frame.insert (frame.end(), { (std::uint8_t) (0xe0 | (n >> 12)), (std::uint8_t) (0x80 | ((n >> 6) & 0x3f)),
                                         (std::uint8_t) (0x80 | (n & 0x3f)) });
        else
            frame.insert (frame.end(), { (std::uint8_t) (0xf0 | (n >> 18)), (std::uint8_t) (0x80 | ((n >> 12) & 0x3f)),
                                         (std::uint8_t) (0x80 | ((n >> 6) & 0x3f)), (std::uint8_t) (0x80 | (n & 0x3f)) });

        putBE16 (frame, blockSize - 1);
        frame.push_back ((std::uint8_t) flacCrc (frame, 8, 0x07));

        for (std::uint32_t value : { 0x100000u, 0xf00000u })   // a constant subframe each
        {
            frame.push_back (0);
            putBE24 (frame, value);
        }

        putBE16 (frame, flacCrc (frame, 16, 0x8005));
        b.insert (b.end(), frame.begin(), frame.end());
    }

    return b;
}

/** The same, its stream information giving its true length, or none (0). */
inline Bytes constantFlac (std::uint32_t rate, std::uint32_t frames, std::uint32_t blockSize, bool givesLength)
{
    return constantFlacClaiming (rate, frames, blockSize, givesLength ? (std::uint64_t) frames * blockSize : 0);
}

//==============================================================================
/** Frames of MPEG-1 Layer III, 128 kbps, 44.1 kHz, joint stereo with intensity stereo on,
    whose side information and main data are random bytes (from the seed): the decoder's
    intensity-stereo step then meets long bands past the last, which it indexed past its array. */
inline Bytes intensityStereoMp3 (int seed, int frames = 8)
{
    juce::Random random (seed);
    Bytes b;

    for (int f = 0; f < frames; ++f)
    {
        b.insert (b.end(), { 0xff, 0xfb, 0x90, 0x50 });   // 417 bytes a frame, no padding
        const auto sideInfo = b.size();

        for (int i = 4; i < 417; ++i)
            b.push_back ((std::uint8_t) random.nextInt (256));

        // No bytes from earlier frames: each frame's main data is its own.
        b[sideInfo] = 0;
        b[sideInfo + 1] &= 0x7f;
    }

    return b;
}

//==============================================================================
/** A file of one class, as seen in the field, and what a load makes of it: the samples of the
    sound it holds (its hostile part left out), or a refusal. */
struct HostileFile
{
    std::string name;   // with its extension
    Bytes bytes;
    int samples;        // the loop's file audio; -1: refused; 0: either (random frames)
};

/** Every class at its size in the field (scale 1), or with its counts and nesting scaled down
    (fuzz seeds); the sound each holds stays whole. */
inline std::vector<HostileFile> hostileLoopFiles (double scale = 1.0)
{
    const auto scaled = [scale] (double n) { return (size_t) std::max (4.0, n * scale); };
    const int sound = 8000;   // soundWavThen, soundAiffThen
    std::vector<HostileFile> files;

    // WAV: a cue list claiming 2 GB and counting 2^31 - 1 points, and nothing else (24 bytes).
    {
        Bytes cue;
        putLE32 (cue, 0x7fffffff);
        Bytes riff;
        putText (riff, "WAVE");
        const auto chunk = claimingChunk ("cue ", 0x7fffffff, cue);
        riff.insert (riff.end(), chunk.begin(), chunk.end());
        files.push_back ({ "cue-count.wav", riffChunk ("RIFF", riff), -1 });
    }

    // WAV: a sampler chunk claiming room for 2,000,000 loops, and counting them.
    {
        constexpr std::uint32_t loops = 2000000;
        Bytes smpl (28, 0);
        putLE32 (smpl, loops);
        putLE32 (smpl, 0);
        files.push_back ({ "smpl-loops.wav", soundWavThen (claimingChunk ("smpl", 36 + 24 * loops, smpl)), sound });
    }

    // WAV: lists of cue labels, each entry making the decoder read the rest of the file.
    for (const auto& [name, entry, count] : { std::tuple<const char*, Bytes, double> { "adtl-labels.wav", claimingChunk ("labl", 3, { 1, 2, 3, 0 }), 80000 },
                                              std::tuple<const char*, Bytes, double> { "adtl-empty-labels.wav", joined (claimingChunk ("labl", 0, {}), claimingChunk ("ltxt", 0, {})), 60000 } })
    {
        Bytes list;
        putText (list, "adtl");
        const auto entries = repeated (entry, scaled (count));
        list.insert (list.end(), entries.begin(), entries.end());
        files.push_back ({ name, soundWavThen (riffChunk ("LIST", list)), sound });
    }

    // WAV: a broadcast extension claiming 2 GB, with a coding history.
    {
        Bytes bext (602, 0);
        putText (bext, "A=PCM,F=44100,W=16,M=mono,T=original\r\n");
        files.push_back ({ "bext-2gb.wav", soundWavThen (claimingChunk ("bext", 0x7fffffff, bext)), sound });
    }

    // WAV: chunks the decoder allocates for, each claiming 4 GB.
    for (const auto* id : { "bext", "smpl", "cue ", "inst" })
        files.push_back ({ std::string ("4gb-") + juce::String (id).trim().toStdString() + ".wav",
                           soundWavThen (claimingChunk (id, 0xffffffff, Bytes (64, 0x41))), sound });

    // WAV: XML nested deeper than a stack holds.
    for (const auto* id : { "iXML", "axml" })
    {
        Bytes xml;
        const auto depth = scaled (40000);
        for (size_t i = 0; i < depth; ++i)
            putText (xml, "<a>");
        files.push_back ({ std::string ("nested-") + id + ".wav", soundWavThen (riffChunk (id, xml)), sound });
    }

    // AIFF: markers and comments, 100 chunks each claiming 65,535 entries.
    for (const auto* id : { "MARK", "COMT" })
    {
        Bytes entries;
        putBE16 (entries, 65535);
        putText (entries, "ab");
        files.push_back ({ std::string ("entries-") + id + ".aiff",
                           soundAiffThen (repeated (aiffChunk (id, entries), scaled (100))), sound });
    }

    // AIFF: empty category chunks, each making the decoder read the rest of the file.
    files.push_back ({ "cate-empty.aiff", soundAiffThen (repeated (aiffChunk ("cate", {}), scaled (120000))), sound });

    // AIFF: an instrument chunk claiming 4 GB.
    files.push_back ({ "inst-4gb.aiff", soundAiffThen (claimingChunk ("INST", 0xffffffff, Bytes (20, 0x41), true)), sound });

    // AIFF: a category chunk cut short, its tag read past its buffer (found by fuzzing, 49 KB).
    files.push_back ({ "cate-cut.aiff", soundAiffThen (claimingChunk ("cate", 6, { 0, 0, 0, 0, 'A', 'b' }, true), 24000), 24000 });

    // FLAC: no length given, then 28,000 constant frames of 65,535 samples (1.8 billion).
    const auto frames = (std::uint32_t) scaled (28000);
    files.push_back ({ "constant-frames.flac", constantFlac (44100, frames, 65535, false), (int) std::min (60 * 44100u, frames * 65535u) });

    // FLAC: the same frames claiming 2^32 and 2^33 samples, whose low 32 bits (all the decoder
    // keeps) are 0, which sent it through the whole stream to count it; and 2^32 + 5, five to it.
    for (const auto& [name, claimed] : { std::pair<const char*, std::uint64_t> { "claims-2^32.flac", 1ull << 32 },
                                         std::pair<const char*, std::uint64_t> { "claims-2^33.flac", 1ull << 33 },
                                         std::pair<const char*, std::uint64_t> { "claims-2^32+5.flac", (1ull << 32) + 5 } })
        files.push_back ({ name, constantFlacClaiming (44100, frames, 65535, claimed), (int) std::min (60 * 44100u, frames * 65535u) });

    // MP3: intensity-stereo frames of random data.
    files.push_back ({ "intensity-stereo.mp3", intensityStereoMp3 (1), 0 });

    return files;
}
} // namespace dravo::test
