#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace dravo
{
/** Whether the framework's decoder of a loop file can read the samples its header describes,
    asked once the decoder is made and before it reads one.

    The decoders believe what a header says: a sample size they have no code for leaves silence
    (or garbage, as float data of another size), frames wider than their scratch buffers make
    them spin without progress, and an Ogg link with fewer channels than the first is read past
    its list of channels. Each is refused here, as a file that cannot be read. (What must not
    reach a decoder at all, WAV and AIFF headers it would divide by or walk for ever, is kept
    from it before it is made: RiffFile, AiffFile, FlacFile.)

    Any thread. Reads the file's bytes through the given stream (the decoder's own stream is left
    alone), from position 0 on, and leaves its position anywhere; for a file it waits for the
    disk. Touches nothing shared.
*/
class DecoderHeaderCheck
{
public:
    /** The most channels a loop file may have: frames wider than the decoders' scratch buffers
        make them spin without progress. */
    static constexpr unsigned int maxChannels = 256;

    static bool canRead (const juce::AudioFormatReader& decoder, juce::InputStream& bytes);
};
} // namespace dravo
