#pragma once

#include "base/OffThreadFile.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace dravo
{
/** An open OffThreadFile as a stream, for the framework's decoders and the tag readers. Reads
    ahead in chunks, so a decoder's small reads seldom go to the read thread. Once its stop
    check says so, every read gives 0 bytes and the stream counts as exhausted, so a decoder
    ends at its next read; wasStopped() tells that end from the file's.

    Several streams may read one file, one at a time (they share its read thread). The thread
    that reads: any one at a time, not the audio thread.
*/
class OffThreadFileStream final : public juce::InputStream
{
public:
    OffThreadFileStream (std::shared_ptr<OffThreadFile> file, StopCheck stop);

    bool wasStopped() const noexcept { return stopped; }

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read (void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override;
    bool setPosition (juce::int64 newPosition) override;

    static constexpr int readAheadBytes = 1 << 18;

private:
    std::shared_ptr<OffThreadFile> file;
    StopCheck stop;
    const juce::int64 length;
    juce::int64 position = 0;
    std::vector<char> ahead;
    juce::int64 aheadStart = 0;
    int aheadSize = 0;
    bool stopped = false;

    bool fill();

    JUCE_DECLARE_NON_COPYABLE (OffThreadFileStream)
};
} // namespace dravo
