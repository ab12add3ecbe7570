#pragma once

#include "loop/SoundParts.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace dravo
{
/** What a WAV file (RIFF or RF64) holds for a loop, found by walking its chunks here: the
    format, where the sample data lie and the tempo facts of its acid chunk. The framework's
    decoder is then shown only a header written afresh (format, and the 64-bit sizes of an
    RF64) and the sample data, mapped onto the file's bytes (SoundParts): no other chunk
    reaches it, whatever it is named. The tags are "acid beats" and "acid tempo" when the file
    has an acid chunk.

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
    static std::optional<SoundParts> read (juce::InputStream& file);

    /** The most channels of an extensible format: past them the decoder's channel layout runs
        out of channel types. */
    static constexpr unsigned int maxNamedChannels = 128;

    RiffFile() = delete;
};
} // namespace dravo
