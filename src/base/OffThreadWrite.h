#pragma once

#include "base/ReadThreads.h"
#include "base/StopCheck.h"
#include "base/TemporaryFile.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dravo
{
/** A file written, or a folder made, with the system's own calls on a read thread
    (ReadThreads), so that a file system that does not answer blocks that thread and nothing
    else.

    The folder is made first, with its parents (mkdir each, as far as they are missing). A file
    is written whole through a TemporaryFile beside its target (which also tidies the folder of
    the temporary files writes cut short left), flushed to the disk, and only then moved over the
    target (rename), after which the folder is flushed too: an existing file of that name is
    replaced whole or not at all, and a failed write leaves no temporary file behind. A failure
    says why where the system did: a full disk, a read-only file system, no permission.

    The thread owns its bytes and paths (plain standard types) and a small state it shares with
    this object. Once started, a write is seen through whatever happens to whoever asked: a
    write stalled by a file system that does not answer lands when it answers (or fails then),
    also after the object went. Bounded with the other read threads: while maxThreads of them
    live for the target's device, nothing is written there (Status::busy).

    The object: one thread at a time (the one that asked); never waits, but for waitUntilOver.
*/
class OffThreadWrite
{
public:
    enum class Status
    {
        writing,    // the thread has not answered yet
        written,    // the file is in place (or the folder is there)
        noFolder,   // the folder could not be made, or something else is there
        failed,     // the file could not be written or moved into place, for another reason
        diskFull,   // no room left on the disk, or the user's quota is used up
        readOnly,   // the file system is mounted read-only
        denied,     // no permission to write there
        busy        // too many read threads live: nothing was asked
    };

    /** What the thread does: make folder, then (unless folderOnly) write bytes into a temporary
        file there and move that over target. */
    struct Job
    {
        std::string folder, target;
        std::vector<char> bytes;
        bool folderOnly = false;
    };

    /** The work, run on the thread; tests put in one that stalls as a file system that does not
        answer does. It must own everything it uses. */
    using Writer = std::function<Status (const Job&)>;

    static Status writeWithTheSystem (const Job& job);

    /** The same, the temporary file flushed to the disk by sync (tests hold it as a slow share
        holds an fsync). */
    static Status writeSyncingWith (const Job& job, const TemporaryFile::Sync& sync);

    /** What a failed system call's errno says: diskFull, readOnly, denied, else failed. */
    static Status failureOf (int error) noexcept;

    /** What a failed mkdir's errno says: as failureOf, but noFolder where that says failed. */
    static Status folderFailureOf (int error) noexcept;

    /** Why a write failed, in the words shown after the place ("the disk is full"), for
        diskFull, readOnly and denied; empty for any other status. */
    static const char* reasonOf (Status status) noexcept;

    /** mkdir, with the missing parents first: 0 when a folder is there, else why not (an errno;
        ENOTDIR when something else is there). For writers that place their file otherwise. */
    static int makeFolderWithTheSystem (const std::string& folder);

    /** Starts writing the bytes into the target file, through a temporary file in the target's
        folder; returns at once. */
    OffThreadWrite (const juce::File& target, std::vector<char> bytes);
    OffThreadWrite (const juce::File& target, std::vector<char> bytes, Writer writer);

    /** Starts making the folder, with its parents; returns at once. */
    explicit OffThreadWrite (const juce::File& folder);
    OffThreadWrite (const juce::File& folder, Writer writer);

    /** Walks away; the write goes on to its end. */
    ~OffThreadWrite();

    Status getStatus() const;
    bool isOver() const { return getStatus() != Status::writing; }

    /** Waits until the thread has answered; false (and the wait ends) once stop says so first. */
    bool waitUntilOver (const StopCheck& stop);

private:
    struct Shared;
    std::shared_ptr<Shared> shared;

    void start (Job job, Writer writer);

    JUCE_DECLARE_NON_COPYABLE (OffThreadWrite)
};
} // namespace dravo
