#pragma once

#include "base/StopCheck.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

namespace dravo
{
class CountingInputStream;

/** The framework's decoder of a loop file (or of a stored copy), made on only what decoding
    needs, and the bounded decode of its samples.

    What the decoder is shown: of a WAV or an AIFF, a header written afresh and the sample data
    mapped onto the file's bytes (RiffFile, AiffFile), so no other chunk reaches its parsers;
    of a FLAC stream, its stream information and its frames (FlacFile), with the length filled
    in by limitIfUnknown when the stream gives none it can hold (the decoder would otherwise
    decode the whole stream before its first sample, or believe the length's low 32 bits);
    Ogg Vorbis and MP3 as they are. A decoder whose header it cannot read is refused
    (DecoderHeaderCheck).

    The decode goes block by block up to what the caller asks (the caller bounds it), looks at
    its stop check before each block and tells where the data really end: a header may promise
    more than the file holds (a cut download, a length filled in), and the decoders fill what
    is missing with zero bytes or silence without a word.

    One thread at a time; it reads through the streams its source gives and touches nothing
    shared. Lives no longer than what the source reads from.
*/
class LoopDecoder
{
public:
    /** A new stream over the whole file, from its start, at each call. */
    using Source = std::function<std::unique_ptr<juce::InputStream>()>;

    /** The most samples to decode of a stream that gives no length, at its sample rate. */
    using LengthLimit = std::function<juce::int64 (double sampleRate)>;

    /** The decoder for the extension (".wav", ".bwf", ".aiff", ".aif", ".flac", ".ogg", ".mp3",
        any case), or none when no decoder for it can read what the source holds. */
    static std::unique_ptr<LoopDecoder> open (const juce::String& extension, const Source& source,
                                              const LengthLimit& limitIfUnknown);

    ~LoopDecoder();

    const juce::AudioFormatReader& getReader() const noexcept { return *reader; }
    bool isMp3() const;

    /** The samples the header promises, or limitIfUnknown's when it gives none. */
    juce::int64 getLength() const noexcept;
    bool isLengthKnown() const noexcept { return lengthKnown; }

    /** The header claims more samples than the decoder can hold (2^32 or more), more than any
        loop has; decoded as a stream that gives no length. */
    bool isLengthBeyondDecoder() const noexcept { return lengthBeyondDecoder; }

    /** The tempo facts a WAV's acid chunk or an AIFF's Apple loop chunk gives, with the keys and
        texts the framework's decoders give them ("acid beats", "acid tempo", "apple beats"). */
    const juce::StringPairArray& getTags() const noexcept { return tags; }

    /** Decodes the buffer's length in samples from the start sample on, block by block, and
        returns how many of them the file really holds. Later samples in the buffer are not the
        file's (nor cleared). Stopped before a block, it returns what it has. */
    int decode (juce::int64 start, juce::AudioBuffer<float>& buffer, const StopCheck& stop);

private:
    LoopDecoder() = default;

    std::unique_ptr<juce::AudioFormatReader> reader;
    CountingInputStream* bytes = nullptr;   // owned by the reader
    juce::StringPairArray tags;
    bool lengthKnown = true;
    bool lengthBeyondDecoder = false;

    // How it was opened, to open it again.
    juce::String extension;
    Source source;
    LengthLimit limitIfUnknown;

    int samplesBefore (juce::int64 start, int from, int blockEnd, const StopCheck& stop) const;
};
} // namespace dravo
