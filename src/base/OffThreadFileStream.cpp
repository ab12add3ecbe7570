/*
 * Serves reads from a window of bytes read ahead and goes to the file when the position leaves it.
 * read() copies from the window, refills it through fill(), or bypasses it for large requests.
 * Both ways to the file pass through readFromFile(), which turns its answers into the state
 * (length, stopped, cut) that ends the loop.
 */
#include "base/OffThreadFileStream.h"

#include <cerrno>
#include <cstring>

namespace dravo
{
// The length is asked of the member because f is already moved from; file is declared before
// length, so it is set first.
OffThreadFileStream::OffThreadFileStream (std::shared_ptr<OffThreadFile> f, StopCheck s)
    : file (std::move (f)), stop (std::move (s)), length (file->getLength())
{
}

bool OffThreadFileStream::stopIfAsked()
{
    if (! stopped && stopAsked (stop))
    {
        stopped = true;
        file->stopReading();   // the load is over: nothing more is asked of the file
    }

    return stopped;
}

juce::int64 OffThreadFileStream::getTotalLength()
{
    return length;
}

bool OffThreadFileStream::isExhausted()
{
    return stopIfAsked() || position >= length;
}

int OffThreadFileStream::readFromFile (char* destination, int numBytes)
{
    const auto got = file->read (position, destination, numBytes, stop);

    if (got == OffThreadFile::readRefused)
    {
        // Nothing more can be read: the stream ends here, and the file keeps why.
        length = position;
    }
    else if (got < 0)
        stopped = true;
    else if (got == 0)
    {
        // Nothing where the file had bytes when it was opened: it ends here now.
        length = position;
        cut = true;
    }

    return std::max (0, got);
}

bool OffThreadFileStream::fill()
{
    ahead.resize ((size_t) readAheadBytes);
    aheadStart = position;
    // A failed read leaves aheadSize at 0, so no position falls in the window and stale bytes are
    // not served.
    aheadSize = readFromFile (ahead.data(), readAheadBytes);
    return aheadSize > 0;
}

int OffThreadFileStream::read (void* destBuffer, int maxBytesToRead)
{
    if (stopIfAsked())
    {
        errno = ECANCELED;
        return 0;
    }

    auto* out = static_cast<char*> (destBuffer);
    int done = 0;

    while (done < maxBytesToRead && position < length && ! stopped)
    {
        const bool inAhead = position >= aheadStart && position < aheadStart + aheadSize;

        if (! inAhead)
        {
            // A large read goes straight into the destination.
            if (maxBytesToRead - done >= readAheadBytes)
            {
                const auto got = readFromFile (out + done, maxBytesToRead - done);

                if (got == 0)
                    break;

                done += got;
                position += got;
                continue;
            }

            if (! fill())
                break;
        }

        const auto offset = (int) (position - aheadStart);
        // With aheadStart 1000, a full window of 262144 bytes and position 263000, offset is
        // 262000 and at most 144 bytes are copied; the next pass refills from 263144.
        const auto n = std::min (maxBytesToRead - done, aheadSize - offset);
        std::memcpy (out + done, ahead.data() + offset, (size_t) n);
        done += n;
        position += n;
    }

    // Bytes copied before a stop are still returned without an error; the next call reports it.
    if (stopped && done == 0)
        errno = ECANCELED;

    return done;
}

juce::int64 OffThreadFileStream::getPosition()
{
    return stopped ? stoppedPosition : position;
}

bool OffThreadFileStream::setPosition (juce::int64 newPosition)
{
    if (stopIfAsked())
        return false;

    // The window is kept, so a seek that lands inside it needs no new file read.
    position = juce::jlimit ((juce::int64) 0, length, newPosition);
    return true;
}
} // namespace dravo
