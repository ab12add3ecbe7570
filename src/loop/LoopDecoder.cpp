#include "loop/LoopDecoder.h"

#include "loop/AiffFile.h"
#include "loop/CountingInputStream.h"
#include "loop/DecoderHeaderCheck.h"
#include "loop/FlacFile.h"
#include "loop/RiffFile.h"
#include "loop/SplicedInputStream.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace dravo
{
namespace
{
constexpr int blockSamples = 4096;

/** How a format's files are shown to its decoder. */
enum class Shown
{
    riff,     // a header of our own and the sample data
    aiff,
    flac,     // the stream information and the frames
    asItIs
};

struct Format
{
    std::unique_ptr<juce::AudioFormat> format;
    juce::StringArray extensions;
    Shown shown;
};

// Asked in this order; a file is offered to every format that claims its extension.
std::vector<Format> makeFormats()
{
    std::vector<Format> list;
    list.push_back ({ std::make_unique<juce::WavAudioFormat>(), { ".wav", ".bwf" }, Shown::riff });
    list.push_back ({ std::make_unique<juce::AiffAudioFormat>(), { ".aiff", ".aif" }, Shown::aiff });
    list.push_back ({ std::make_unique<juce::FlacAudioFormat>(), { ".flac" }, Shown::flac });
    list.push_back ({ std::make_unique<juce::OggVorbisAudioFormat>(), { ".ogg" }, Shown::asItIs });
   #if JUCE_USE_MP3AUDIOFORMAT
    list.push_back ({ std::make_unique<juce::MP3AudioFormat>(), { ".mp3" }, Shown::asItIs });
   #endif
    return list;
}

/** What the decoder is shown of a file (and what was learnt on the way): a header of our own and
    the sample data, or the file as it is. */
struct View
{
    std::unique_ptr<juce::InputStream> stream;
    SoundParts parts;
};

std::optional<SoundParts> partsOf (Shown shown, juce::InputStream& file, const LoopDecoder::LengthLimit& limitIfUnknown)
{
    switch (shown)
    {
        case Shown::riff:    return RiffFile::read (file);
        case Shown::aiff:    return AiffFile::read (file);
        case Shown::flac:    return FlacFile::read (file, limitIfUnknown);
        case Shown::asItIs:  break;
    }

    return SoundParts {};
}

std::optional<View> viewOf (Shown shown, std::unique_ptr<juce::InputStream> file, const LoopDecoder::LengthLimit& limitIfUnknown)
{
    if (file == nullptr)
        return std::nullopt;

    auto parts = partsOf (shown, *file, limitIfUnknown);

    if (! parts.has_value())
        return std::nullopt;

    if (shown == Shown::asItIs)
        return View { std::move (file), std::move (*parts) };

    auto spliced = std::make_unique<SplicedInputStream> (std::move (file));
    spliced->addBytes (parts->header.data(), parts->header.size());
    spliced->addRange (parts->dataStart, parts->dataLength);
    return View { std::move (spliced), std::move (*parts) };
}

/** How a decoder fills what a file's header promises but the file does not hold. */
enum class MissingData
{
    zeroBytes,     // PCM: missing bytes are read as zeros, which 8-bit unsigned samples play at full scale
    silence,       // FLAC: the decoder asks for more after the end, then gives silence
    neverDecoded   // Ogg: the length is that of the last whole page; MP3: cut at its whole frames first
};

MissingData missingDataOf (const juce::AudioFormatReader& reader)
{
    const auto format = reader.getFormatName();

    if (format == "WAV file" || format == "AIFF file")
        return MissingData::zeroBytes;

    return format == "Ogg-Vorbis file" || format == "MP3 file" ? MissingData::neverDecoded : MissingData::silence;
}

/** Samples [from, to) of the buffer without the silence at their end. */
int endOfSound (const juce::AudioBuffer<float>& buffer, int from, int to)
{
    for (int i = to; i > from; --i)
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            if (buffer.getSample (ch, i - 1) != 0.0f)
                return i;

    return from;
}
} // namespace

LoopDecoder::~LoopDecoder() = default;

std::unique_ptr<LoopDecoder> LoopDecoder::open (const juce::String& extension, const Source& source,
                                                const LengthLimit& limitIfUnknown)
{
    for (auto& format : makeFormats())
    {
        if (! format.extensions.contains (extension, true))
            continue;

        auto view = viewOf (format.shown, source(), limitIfUnknown);

        if (! view.has_value())
            continue;

        auto counted = std::make_unique<CountingInputStream> (std::move (view->stream));
        auto* bytes = counted.get();
        std::unique_ptr<juce::AudioFormatReader> reader (format.format->createReaderFor (counted.release(), true));

        if (reader == nullptr)
            continue;

        if (const auto raw = source(); raw == nullptr || ! DecoderHeaderCheck::canRead (*reader, *raw))
            continue;

        std::unique_ptr<LoopDecoder> decoder (new LoopDecoder());
        decoder->reader = std::move (reader);
        decoder->bytes = bytes;
        decoder->tags = view->parts.tags;
        decoder->lengthKnown = view->parts.lengthKnown;
        decoder->lengthBeyondDecoder = view->parts.lengthBeyondDecoder;
        decoder->extension = extension;
        decoder->source = source;
        decoder->limitIfUnknown = limitIfUnknown;
        return decoder;
    }

    return nullptr;
}

bool LoopDecoder::isMp3() const
{
    return reader->getFormatName() == "MP3 file";
}

juce::int64 LoopDecoder::getLength() const noexcept
{
    return std::max ((juce::int64) 0, reader->lengthInSamples);
}

int LoopDecoder::decode (juce::int64 start, juce::AudioBuffer<float>& buffer, const StopCheck& stop)
{
    const auto missing = missingDataOf (*reader);
    const auto bytesPerFrame = (juce::int64) reader->numChannels * reader->bitsPerSample / 8;
    const auto count = buffer.getNumSamples();

    bytes->resetCounts();

    for (int done = 0; done < count;)
    {
        if (stopAsked (stop))
            return done;

        const auto n = std::min (blockSamples, count - done);

        // What the decoder leaves unwritten reads as silence.
        buffer.clear (done, n);

        const auto before = bytes->getCounts();
        const auto read = reader->read (&buffer, done, n, start + done, true, buffer.getNumChannels() > 1);
        const auto after = bytes->getCounts();

        if (missing == MissingData::zeroBytes && after.shortReads > before.shortReads && bytesPerFrame > 0)
            return done + (int) std::min ((juce::int64) n, (after.bytes - before.bytes) / bytesPerFrame);

        if (! read || (missing == MissingData::silence && after.readsPastEnd > before.readsPastEnd))
        {
            const auto end = endOfSound (buffer, done, done + n);

            // A stream that gave no length is decoded whole, silence of its own at its end too.
            return lengthKnown || end == done + n ? end : samplesBefore (start, end, done + n, stop);
        }

        done += n;
    }

    return count;
}

/** Where the samples of a stream that gave no length end in [from, blockEnd) of the buffer,
    the decoder having run out before blockEnd and given silence from `from` on: a decoder made
    afresh decodes up to `from` and then a sample at a time, until it asks for more than the
    stream holds. `from` when that cannot be told. */
int LoopDecoder::samplesBefore (juce::int64 start, int from, int blockEnd, const StopCheck& stop) const
{
    const auto again = open (extension, source, limitIfUnknown);

    if (again == nullptr)
        return from;

    juce::AudioBuffer<float> scratch (2, blockSamples);

    for (int done = 0; done < from; done += blockSamples)
    {
        if (stopAsked (stop))
            return from;

        again->reader->read (&scratch, 0, std::min (blockSamples, from - done), start + done, true, true);
    }

    again->bytes->resetCounts();

    for (int i = from; i < blockEnd; ++i)
    {
        again->reader->read (&scratch, 0, 1, start + i, true, true);

        if (again->bytes->getCounts().readsPastEnd > 0)
            return i;
    }

    return from;
}
} // namespace dravo
