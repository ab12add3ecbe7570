#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace dravo
{
/** What the framework's decoder of a loop file is shown of it: a header written afresh, then
    one range of the file's bytes (the sample data or frames, read in place); and what was
    learnt of the file on the way there. Made by RiffFile, AiffFile and FlacFile; a plain value.
*/
struct SoundParts
{
    std::vector<char> header;
    juce::int64 dataStart = 0, dataLength = 0;   // in the file; within it

    /** Tempo facts with the keys and texts the framework's decoders give them ("acid beats",
        "acid tempo", "apple beats"). */
    juce::StringPairArray tags;

    /** False when the file gives no length the decoder can hold, and the header carries a
        length filled in. */
    bool lengthKnown = true;

    /** The file claims more samples than the decoder can hold (a FLAC stream's 2^32 or more),
        more than any loop has: shown as giving no length. */
    bool lengthBeyondDecoder = false;
};
} // namespace dravo
