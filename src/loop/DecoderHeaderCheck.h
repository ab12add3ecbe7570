#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace dravo
{
/** Whether the framework's decoder of a loop file can read the samples the file's header
    describes, asked before the decoder reads one.

    The decoders believe what a header says: a frame of 0 bytes makes the AIFF decoder divide
    by zero, a sample size they have no code for leaves silence (or garbage, as float data of
    another size), a WAV block alignment other than channels x bytes is read out of step (the
    decoder never looks at it), an AIFF without a sound data chunk is read from a position
    never set, and an Ogg link with fewer channels than the first is read past its list of
    channels. Each is refused here, as a file that cannot be read.

    Any thread. Reads the file's bytes through a stream of its own (the decoder's stream is
    left alone), so it allocates and, for a file, waits for the disk. Touches nothing shared.
*/
class DecoderHeaderCheck
{
public:
    /** The most channels a loop file may have. Frames wider than the decoders' scratch buffers
        make them spin without progress; no loop file comes near. */
    static constexpr unsigned int maxChannels = 256;

    /** The most channels of an extensible WAV: past them the decoder's channel layout runs out
        of channel types (its unnamed channels are numbered from 128 within a type of 256). */
    static constexpr unsigned int maxNamedChannels = 128;

    /** Whether the framework's decoder for a file of this extension may be made on these bytes
        at all: a WAV format chunk with a sample size above 64 bits makes the WAV decoder's
        constructor divide by numbers the header gives (a crash for some), and an extensible one
        with more than maxNamedChannels channels makes it name channel types that do not exist.
        Reads from position 0 and leaves the stream there. */
    static bool mayOpen (const juce::String& extension, juce::InputStream& bytes);

    /** True when `decoder`, made on the bytes of `data` (a stored copy), can read the samples
        it describes. */
    static bool canRead (const juce::AudioFormatReader& decoder, const juce::MemoryBlock& data);

    /** The same, with the bytes the decoder was made on read from `bytes` (from position 0 on;
        the position is left anywhere). */
    static bool canRead (const juce::AudioFormatReader& decoder, juce::InputStream& bytes);
};
} // namespace dravo
