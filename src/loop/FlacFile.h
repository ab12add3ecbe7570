#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace dravo
{
/** Where a FLAC stream's parts lie (a file, or a stored copy in memory), found here: its
    stream information and its frames, after any ID3v2 tags and past the other metadata blocks.
    The framework's decoder is then shown only the stream information and the frames.

    A stream whose information gives no length is, to the framework's decoder, one to decode
    whole before it gives a sample, looking at nothing (a megabyte of constant frames runs for
    minutes). Its view carries a length filled in by the caller, the most it will decode; the
    decoder then decodes as asked, block by block, and gives silence past the frames.

    Refused (none): no "fLaC" where one belongs, no stream information first, or metadata
    running past the end of the stream.

    Any thread; reads through the given stream, which it leaves anywhere. Pure otherwise.
*/
class FlacFile
{
public:
    static std::optional<FlacFile> read (juce::InputStream& stream);

    /** What comes before the frames in the view the decoder is shown: the stream information,
        with the given length when it gives none. */
    std::vector<char> soundHeader (juce::int64 lengthIfUnknown) const;

    bool isLengthKnown() const noexcept { return length > 0; }
    double getSampleRate() const noexcept { return sampleRate; }

    juce::int64 framesStart = 0, framesLength = 0;   // in the stream; within it

private:
    FlacFile() = default;

    std::vector<std::uint8_t> streamInfo;   // 34 bytes
    juce::int64 length = 0;
    double sampleRate = 0.0;
};
} // namespace dravo
