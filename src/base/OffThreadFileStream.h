#pragma once

#include "base/OffThreadFile.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace dravo
{
/** An open OffThreadFile as a stream, for the framework's decoders and the tag readers. Reads
    ahead in chunks, so a decoder's small reads seldom go to the read thread.

    It looks at its stop check at every read, seek and question of whether it is exhausted, so
    a decoder going round without progress (a chunk walk held at the end of the file) is ended
    there. Stopped, the stream ends every read at once with 0 bytes and a read error (errno, as
    a failed stdio read reports one, which the Ogg decoder needs to tell an error from the end),
    counts as exhausted, refuses every seek and stands at stoppedPosition, past the end of any
    chunk a header can name, so a walk comparing positions with chunk ends ends too.
    wasStopped() tells that end from the file's.

    A read that finds no byte before the length the file had when it was opened (a file cut
    short since: a copy still being written, a share that truncates it) ends the file there:
    the length shrinks to what exists and the stream is exhausted at it, so a decoder that asks
    again and again for more is told the file has ended (wasCut()). A read the system refuses
    (an I/O error on a failing disk or share) ends it there the same way, and the file says
    why (OffThreadFile::getReadError()): what follows was never read, which is not an end.

    Several streams may read one file, one at a time (they share its read thread). The thread
    that reads: any one at a time, not the audio thread.
*/
class OffThreadFileStream final : public juce::InputStream
{
public:
    OffThreadFileStream (std::shared_ptr<OffThreadFile> file, StopCheck stop);

    bool wasStopped() const noexcept { return stopped; }
    bool wasCut() const noexcept { return cut; }

    /** Where a stopped stream stands: past any chunk end a decoder can work out from a header
        (a 32-bit chunk length after a position in the file, or a 64-bit one below 2^62), and far
        enough from the largest position that adding such a length to it does not overflow. */
    static constexpr juce::int64 stoppedPosition = (juce::int64) 1 << 62;

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read (void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override;
    bool setPosition (juce::int64 newPosition) override;

    static constexpr int readAheadBytes = 1 << 18;

private:
    std::shared_ptr<OffThreadFile> file;
    StopCheck stop;
    juce::int64 length;
    juce::int64 position = 0;
    std::vector<char> ahead;
    juce::int64 aheadStart = 0;
    int aheadSize = 0;
    bool stopped = false, cut = false;

    bool stopIfAsked();
    int readFromFile (char* destination, int numBytes);
    bool fill();

    JUCE_DECLARE_NON_COPYABLE (OffThreadFileStream)
};
} // namespace dravo
