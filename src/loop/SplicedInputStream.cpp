/*
 * Presents bytes of its own and ranges of a source stream as one continuous stream. Pieces are
 * laid end to end as they are added, each starting at the total so far, and read copies across
 * their borders. A source that delivers less than its range promised shortens the total for good.
 */
#include "loop/SplicedInputStream.h"

#include <algorithm>
#include <cstring>

namespace dravo
{
SplicedInputStream::SplicedInputStream (std::unique_ptr<juce::InputStream> s) : source (std::move (s))
{
    jassert (source != nullptr);
}

void SplicedInputStream::addBytes (const void* data, std::size_t size)
{
    if (size == 0)
        return;

    // The piece must be recorded before the bytes are appended, as the old size is its offset. An
    // offset stays valid when the vector reallocates; a pointer would not.
    pieces.push_back ({ total, (juce::int64) size, (juce::int64) ownBytes.size(), true });
    const auto* bytes = static_cast<const char*> (data);
    ownBytes.insert (ownBytes.end(), bytes, bytes + size);
    total += (juce::int64) size;
}

void SplicedInputStream::addRange (juce::int64 start, juce::int64 length)
{
    jassert (start >= 0 && length >= 0);

    if (length <= 0)
        return;

    pieces.push_back ({ total, length, start, false });
    total += length;
}

const SplicedInputStream::Piece* SplicedInputStream::pieceAt (juce::int64 where) const noexcept
{
    // Pieces are few (a header and a range or two): a walk is the quickest look-up.
    for (const auto& piece : pieces)
        if (where >= piece.start && where < piece.start + piece.length)
            return &piece;

    return nullptr;
}

int SplicedInputStream::read (void* destBuffer, int maxBytesToRead)
{
    auto* out = static_cast<char*> (destBuffer);
    int done = 0;

    while (done < maxBytesToRead && position < total)
    {
        const auto* piece = pieceAt (position);

        if (piece == nullptr)
            break;

        // With 44 own bytes followed by a range from 1000, position 50 is offset 6 and reads the
        // source at 1006.
        const auto offset = position - piece->start;
        const auto n = (int) std::min ((juce::int64) (maxBytesToRead - done), piece->length - offset);
        int got = n;

        if (piece->own)
            std::memcpy (out + done, ownBytes.data() + piece->from + offset, (size_t) n);
        else if (! source->setPosition (piece->from + offset))
            got = 0;
        else
            got = std::max (0, source->read (out + done, n));

        done += got;
        position += got;

        if (got < n)
        {
            total = position;   // the source holds no more: the stream ends here
            break;
        }
    }

    return done;
}

bool SplicedInputStream::setPosition (juce::int64 newPosition)
{
    // A target outside the stream is moved to the nearest end, and the call still reports success.
    position = juce::jlimit ((juce::int64) 0, total, newPosition);
    return true;
}
} // namespace dravo
