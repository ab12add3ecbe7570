#pragma once

#include "loop/SoundParts.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

namespace dravo
{
/** Where a FLAC stream's parts lie (a file, or a stored copy in memory), found here: its
    stream information and its frames, after any ID3v2 tags and past the other metadata blocks.
    The framework's decoder is then shown only the stream information and the frames
    (SoundParts).

    A stream whose information gives no length is, to the framework's decoder, one to decode
    whole before it gives a sample, looking at nothing (a megabyte of constant frames runs for
    minutes). Its header carries a length filled in by the caller (lengthIfUnknown, at the
    stream's rate, kept within 1 .. 2^32 - 1), the most it will decode; the decoder then
    decodes as asked, block by block, and gives silence past the frames. The decoder keeps only
    the low 32 bits of a length, so one of 2^32 or more (hours, whatever the rate) counts as
    none too, and is marked so (lengthBeyondDecoder): 2^32 itself would be 0 to it, 2^32 + 5
    five samples.

    Refused (none): no "fLaC" where one belongs, no stream information first, or metadata
    running past the end of the stream.

    Any thread; reads through the given stream, which it leaves anywhere. Pure otherwise.
*/
class FlacFile
{
public:
    static std::optional<SoundParts> read (juce::InputStream& stream, const std::function<juce::int64 (double sampleRate)>& lengthIfUnknown);

    FlacFile() = delete;
};
} // namespace dravo
