#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace dravo::test
{
using Bytes = std::vector<std::uint8_t>;

/** A fresh folder under the system's temp folder, deleted with everything in it. The name
    is unique across processes: ctest runs tests side by side, and a name merely free at the
    moment it was picked could be picked by another test too. */
struct TempFolder
{
    TempFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("dravo-test-" + juce::Uuid().toDashedString()))
    {
        folder.createDirectory();
    }

    ~TempFolder() { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    juce::File folder;
};

inline juce::AudioBuffer<float> makeSine (int channels, int length, double rate, double frequency, float amplitude)
{
    juce::AudioBuffer<float> b (channels, length);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            b.setSample (ch, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / rate
                                                              + 0.7 * ch));
    return b;
}

/** Writes audio through one of the framework's writers. */
inline bool writeAudioFile (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& audio,
                            double rate, int bits, const juce::StringPairArray& metadata = {}, int quality = 0)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);

    if (! stream->openedOk())
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate,
                                                                             (unsigned int) audio.getNumChannels(),
                                                                             bits, metadata, quality));
    if (writer == nullptr)
        return false;

    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

/** Debian's MP3 encoder, or none when it is not installed. */
inline juce::File findLame()
{
    for (auto* dir : { "/usr/bin", "/usr/local/bin", "/bin" })
    {
        const auto f = juce::File (dir).getChildFile ("lame");
        if (f.existsAsFile())
            return f;
    }
    return {};
}

/** Encodes a WAV file to MP3 at a constant bit rate. */
inline bool encodeMp3 (const juce::File& lame, const juce::File& wav, const juce::File& mp3,
                       const juce::StringArray& extra = {}, int kbps = 192)
{
    juce::StringArray command { lame.getFullPathName(), "--quiet", "-b", juce::String (kbps) };
    command.addArray (extra);
    command.add (wav.getFullPathName());
    command.add (mp3.getFullPathName());

    juce::ChildProcess process;
    if (! process.start (command))
        return false;
    process.waitForProcessToFinish (60000);
    return process.getExitCode() == 0 && mp3.existsAsFile();
}

inline void putLE16 (Bytes& b, std::uint32_t v) { b.push_back ((std::uint8_t) v); b.push_back ((std::uint8_t) (v >> 8)); }
inline void putLE32 (Bytes& b, std::uint32_t v) { putLE16 (b, v & 0xffff); putLE16 (b, v >> 16); }
inline void putBE16 (Bytes& b, std::uint32_t v) { b.push_back ((std::uint8_t) (v >> 8)); b.push_back ((std::uint8_t) v); }
inline void putBE32 (Bytes& b, std::uint32_t v) { putBE16 (b, v >> 16); putBE16 (b, v & 0xffff); }
inline void putBE24 (Bytes& b, std::uint32_t v) { b.push_back ((std::uint8_t) (v >> 16)); putBE16 (b, v & 0xffff); }
inline void putText (Bytes& b, const std::string& s)
{
    // Byte by byte: GCC 12 sees a false overflow in a range insert once it is inlined here.
    for (auto c : s)
        b.push_back ((std::uint8_t) c);
}
inline void putSyncsafe (Bytes& b, std::uint32_t v)
{
    for (int shift = 21; shift >= 0; shift -= 7)
        b.push_back ((std::uint8_t) ((v >> shift) & 0x7f));
}

/** A chunk of a RIFF file (its size little-endian) or of an AIFF file (big-endian): its name,
    its size, its body and a pad byte to an even length. */
inline Bytes sizedChunk (const std::string& id, const Bytes& body, bool bigEndianSize)
{
    Bytes b;
    putText (b, id);
    if (bigEndianSize)
        putBE32 (b, (std::uint32_t) body.size());
    else
        putLE32 (b, (std::uint32_t) body.size());
    b.insert (b.end(), body.begin(), body.end());
    if (body.size() % 2 != 0)
        b.push_back (0);
    return b;
}

inline Bytes riffChunk (const std::string& id, const Bytes& body) { return sizedChunk (id, body, false); }

/** An acid chunk: flags, root note, reserved, beats, meter, tempo. */
inline Bytes acidChunk (std::uint32_t beats, float tempo)
{
    Bytes body;
    putLE32 (body, 0);
    putLE16 (body, 0);
    putLE16 (body, 0);
    putLE32 (body, 0);
    putLE32 (body, beats);
    putLE16 (body, 4);
    putLE16 (body, 4);
    std::uint32_t t;
    std::memcpy (&t, &tempo, 4);
    putLE32 (body, t);
    return riffChunk ("acid", body);
}

/** The fields of a WAV "fmt " chunk, free to contradict one another. */
struct WavFormat
{
    std::uint32_t tag = 1;             // 1 PCM, 3 float, 0xfffe extensible
    std::uint32_t channels = 2, rate = 44100, bits = 16;
    long long blockAlign = -1;         // -1: channels x bits / 8
    long long bytesPerSecond = -1;     // -1: rate x channels x bits / 8
    std::uint32_t subFormat = 1;       // extensible: its sub-format's code, 1 PCM or 3 float
};

