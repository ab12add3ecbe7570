#pragma once

#include "loop/LoopAnalyser.h"
#include "loop/LoopFixtures.h"
#include "loop/LoopLoader.h"

#include <juce_audio_formats/juce_audio_formats.h>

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

/** The loop's working audio at the host's rate, as the loader made it (nothing heard); empty
    when it could not be loaded. */
inline juce::AudioBuffer<float> loadLoopAudio (const juce::File& file, double hostRate)
{
    const auto result = loadLoopFile (file.getFullPathName(), hostRate, 0.0, {}, analyseNothingHeard);
    return result.loop != nullptr ? result.loop->audio : juce::AudioBuffer<float>();
}
} // namespace dravo::test
