#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dravo
{
/** The temporary file every writer of the program (preset saves, exports, copies) writes a file
    through beside its target: made under a name of ours, written, flushed to the disk, then moved
    to its name, after which the folder is flushed too. Also how the temporary files left by
    writes cut short (a process that ended while a share held its write) are told from those
    still being written, by any process, and tidied.

    Names: ".dravo-" and 32 random hex digits, ".tmp": hidden, and never the same twice. Those
    earlier versions used (".preset-<32 hex>.tmp", ".export-<32 hex>.tmp",
    ".copy-<pid>-<n>.tmp") are ours too, for tidying only; since their writers were unlike these,
    a version that tidied those names never touches these.

    In use: the writer holds an open-file-description lock (fcntl F_OFD_SETLK, a write lock over
    the whole file) from just after it made the file until the file is in place or removed. Such
    a lock belongs to the open file, not to the process: a second open in this same process
    conflicts with it too, and the kernel lets go of it when the writer closes the file or its
    process ends, however it ends. Local disks and tmpfs keep these locks in the kernel, NFS
    carries them to the server as POSIX locks, so other machines see them; a FUSE share that
    takes no locks itself (sshfs, for one) has the kernel keep them, for this machine only.

    Tidying removes a temporary file of ours only while it holds the file's lock (a read lock,
    taken without waiting), and only when the name still names the file it locked. A file whose
    lock cannot be taken (a writer holds it, or the file system keeps no locks) stays, however
    old: a write held up for hours on a slow share still lands. A file of an earlier version,
    whose writer took no lock, goes only once it is a day old.

    The races: a writer that finds its new file locked (a tidy got there between the making and
    the locking) or gone, or its name naming another file, lets that name go and starts again
    with a new one; a tidy that locked a file checks the name still names it before removing it.

    Every call here waits on the file system, so it belongs on a read thread (ReadThreads); plain
    standard types, nothing of the framework's. The object: one thread at a time. Allocates.
*/
class TemporaryFile
{
public:
    /** Flushes a file to the disk: 0, or why not (an errno). Tests put in one that waits as a
        share holding a sync does. */
    using Sync = std::function<int (int descriptor)>;

    /** fsync, and what a share says when a file is closed (asked through a second descriptor,
        so the file stays open and locked): 0, or why not (an errno). */
    static int syncWithTheSystem (int descriptor);

    /** Where a moved file goes. */
    enum class Move
    {
        replacing,   // over whatever file has the name
        ifFree       // only when nothing has the name (EEXIST otherwise)
    };

    /** Tidies the folder, then makes and locks a new temporary file in it; getError says whether
        that worked. The folder must be there. */
    explicit TemporaryFile (const std::string& folder);

    /** Removes the file unless it was moved to its name, then closes it (letting the lock go). */
    ~TemporaryFile();

    /** 0 once made and locked (or made, where the file system keeps no locks), else why not (an
        errno). */
    int getError() const noexcept { return error; }

    int getDescriptor() const noexcept { return descriptor; }
    const std::string& getPath() const noexcept { return path; }

    /** Appends the bytes: 0, or why not (an errno). */
    int write (const char* data, std::size_t size);

    /** Moves the file to the target, then flushes the folder: 0, or why not (an errno). The lock
        is kept until the object goes. */
    int moveTo (const std::string& target, Move how);

    //==============================================================================
    /** A new name of ours: ".dravo-<32 random hex digits>.tmp". */
    static std::string makeName();

    /** Whether a file name is one of ours: makeName's, or one an earlier version used. */
    static bool isOurs (std::string_view name) noexcept;

    /** Removes those of the folder's names that are temporary files of ours no process writes. */
    static void tidy (const std::string& folder, const std::vector<std::string>& names);

    /** Removes the file at the path if it is a temporary file of ours no process writes (what
        tidy does for each name): true when it was removed. */
    static bool removeIfLeft (const std::string& path);

    /** Flushes the folder's own entries to the disk, so a power cut after a rename cannot bring
        the old file back. A system that cannot sync a folder (EINVAL) changes nothing the caller
        could act on, so nothing is said. */
    static void syncFolder (const std::string& folder);

private:
    std::string folder, path;
    int descriptor = -1, error = 0;
    bool moved = false;

    TemporaryFile (const TemporaryFile&) = delete;
    TemporaryFile& operator= (const TemporaryFile&) = delete;
};
} // namespace dravo
