#pragma once

#include "loop/LoopAnalyser.h"
#include "loop/LoopFixtures.h"
#include "loop/LoopLoader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>

// Loops as they arrive: written as WAV, AIFF, FLAC, Ogg Vorbis or MP3 files and loaded into a
// host, so that encoding, decoding and resampling are part of what is heard.
namespace dravo::test
{
inline const char* const loopFileFormats[] = { "wav", "aiff", "flac", "ogg", "mp3" };

inline bool isLossless (const juce::String& extension) { return extension != "ogg" && extension != "mp3"; }

/** Writes the loop as a file of the given kind (24 bits lossless, 128 kbps lossy); MP3
    through Debian's encoder, as the loader's own fixtures are made. An invalid file when that
    cannot be done. */
inline juce::File writeLoopFile (const TempFolder& temp, const juce::String& extension,
                                 const juce::AudioBuffer<float>& audio, double rate)
{
    const auto file = temp.file ("loop." + extension);
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    auto written = false;

    if (extension == "wav")
        written = writeAudioFile (wav, file, audio, rate, 24);
    else if (extension == "aiff")
        written = writeAudioFile (aiff, file, audio, rate, 24);
    else if (extension == "flac")
        written = writeAudioFile (flac, file, audio, rate, 24, {}, 5);
    else if (extension == "ogg")
        written = writeAudioFile (ogg, file, audio, rate, 16, {}, 4);   // 128 kbps
    else
    {
        const auto source = temp.file ("for-mp3.wav");
        written = writeAudioFile (wav, source, audio, rate, 16) && encodeMp3 (findLame(), source, file, {}, 128);
    }

    return written ? file : juce::File();
}

/** The framework's own format for a file kind ("wav" or ".wav"), to read a file as it would
    without the loader. */
inline std::unique_ptr<juce::AudioFormat> frameworkFormatFor (const juce::String& extension)
{
    const auto kind = extension.trimCharactersAtStart (".");
    if (kind == "wav") return std::make_unique<juce::WavAudioFormat>();
    if (kind == "aiff") return std::make_unique<juce::AiffAudioFormat>();
    if (kind == "flac") return std::make_unique<juce::FlacAudioFormat>();
    if (kind == "ogg") return std::make_unique<juce::OggVorbisAudioFormat>();
    return std::make_unique<juce::MP3AudioFormat>();
}

/** Keeps the first fraction of the file's bytes, as an interrupted copy or download leaves
    it: the header still promises the whole length. */
inline bool cutFile (const juce::File& file, double fraction)
{
    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes))
        return false;

    bytes.setSize ((size_t) (fraction * (double) bytes.getSize()));
    return file.replaceWithData (bytes.getData(), bytes.getSize());
}

/** Sets the size of a WAV file's "data" chunk to claim bytes, whatever the file holds. */
inline bool claimWavData (const juce::File& file, std::uint32_t claim)
{
    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes))
        return false;

    auto* b = static_cast<std::uint8_t*> (bytes.getData());

    for (size_t i = 12; i + 8 <= bytes.getSize(); ++i)
    {
        if (std::memcmp (b + i, "data", 4) == 0)
        {
            for (int k = 0; k < 4; ++k)
                b[i + 4 + (size_t) k] = (std::uint8_t) (claim >> (8 * k));

            return file.replaceWithData (bytes.getData(), bytes.getSize());
        }
    }

    return false;
}

/** The loader's text for a file no decoder can read. */
inline juce::String readError (const juce::String& fileName)
{
    return "Can't read " + fileName + " (WAV, AIFF, FLAC, MP3 or Ogg)";
}

inline Bytes aiffChunk (const std::string& id, const Bytes& body) { return sizedChunk (id, body, true); }

/** An AIFF common chunk, free to say anything; with a compression type (AIFC: "NONE", "sowt",
    "fl32" ...) it has the longer AIFC form. */
