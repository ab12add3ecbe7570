#pragma once

#include "loop/SoundParts.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace dravo
{
/** What an AIFF or AIFC file holds for a loop, found by walking its chunks here: the common
    chunk (channels, frames, sample size, rate, compression), where the sound data lie and the
    beats of its Apple loop chunk ("basc"). The framework's decoder is then shown only a header
    written afresh (the common chunk and the head of a sound data chunk) and the sound data,
    mapped onto the file's bytes (SoundParts): no other chunk reaches it. The tags are "apple
    beats" when the file has an Apple loop chunk.

    The walk goes from chunk to chunk as the framework's decoder walks them (the same end of the
    form, the same stops at an unknown format version, a rate it cannot read or an unknown chunk
    once it has what it needs, the last sound data chunk, the first Apple loop chunk), so every
    file finds the same sound and beats it found there. It reads only chunk headers, the common
    chunk's fields, the sound data's offset and the beats field, each bounded by its chunk and
    by the file's real size. Sound data running past the end are cut to what the file holds.

    Refused (no AiffFile): not an AIFF; no common chunk, or two; no sound data, or sound data
    starting before their chunk; a rate or compression the decoder cannot read; a frame of 0
    bytes (the decoder divides by it) or more channels than DecoderHeaderCheck::maxChannels.

    Any thread; reads through the given stream, which it leaves anywhere. Pure otherwise.
*/
class AiffFile
{
public:
    static std::optional<SoundParts> read (juce::InputStream& file);

    AiffFile() = delete;
};
} // namespace dravo
