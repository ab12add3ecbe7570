#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace dravo
{
/** A file's bytes as a decoder reads them, counted: how many it got, how many reads came up
    short, and how often it asked for more after the last byte. The decoders fill what a file
    does not hold with zero bytes or silence and say nothing, so this is how the loader learns
    where a file that is shorter than its header says really ends.

    Owns the stream it reads from. One thread at a time, as any stream.
*/
class CountingInputStream final : public juce::InputStream
{
public:
    explicit CountingInputStream (std::unique_ptr<juce::InputStream> source);

    struct Counts
    {
        juce::int64 bytes = 0;   // handed to the reader
        int shortReads = 0;      // reads that got fewer bytes than they asked for
        int readsPastEnd = 0;    // asked for more once every byte had been read
    };

    Counts getCounts() const noexcept { return counts; }

    /** Starts counting afresh (after the reader has read its headers). */
    void resetCounts() noexcept { counts = {}; }

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read (void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override;
    bool setPosition (juce::int64 newPosition) override;

private:
    std::unique_ptr<juce::InputStream> source;
    Counts counts;

    JUCE_DECLARE_NON_COPYABLE (CountingInputStream)
};
} // namespace dravo