inline Bytes aiffCommonChunk (std::uint32_t channels, std::uint32_t frames, std::uint32_t bits, std::uint32_t rate,
                              const std::string& compression = {})
{
    Bytes body;
    putBE16 (body, channels);
    putBE32 (body, frames);
    putBE16 (body, bits);

    // The rate as an 80-bit extended float: the exponent, then the mantissa from its top bit on.
    int top = 0;
    while (top < 31 && (rate >> (top + 1)) != 0)
        ++top;
    putBE16 (body, 16383 + (std::uint32_t) top);
    putBE32 (body, rate << (31 - top));
    putBE32 (body, 0);

    if (! compression.empty())
    {
        putText (body, compression);
        putBE16 (body, 0);   // an empty name, padded
    }

    return aiffChunk ("COMM", body);
}

/** An AIFF sound data chunk holding the given bytes of samples. */
inline Bytes aiffSoundChunk (size_t sampleBytes)
{
    Bytes body;
    putBE32 (body, 0);   // offset
    putBE32 (body, 0);   // block size
    for (size_t i = 0; i < sampleBytes; ++i)
        body.push_back ((std::uint8_t) ((i * 7) & 0x3f));
    return aiffChunk ("SSND", body);
}

/** An AIFF ("AIFF") or AIFC ("AIFC") file made of the given chunks, in their order. */
inline Bytes makeAiffBytes (const std::string& kind, std::initializer_list<Bytes> chunks)
{
    Bytes body;
    putText (body, kind);
    for (const auto& c : chunks)
        body.insert (body.end(), c.begin(), c.end());
    return aiffChunk ("FORM", body);
}

/** A 64-bit WAV of 16-bit stereo frames: its sizes in a "ds64" chunk, the 32-bit ones at their
    most, its data length the data it holds unless one is given.

    Claiming: its data length claims far more than the file holds, its size in the ds64 chunk
    is 2^40, and its RIFF size is 4, not the usual -1. At a data length of 2^63 - 1 the
    framework decoder's position after the data chunk wrapped below zero: it went back to the
    file's start, and the RIFF size led it through the chunks to the data again, round and round. */
inline Bytes rf64WavBytes (std::uint32_t rate, std::uint32_t frames, std::optional<std::uint64_t> claimedData = std::nullopt)
{
    const auto dataBytes = frames * 4;
    const auto dataLength = claimedData.value_or (dataBytes);
    Bytes ds64;
    putLE32 (ds64, 0);   // size of the whole, 64 bits: patched below when not claiming
    putLE32 (ds64, claimedData.has_value() ? 0x100 : 0);
    putLE32 (ds64, (std::uint32_t) dataLength);
    putLE32 (ds64, (std::uint32_t) (dataLength >> 32));
    putLE32 (ds64, frames);
    putLE32 (ds64, 0);
    putLE32 (ds64, 0);   // no table

    WavFormat format;
    format.rate = rate;
    Bytes b;
    putText (b, "RF64");
    putLE32 (b, claimedData.has_value() ? 4 : 0xffffffff);
    putText (b, "WAVE");
    for (const auto& chunk : { riffChunk ("ds64", ds64), wavFormatChunk (format) })
        b.insert (b.end(), chunk.begin(), chunk.end());
    putText (b, "data");
    putLE32 (b, 0xffffffff);
    for (std::uint32_t i = 0; i < dataBytes; ++i)
        b.push_back ((std::uint8_t) ((i * 7) & 0x3f));

    if (! claimedData.has_value())
    {
        const auto whole = (std::uint32_t) b.size() - 8;
        for (int k = 0; k < 4; ++k)
            b[20 + (size_t) k] = (std::uint8_t) (whole >> (8 * k));
    }

    return b;
}

/** An AIFF Apple loop chunk ("basc") giving the beats. */
inline Bytes appleLoopChunk (std::uint32_t beats)
{
    Bytes body;
    putBE32 (body, 1);       // flags
    putBE32 (body, beats);
    putBE16 (body, 60);      // root note
    putBE16 (body, 2);       // major
    putBE16 (body, 4);
    putBE16 (body, 4);
    putBE16 (body, 1);       // a loop, not a one-shot
    for (int i = 0; i < 66; ++i)
        body.push_back (0);
    return aiffChunk ("basc", body);
}

