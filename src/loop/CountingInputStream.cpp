/*
 * Passes each call on to the wrapped stream and notes in counts what read() and isExhausted() show
 * about the end of the data. Asking for or moving the position leaves the counts alone.
 */
#include "loop/CountingInputStream.h"

namespace dravo
{
CountingInputStream::CountingInputStream (std::unique_ptr<juce::InputStream> s) : source (std::move (s))
{
    jassert (source != nullptr);
}

juce::int64 CountingInputStream::getTotalLength()
{
    return source->getTotalLength();
}

bool CountingInputStream::isExhausted()
{
    // Decoders that ask this before they read (FLAC) ask it only when they want more.
    const auto exhausted = source->isExhausted();

    if (exhausted)
        ++counts.readsPastEnd;

    return exhausted;
}

int CountingInputStream::read (void* destBuffer, int maxBytesToRead)
{
    const auto got = source->read (destBuffer, maxBytesToRead);

    if (got > 0)
        counts.bytes += got;

    // With 60 bytes left, a request for 100 is a short read; the next one gets nothing and counts
    // both as short and as past the end.
    if (maxBytesToRead > 0 && got < maxBytesToRead)
    {
        ++counts.shortReads;

        if (got <= 0)
            ++counts.readsPastEnd;
    }

    return got;
}

juce::int64 CountingInputStream::getPosition()
{
    return source->getPosition();
}

bool CountingInputStream::setPosition (juce::int64 newPosition)
{
    return source->setPosition (newPosition);
}
} // namespace dravo
