#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace dravo
{
/** A stream made of pieces, in the order they were added: bytes of its own (a header written
    afresh) and ranges of another stream's bytes, read from it in place, never copied. What a
    decoder is shown of a loop file: the pieces and nothing else.

    A range the source no longer holds when it is read (a file cut short since it was walked, a
    read that failed or was stopped) ends this stream there: its length shrinks to that point,
    so a decoder that asks again and again for more is told the stream has ended.

    Owns its source. One thread at a time, as any stream.
*/
class SplicedInputStream final : public juce::InputStream
{
public:
    explicit SplicedInputStream (std::unique_ptr<juce::InputStream> source);

    /** Appends bytes of its own. */
    void addBytes (const void* data, std::size_t size);

    /** Appends the source's bytes [start, start + length): both at least 0, the range within
        the source's length as the caller found it. */
    void addRange (juce::int64 start, juce::int64 length);

    juce::int64 getTotalLength() override { return total; }
    bool isExhausted() override { return position >= total; }
    int read (void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;

private:
    struct Piece
    {
        juce::int64 start = 0, length = 0;   // within this stream
        juce::int64 from = 0;                // within the source, or within own bytes
        bool own = false;
    };

    std::unique_ptr<juce::InputStream> source;
    std::vector<char> ownBytes;
    std::vector<Piece> pieces;
    juce::int64 total = 0, position = 0;

    const Piece* pieceAt (juce::int64 where) const noexcept;

    JUCE_DECLARE_NON_COPYABLE (SplicedInputStream)
};
} // namespace dravo
