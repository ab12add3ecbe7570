#include "base/OffThreadFileStream.h"

#include <cstring>

namespace dravo
{
OffThreadFileStream::OffThreadFileStream (std::shared_ptr<OffThreadFile> f, StopCheck s)
    : file (std::move (f)), stop (std::move (s)), length (file->getLength())
{
}

juce::int64 OffThreadFileStream::getTotalLength()
{
    return length;
}

bool OffThreadFileStream::isExhausted()
{
    return stopped || position >= length;
}

bool OffThreadFileStream::fill()
{
    ahead.resize ((size_t) readAheadBytes);
    const auto got = file->read (position, ahead.data(), readAheadBytes, stop);

    if (got < 0)
        stopped = true;

    aheadStart = position;
    aheadSize = std::max (0, got);
    return aheadSize > 0;
}

int OffThreadFileStream::read (void* destBuffer, int maxBytesToRead)
{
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
                const auto got = file->read (position, out + done, maxBytesToRead - done, stop);

                if (got < 0)
                    stopped = true;

                if (got <= 0)
                    break;

                done += got;
                position += got;
                continue;
            }

            if (! fill())
                break;
        }

        const auto offset = (int) (position - aheadStart);
        const auto n = std::min (maxBytesToRead - done, aheadSize - offset);
        std::memcpy (out + done, ahead.data() + offset, (size_t) n);
        done += n;
        position += n;
    }

    return done;
}

juce::int64 OffThreadFileStream::getPosition()
{
    return position;
}

bool OffThreadFileStream::setPosition (juce::int64 newPosition)
{
    position = juce::jlimit ((juce::int64) 0, length, newPosition);
    return true;
}
} // namespace dravo
