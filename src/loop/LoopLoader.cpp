#include "loop/LoopLoader.h"

#include "loop/FileNameHints.h"
#include "loop/Resampler.h"
#include "loop/TempoTags.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace dravo
{
namespace
{
constexpr double maxHostRate = 1.0e6;
constexpr double capSeconds = 60.0;
constexpr unsigned int maxFileChannels = 256;

struct DecoderChoice
{
    std::unique_ptr<juce::AudioFormat> format;
    juce::StringArray extensions;
};

// Asked in this order; a file is offered to every format that claims its extension.
std::vector<DecoderChoice> makeDecoderList()
{
    std::vector<DecoderChoice> list;
    list.push_back ({ std::make_unique<juce::WavAudioFormat>(), { ".wav", ".bwf" } });
    list.push_back ({ std::make_unique<juce::AiffAudioFormat>(), { ".aiff", ".aif" } });
    list.push_back ({ std::make_unique<juce::FlacAudioFormat>(), { ".flac" } });
    list.push_back ({ std::make_unique<juce::OggVorbisAudioFormat>(), { ".ogg" } });
   #if JUCE_USE_MP3AUDIOFORMAT
    list.push_back ({ std::make_unique<juce::MP3AudioFormat>(), { ".mp3" } });
   #endif
    return list;
}

std::unique_ptr<juce::AudioFormatReader> openDecoder (const juce::File& file)
{
    const auto extension = file.getFileExtension().toLowerCase();

    if (extension.isEmpty())
        return {};

    for (auto& choice : makeDecoderList())
    {
        if (! choice.extensions.contains (extension))
            continue;

        auto stream = std::make_unique<juce::FileInputStream> (file);

        if (! stream->openedOk())
            continue;

        if (auto* reader = choice.format->createReaderFor (stream.release(), true))
            return std::unique_ptr<juce::AudioFormatReader> (reader);
    }

    return {};
}

void replaceNonFiniteSamples (juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* data = buffer.getWritePointer (ch);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (data[i]))
                data[i] = 0.0f;
    }
}

LoopLoadResult loadFromDecoder (juce::AudioFormatReader& reader, const juce::File& file, const juce::String& path,
                                const juce::String& fileName, double hostRate, double songBpm, TempoHint hint,
                                const LoopAnalyser& analyser)
{
    const auto fileRate = reader.sampleRate;

    // Frames wider than the decoders' own scratch buffers make them spin without progress; no loop
    // file has that many channels or such wide samples.
    if (reader.numChannels == 0 || reader.numChannels > maxFileChannels || reader.bitsPerSample > 64)
        return { {}, "Can't read " + fileName + " (WAV, AIFF, FLAC, MP3 or Ogg)" };

    if (! Loop::isUsableFileRate (fileRate))
        return { {}, fileName + " has an unsupported sample rate" };

    const auto streamLength = std::max ((juce::int64) 0, reader.lengthInSamples);
    Mp3PlayRange range { 0, streamLength };

    if (reader.getFormatName() == "MP3 file")
        range = readMp3GaplessRange (reader, file);

    const auto length = range.end - range.start;
    const auto seconds = (double) length / fileRate;
    const auto name = loopNameFromFileName (fileName);

    if (! hint.hasTempo())
    {
        hint = readTempoTags (reader, file);

        if (! hint.hasTempo())
            hint = tempoFromName (name, seconds);
    }

    auto cap = 1 + (juce::int64) (capSeconds * fileRate);
    const bool cutAtCap = length > cap;

    if (cutAtCap && hint.hasTempo())
    {
        // End the shortened loop on a bar line.
        const auto bpm = hint.bpm > 0.0 ? hint.bpm : hint.beats * 60.0 / seconds;
        hint = TempoHint::fromTempo (bpm, 0.0, hint.source);
        const auto bars = std::floor (bpm * 60.0 / 240.0 + 1e-9);

        if (std::isfinite (bars) && bars >= 1.0)
            cap = (juce::int64) std::llrint (bars * 240.0 / bpm * fileRate);
    }

    const auto n = std::min (cap, length);

    if (n < minLoopSamples)
        return { {}, fileName + " is too short" };

    const int channels = reader.numChannels > 1 ? 2 : 1;
    juce::AudioBuffer<float> decoded (channels, (int) n);
    decoded.clear();
    reader.read (&decoded, 0, (int) n, range.start, true, channels > 1);

    auto loop = buildLoop (decoded, fileRate, hostRate, songBpm, name, hint, cutAtCap, analyser);

    if (loop == nullptr || loop->audio.getNumSamples() == 0)
        return { {}, fileName + " can't be played at this sample rate" };

    loop->path = path;
    loop->cut = cutAtCap || loop->cut;
    loop->makeStoredCopy();
    return { loop, {} };
}
} // namespace

LoopAnalysis analyseNothingHeard (const juce::AudioBuffer<float>&, double, double, bool, const TempoHint&, bool)
{
    return {};
}

