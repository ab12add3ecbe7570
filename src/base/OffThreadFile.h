#pragma once

#include "base/ReadThreads.h"
#include "base/StopCheck.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dravo
{
/** A file read with the system's own calls (stat, open, pread, close) on a thread of its own,
    named "Dravo read", so that a file system that does not answer (a stalled network share, a
    file held by another program's lease) blocks that thread and nothing else.

    The thread owns everything it touches: the path as a plain string, the descriptor, buffers
    of its own and a small state it shares with this object; no object of the framework's and
    nothing of whoever asked. It hands over what a call gave only once the call has returned.
    Whoever asked waits for each answer with a stop check and may walk away at any time (the
    destructor does): the thread then closes the file when its call returns and ends, reading
    nothing more. A thread stuck in the kernel on a file that never answers may therefore
    outlive the plug-in (ReadThreads keeps the program's code loaded for it).

    Read threads are counted per device and bounded (ReadThreads): while maxThreads of them wait
    on the file's device, a new file there is refused at once with Status::busy and no thread is
    made; files on other devices go on.

    A file whose thread is waiting on the system (opening it, or in a read) is not opened again:
    a new object for the same path, read the same way, joins that thread and gets what it
    gets. So a file that does not answer holds one thread however often it is asked for, and a
    thread whose last object went is taken up again by the next ask instead of being left to
    wait beside a new one. Objects joined to one thread take turns for their positional reads.

    Two ways of reading: positional reads on request (a loop file, as its decoder asks), or the
    whole file read from its start by the thread itself, up to a limit, without a round trip
    (a preset file, which the message thread only looks at when it is there).

    The object: one thread at a time (the one that asked); it never waits longer than its stop
    check lets it, checking it every few milliseconds.
*/
class OffThreadFile
{
public:
    enum class Status
    {
        opening,      // the thread has not answered yet
        open,         // a regular file, open for reading
        missing,      // nothing at the path, or it cannot be reached
        folder,
        notRegular,   // a pipe, a device, a socket: never opened, as opening one may wait for ever
        unreadable,   // the system refused to open or read it
        busy          // too many read threads live: refused without a thread
    };

    /** How the thread reads the open file: up to count bytes from the position, as pread does
        (the bytes read, 0 at the end, -1 with errno set when the system refused). */
    using ReadStep = std::function<long (int descriptor, void* destination, std::size_t count, juce::int64 position)>;

    /** What the opening step gives the thread: a status and, when open, a descriptor and the
        file's length in bytes. Its reads go through pread, or through the read step given here
        (tests put in one that fails as a share does); it must own everything it uses. */
    struct Opened
    {
        Status status = Status::unreadable;
        int descriptor = -1;
        juce::int64 length = 0;
        ReadStep read;
    };

    /** The opening step, run on the read thread: what lies at the path, and a regular file
        opened for reading. Tests put in one that stalls as a file system that does not answer
        does; it must own everything it uses. */
    using Opener = std::function<Opened (const std::string& path)>;

    /** stat, then open for reading only, then fstat again: a regular file or nothing. */
    static Opened openWithTheSystem (const std::string& path);

    static constexpr int maxThreads = ReadThreads::maxThreads;

    /** The most one positional read asks of the thread. */
    static constexpr int maxReadBytes = 1 << 20;

    /** Starts opening the file on a thread of its own and returns at once. */
    explicit OffThreadFile (const juce::String& path, Opener opener = openWithTheSystem);

    /** The same, and the thread goes on to read the file from its start, at most wholeUpTo
        bytes, closes it and ends (see takeWhole). */
    OffThreadFile (const juce::String& path, std::size_t wholeUpTo, Opener opener = openWithTheSystem);

    /** Walks away: the thread closes the file once its call returns, and ends. */
    ~OffThreadFile();

    /** As far as the thread has got; never waits. */
    Status getStatus() const;

    /** Waits until the thread has opened the file or found why not; nothing (and the wait ends)
        once stop says so. */
    std::optional<Status> waitUntilOpen (const StopCheck& stop);

    /** The length in bytes the open file had; 0 before. */
    juce::int64 getLength() const;

    /** Reads up to numBytes (at most maxReadBytes) from the position: the bytes read, 0 at the
        end, readRefused when the system refused (getReadError() says why), -1 when stop said
        so first (and for every read after that). Only for a file opened for positional reads. */
    int read (juce::int64 position, void* destination, int numBytes, const StopCheck& stop);

    static constexpr int readRefused = -2;

    /** The system's error number of the first read it refused through this object (of a whole
        read: the read it refused, once the read is over), 0 while none was. A read error is not
        the end of the file: what follows it was never read. */
    int getReadError() const;

    /** How a file whose read the system refused is named in a status text: the file name, then
        the system's words for the error ("Loop.wav can't be read: Input/output error"). */
    static juce::String refusedReadText (const juce::String& fileName, int error);

    /** Gives up reading: every read from now on gives -1, as after a stop. */
    void stopReading() noexcept { stopped = true; }

    /** Whether a whole read has ended, with or without its bytes; never waits. */
    bool isWholeReadOver() const;

    /** Waits until a whole read has ended; false (and the wait ends) once stop says so. */
    bool waitUntilWholeReadOver (const StopCheck& stop);

    /** A whole read that has ended: the bytes (at most wholeUpTo), or nothing when the file
        could not be opened or read (getStatus says why, getReadError of a read the system
        refused, wherever in the file). Nothing while it still runs; taken once by each object
        (objects joined to one read get a copy each). */
    std::optional<std::vector<char>> takeWhole();

    /** Read threads alive now, across the process. */
    static int getLiveThreads() noexcept;

private:
    struct Shared;
    struct Running;
    static Running& running();

    std::shared_ptr<Shared> shared;
    bool stopped = false, taken = false;
    int readError = 0;

    void startOrJoin (const juce::String& path, std::optional<std::size_t> wholeUpTo, Opener opener);

    /** Waits, looking at stop every few milliseconds, until the state is ready, then runs then
        (if any) under the same hold of the lock; false once stop says so first. */
    bool waitFor (const std::function<bool()>& ready, const StopCheck& stop, const std::function<void()>& then = {});

    JUCE_DECLARE_NON_COPYABLE (OffThreadFile)
};
} // namespace dravo