inline Bytes wavFormatChunk (const WavFormat& f)
{
    Bytes fmt;
    putLE16 (fmt, f.tag);
    putLE16 (fmt, f.channels);
    putLE32 (fmt, f.rate);
    putLE32 (fmt, f.bytesPerSecond >= 0 ? (std::uint32_t) f.bytesPerSecond : f.rate * f.channels * f.bits / 8);
    putLE16 (fmt, f.blockAlign >= 0 ? (std::uint32_t) f.blockAlign : f.channels * f.bits / 8);
    putLE16 (fmt, f.bits);

    if (f.tag == 0xfffe)
    {
        putLE16 (fmt, 22);       // size of the extension
        putLE16 (fmt, f.bits);   // valid bits
        putLE32 (fmt, 0);        // channel mask
        putLE32 (fmt, f.subFormat);
        putLE16 (fmt, 0x0000);
        putLE16 (fmt, 0x0010);
        for (auto b : { 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 })
            fmt.push_back ((std::uint8_t) b);
    }

    return riffChunk ("fmt ", fmt);
}

/** A WAV written byte by byte, so that headers can say anything. The data is a 16-bit ramp
    unless dataBytes says otherwise (-1: frames x channels x bits / 8).
*/
inline Bytes makeWavBytes (const WavFormat& format, std::uint32_t frames, const Bytes& extraChunks = {},
                           long long dataBytes = -1)
{
    const auto size = dataBytes >= 0 ? (size_t) dataBytes : (size_t) frames * format.channels * format.bits / 8;
    Bytes data (size);
    for (size_t i = 0; i < size; ++i)
        data[i] = (std::uint8_t) ((i * 7) & 0x3f);

    Bytes body;
    putText (body, "WAVE");
    const auto f = wavFormatChunk (format);
    body.insert (body.end(), f.begin(), f.end());
    body.insert (body.end(), extraChunks.begin(), extraChunks.end());
    const auto d = riffChunk ("data", data);
    body.insert (body.end(), d.begin(), d.end());
    return riffChunk ("RIFF", body);
}

/** A PCM WAV with a consistent header (see above). */
inline Bytes makeWavBytes (std::uint32_t channels, std::uint32_t rate, std::uint32_t bits, std::uint32_t frames,
                           const Bytes& extraChunks = {}, long long dataBytes = -1)
{
    WavFormat format;
    format.channels = channels;
    format.rate = rate;
    format.bits = bits;
    return makeWavBytes (format, frames, extraChunks, dataBytes);
}

inline bool writeBytes (const juce::File& file, const Bytes& bytes)
{
    file.deleteFile();
    return bytes.empty() ? file.create().wasOk() : file.replaceWithData (bytes.data(), bytes.size());
}

/** An ID3v2 tag holding the given frames (already encoded for the version). */
inline Bytes id3Tag (int version, const Bytes& frames, std::uint8_t flags = 0)
{
    Bytes b;
    putText (b, "ID3");
    b.push_back ((std::uint8_t) version);
    b.push_back (0);
    b.push_back (flags);
    putSyncsafe (b, (std::uint32_t) frames.size());
    b.insert (b.end(), frames.begin(), frames.end());
    return b;
}

inline Bytes id3Frame (int version, const std::string& id, const Bytes& content)
{
    Bytes b;
    putText (b, id);

    if (version == 2)
        putBE24 (b, (std::uint32_t) content.size());
    else if (version == 3)
        putBE32 (b, (std::uint32_t) content.size());
    else
        putSyncsafe (b, (std::uint32_t) content.size());

    if (version != 2)
    {
        b.push_back (0);
        b.push_back (0);
    }

    b.insert (b.end(), content.begin(), content.end());
    return b;
}

inline Bytes latin1Text (const std::string& s)
{
    Bytes b { 0 };
    putText (b, s);
    return b;
}

inline Bytes utf16Text (const std::string& s)
{
    Bytes b { 1, 0xFF, 0xFE };
    for (auto c : s)
    {
        b.push_back ((std::uint8_t) c);
        b.push_back (0);
    }
    return b;
}

/** A Vorbis comment block: vendor, count, comments. */
inline Bytes vorbisComments (const std::vector<std::string>& comments, const std::string& vendor = "dravo")
{
    Bytes b;
    putLE32 (b, (std::uint32_t) vendor.size());
    putText (b, vendor);
    putLE32 (b, (std::uint32_t) comments.size());
    for (auto& c : comments)
    {
        putLE32 (b, (std::uint32_t) c.size());
        putText (b, c);
    }
    return b;
}

inline Bytes mp4Atom (const std::string& type, const Bytes& body)
{
    Bytes b;
    putBE32 (b, (std::uint32_t) (body.size() + 8));
    putText (b, type);
    b.insert (b.end(), body.begin(), body.end());
    return b;
}

inline Bytes mp4WithTempo (int tempo)
{
    Bytes data;
    putBE32 (data, 0x15);    // version 0, type: integer
    putBE32 (data, 0);       // locale
    putBE16 (data, (std::uint32_t) tempo);

    Bytes tmpoBody;
    putBE32 (tmpoBody, (std::uint32_t) (data.size() + 8));
    putText (tmpoBody, "data");
    tmpoBody.insert (tmpoBody.end(), data.begin(), data.end());

    Bytes metaBody { 0, 0, 0, 0 };
    const auto ilst = mp4Atom ("ilst", mp4Atom ("tmpo", tmpoBody));
    metaBody.insert (metaBody.end(), ilst.begin(), ilst.end());

    Bytes ftypBody;
    putText (ftypBody, "M4A ");
    putBE32 (ftypBody, 0);

    auto file = mp4Atom ("ftyp", ftypBody);
    const auto moov = mp4Atom ("moov", mp4Atom ("udta", mp4Atom ("meta", metaBody)));
    file.insert (file.end(), moov.begin(), moov.end());
    return file;
}

inline double tempoOfBytes (const Bytes& bytes, double (*reader) (juce::InputStream&))
{
    juce::MemoryInputStream stream (bytes.data(), bytes.size(), false);
    return reader (stream);
}
} // namespace dravo::test