juce::String loopFileName (const juce::String& path)
{
    // Cut at either separator: a project saved on another platform may give a path with backslashes.
    const auto cutAt = std::max (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
    return path.substring (cutAt + 1);
}

juce::String loopNameFromFileName (const juce::String& fileName)
{
    const auto point = fileName.lastIndexOfChar ('.');
    return point > 0 ? fileName.substring (0, point) : fileName;
}

LoopLoadResult loadLoopFile (const juce::String& path, double hostRate, double songBpm, TempoHint hint,
                             const LoopAnalyser& analyser)
{
    const auto fileName = loopFileName (path);

    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return { {}, "Can't find " + fileName };

    const juce::File file (path);

    if (! file.existsAsFile())
        return { {}, "Can't find " + fileName };

    if (! (hostRate > 0.0 && hostRate <= maxHostRate))
        return { {}, fileName + " can't be played at this sample rate" };

    try
    {
        auto reader = openDecoder (file);

        if (reader == nullptr)
            return { {}, "Can't read " + fileName + " (WAV, AIFF, FLAC, MP3 or Ogg)" };

        return loadFromDecoder (*reader, file, path, fileName, hostRate, songBpm, hint, analyser);
    }
    catch (const std::bad_alloc&)
    {
        return { {}, fileName + " is too large to load" };
    }
}

Loop::Ptr buildLoop (const juce::AudioBuffer<float>& decoded, double fileRate, double hostRate, double songBpm,
                     const juce::String& name, TempoHint hint, bool cut, const LoopAnalyser& analyser)
{
    Loop::Ptr loop (new Loop());
    loop->name = name;
    loop->fileRate = fileRate;

    auto stereo = toStereo (decoded);
    replaceNonFiniteSamples (stereo);

    const auto limit = (juce::int64) (fileRate * capSeconds);

    if ((juce::int64) stereo.getNumSamples() > limit)
    {
        stereo.setSize (2, (int) std::max ((juce::int64) 0, limit), true);
        loop->cut = true;
        cut = true;
    }

    if (! hint.hasTempo() && ! cut)
        hint = tempoFromName (name, fileRate > 0.0 ? (double) stereo.getNumSamples() / fileRate : 0.0);

    loop->fileAudio = std::move (stereo);
    loop->rate = hostRate;
    loop->audio = resampleBuffer (loop->fileAudio, fileRate, hostRate);
    loop->analysis = analyser ? analyser (loop->audio, hostRate, songBpm, true, hint, cut) : LoopAnalysis {};

    int root = 0;
    bool minor = false;

    if (keyFromName (name, root, minor))
    {
        loop->analysis.keyRoot = root;
        loop->analysis.heardKeyRoot = root;
        loop->analysis.minor = minor;
        loop->analysis.heardMinor = minor;
        loop->analysis.keyFromName = true;
    }

    return loop;
}

Mp3PlayRange readMp3GaplessRange (juce::InputStream& stream, juce::int64 streamLength)
{
    const Mp3PlayRange whole { 0, streamLength };
    std::uint8_t header[10] = {};

    if (! stream.setPosition (0))
        return whole;

    const auto headerRead = stream.read (header, 10);
    juce::int64 offset = 0;

    if (headerRead == 10 && std::memcmp (header, "ID3", 3) == 0)
    {
        offset = (juce::int64) *syncsafe32At (header, 10, 6) + 10 + ((header[5] & 16) != 0 ? 10 : 0);

        if (offset > stream.getTotalLength())
            return whole;
    }

    if (! stream.setPosition (offset))
        return whole;

    std::vector<std::uint8_t> bytes (4096);
    const auto got = stream.read (bytes.data(), (int) bytes.size());

    if (got <= 0)
        return whole;

    const auto n = (juce::int64) got;
    const auto* b = bytes.data();
    juce::int64 frame = -1;

    for (juce::int64 i = 0; i + 4 <= n; ++i)
    {
        if (b[i] == 0xFF && (b[i + 1] & 0xE6) == 0xE2 && (b[i + 1] & 0x18) != 0x08)
        {
            frame = i;
            break;
        }
    }

    if (frame < 0)
        return whole;

    const bool mpeg1 = (b[frame + 1] & 0x18) == 0x18;
    const bool mono = b[frame + 3] > 191;
    const int sideInfo = mono ? (mpeg1 ? 17 : 9) : (mpeg1 ? 32 : 17);
    const auto x = frame + 4 + sideInfo;

    if (x + 8 > n || (std::memcmp (b + x, "Xing", 4) != 0 && std::memcmp (b + x, "Info", 4) != 0))
        return whole;

    const auto flags = b[x + 7];
    auto t = x + 8;
    if ((flags & 1) != 0) t += 4;
    if ((flags & 2) != 0) t += 4;
    if ((flags & 4) != 0) t += 100;
    if ((flags & 8) != 0) t += 4;

    if (t + 24 > n
        || (std::memcmp (b + t, "LAME", 4) != 0 && std::memcmp (b + t, "Lavc", 4) != 0 && std::memcmp (b + t, "Lavf", 4) != 0))
        return whole;

    const auto delay = (juce::int64) (b[t + 21] * 16 + (b[t + 22] >> 4)) + 529;
    const auto padding = (juce::int64) ((b[t + 22] & 0x0F) * 256 + b[t + 23]);
    const auto end = std::min (streamLength, streamLength - padding + 529);

    if (delay < end)
        return { delay, end };

    return whole;
}

Mp3PlayRange readMp3GaplessRange (const juce::AudioFormatReader& decoder, const juce::File& file)
{
    const auto length = std::max ((juce::int64) 0, decoder.lengthInSamples);
    juce::FileInputStream stream (file);

    if (! stream.openedOk())
        return { 0, length };

    return readMp3GaplessRange (stream, length);
}
} // namespace dravo
