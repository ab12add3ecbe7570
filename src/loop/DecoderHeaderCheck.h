#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>

namespace dravo
{
/** Whether the framework's decoder of a loop file can read the samples the file's header
    describes, asked before the decoder reads one.

    The decoders believe what a header says: a frame of 0 bytes makes the AIFF decoder divide
    by zero, a sample size they have no code for leaves silence (or garbage, as float data of
    another size), a WAV block alignment other than channels x bytes is read out of step (the
    decoder never looks at it), an AIFF without a sound data chunk is read from a position
    never set, and an Ogg link with fewer channels than the first is read past its list of
    channels. Each is refused here, as a file that cannot be read. Some of their walks through
    a file's parts never end on what a header can say; lengthToDecode keeps them from those.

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

    /** How much of a file the framework's decoder for its extension may be shown: its first
        bytes up to the returned length (the whole file as a rule), or none at all, when the
        decoder must not be made on it.

        Never made: a WAV format chunk with a sample size above 64 bits makes the WAV decoder's
        constructor divide by numbers the header gives (a crash for some); an extensible one
        with more than maxNamedChannels channels makes it name channel types that do not exist;
        an RF64 data length that makes its sum of position and length wrap below zero sends its
        walk through the chunks round for ever.

        Shown only up to it: a WAV list of cue labels (LIST, "adtl") that claims to run past the
        end of the file, which the decoder's constructor walks for ever at the end of the file.
        What lies before it, the samples as a rule, is decoded.

        Reads from position 0, as the decoder walks the file, and leaves the stream there. */
    static std::optional<juce::int64> lengthToDecode (const juce::String& extension, juce::InputStream& bytes);

    /** True when `decoder`, made on the bytes of `data` (a stored copy), can read the samples
        it describes. */
    static bool canRead (const juce::AudioFormatReader& decoder, const juce::MemoryBlock& data);

    /** The same, with the bytes the decoder was made on read from `bytes` (from position 0 on;
        the position is left anywhere). */
    static bool canRead (const juce::AudioFormatReader& decoder, juce::InputStream& bytes);
};
} // namespace dravo
