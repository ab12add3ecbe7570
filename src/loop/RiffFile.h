#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace dravo
{
/** What a WAV file (RIFF or RF64) holds for a loop, found by walking its chunks here: the
    format, where the sample data lie and the tempo facts of its acid chunk. The framework's
    decoder is then shown only a header written afresh (format, and the 64-bit sizes of an
    RF64) and the sample data, mapped onto the file's bytes (soundHeader, dataStart,
    dataLength): no other chunk reaches it, whatever it is named.

    The walk goes from chunk to chunk as the framework's decoder walks them (the same end of
    the RIFF, the same stop at an empty chunk it does not know, the last data chunk), so every
    file finds the same format, samples and tags it found there. It reads only chunk headers,
    the format and the acid chunk's fixed fields, each bounded by its chunk and by the file's
    real size. Sample data running past the end of the file are cut to what it holds; any other
    chunk running past it ends the walk, before anything is read of it.

    Refused (no RiffFile): not a WAV; no format or a format chunk cut short; format chunks that
    disagree; no sample data; channels, frame sizes or sample sizes the decoder has no code for
    (read with a size above 64 bits, an extensible format past maxNamedChannels channels or a
    frame that is not channels x bytes, the decoder would divide by what the header says, name
    channel types that do not exist or read the samples out of step); Vorbis packed in a WAV.

    Any thread; reads through the given stream, which it leaves anywhere. Pure otherwise.
*/
class RiffFile
{
public:
    static std::optional<RiffFile> read (juce::InputStream& file);

    /** The most channels of an extensible format: past them the decoder's channel layout runs
        out of channel types. */
    static constexpr unsigned int maxNamedChannels = 128;

    /** What comes before the sample data in the view the decoder is shown. */
    std::vector<char> soundHeader() const;

    juce::int64 dataStart = 0, dataLength = 0;   // in the file; within it

    /** "acid beats" and "acid tempo" with the texts the framework's decoder gives them, when the
        file has an acid chunk. */
    juce::StringPairArray tags;

private:
    RiffFile() = default;

    bool rf64 = false;
    std::vector<std::uint8_t> format;   // the format chunk's fields the decoder reads (16 to 40 bytes)
};
} // namespace dravo