/** Sets the length a FLAC stream's stream information gives (0: none), leaving its frames as
    they are. */
inline void setFlacLength (juce::MemoryBlock& flac, std::uint64_t length)
{
    // After "fLaC" and the block header: 36 bits of length end the 8 bytes from byte 18 on.
    auto* b = static_cast<std::uint8_t*> (flac.getData());
    b[21] = (std::uint8_t) ((b[21] & 0xf0) | ((length >> 32) & 0x0f));
    for (int k = 0; k < 4; ++k)
        b[22 + k] = (std::uint8_t) (length >> (8 * (3 - k)));
}

/** Sets the bits per sample a FLAC stream's stream information gives (1 .. 32), leaving its
    frames as they are. */
inline void setFlacBitsPerSample (juce::MemoryBlock& flac, unsigned int bits)
{
    // After "fLaC" and the block header: two block sizes, two frame sizes, then 20 bits of
    // rate, 3 of channels and 5 of bits - 1, from byte 18 on.
    auto* b = static_cast<std::uint8_t*> (flac.getData());
    const auto field = (bits - 1) & 0x1f;
    b[20] = (std::uint8_t) ((b[20] & 0xfe) | (field >> 4));
    b[21] = (std::uint8_t) ((b[21] & 0x0f) | ((field & 0x0f) << 4));
}

/** A WAV: its header, format and data chunks (as makeWavBytes makes them), then the given bytes
    as they are, the RIFF size counting them all. */
inline Bytes wavWithTrailingBytes (const WavFormat& format, std::uint32_t frames, const Bytes& trailing)
{
    auto b = makeWavBytes (format, frames);
    b.insert (b.end(), trailing.begin(), trailing.end());
    const auto riffSize = (std::uint32_t) b.size() - 8;
    for (int k = 0; k < 4; ++k)
        b[4 + (size_t) k] = (std::uint8_t) (riffSize >> (8 * k));
    return b;
}

/** The head of a WAV list of cue labels and notes ("LIST", its size, "adtl") whose size claims
    the given bytes. */
inline Bytes cueListHead (std::uint32_t claimed)
{
    Bytes b;
    putText (b, "LIST");
    putLE32 (b, claimed);
    putText (b, "adtl");
    return b;
}

/** 657 bytes: an 8-bit mono WAV of 585 samples at 8 kHz, then a list of cue labels cut inside
    its first label, the list claiming to run past the end of the file. The framework's WAV
    decoder walked the list's labels at the end of the file for ever. */
inline Bytes cueListPastTheEndWav()
{
    WavFormat format;
    format.channels = 1;
    format.rate = 8000;
    format.bits = 8;

    auto list = cueListHead (24);   // "adtl" and a label of 12 bytes
    putText (list, "labl");
    putLE32 (list, 12);
    putLE32 (list, 1);
    putText (list, "cut");
    return wavWithTrailingBytes (format, 585, list);
}

/** A one-second 16-bit mono WAV at 44.1 kHz whose trailing list of cue labels ends after its
    header, as a cut download leaves one (88 KB). */
inline Bytes cueListCutAfterItsHeaderWav()
{
    WavFormat format;
    format.channels = 1;
    format.rate = 44100;
    return wavWithTrailingBytes (format, 44100, cueListHead (26));
}

/** The loop's working audio at the host's rate, as the loader made it (nothing heard); empty
    when it could not be loaded. */
inline juce::AudioBuffer<float> loadLoopAudio (const juce::File& file, double hostRate)
{
    const auto result = loadLoopFile (file.getFullPathName(), hostRate, 0.0, {}, analyseNothingHeard);
    return result.loop != nullptr ? result.loop->audio : juce::AudioBuffer<float>();
}
} // namespace dravo::test
