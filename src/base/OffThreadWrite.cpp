/*
 * Runs a file write or folder creation on a read thread and reports the outcome through a small
 * shared state. The constructors pack paths and bytes into a Job, and start() hands it to the
 * thread together with a Writer, by default writeWithTheSystem. The thread stores the writer's
 * status under the lock and wakes waiters; getStatus() and waitUntilOver() look at that same
 * status. Errno values are turned into a Status by failureOf() and folderFailureOf().
 */
#include "base/OffThreadWrite.h"

#include "base/AnswerWait.h"

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <utility>

#include <sys/stat.h>

namespace dravo
{
namespace
{
/** mkdir, and its missing parents first when it has any: 0 when a folder is there, else why
    not (an errno; ENOTDIR when something else is there). */
int makeFolder (const std::string& path)
{
    if (path.empty())
        return ENOENT;

    // The folder itself is tried first, and parents only on ENOENT. For "/a/b/c" with just "/a"
    // there, this fails, the recursion makes "/a/b", and the second mkdir makes "c".
    auto error = ::mkdir (path.c_str(), 0777) == 0 ? 0 : errno;

    if (error == ENOENT)
    {
        const auto slash = path.find_last_of ('/');

        // No parent is left to make: the path is a bare name or sits directly under the root. This
        // also ends the recursion.
        if (slash == std::string::npos || slash == 0)
            return ENOENT;

        if (const auto parent = makeFolder (path.substr (0, slash)); parent != 0)
            return parent;

        error = ::mkdir (path.c_str(), 0777) == 0 ? 0 : errno;
    }

    // stat decides, not mkdir's result: EEXIST is success when a folder is there, also one that
    // another process made in the meantime, and ENOTDIR when it is a file.
    struct stat info {};

    if (::stat (path.c_str(), &info) == 0)
        return S_ISDIR (info.st_mode) ? 0 : ENOTDIR;

    // EEXIST says nothing about why stat failed, so stat's own errno is returned then, as for a
    // link whose target is missing (ENOENT).
    return error != 0 && error != EEXIST ? error : errno;
}
} // namespace

const char* OffThreadWrite::reasonOf (Status status) noexcept
{
    switch (status)
    {
        case Status::diskFull: return "the disk is full";
        case Status::readOnly: return "the folder is read-only";
        case Status::denied:   return "you don't have permission to write there";
        case Status::writing:
        case Status::written:
        case Status::noFolder:
        case Status::failed:
        case Status::busy:     break;
    }

    return "";
}

OffThreadWrite::Status OffThreadWrite::failureOf (int error) noexcept
{
    switch (error)
    {
        case ENOSPC:
       #ifdef EDQUOT
        case EDQUOT:
       #endif
            return Status::diskFull;

        case EROFS:  return Status::readOnly;

        case EACCES:
        case EPERM:  return Status::denied;

        default:     return Status::failed;
    }
}

OffThreadWrite::Status OffThreadWrite::folderFailureOf (int error) noexcept
{
    // EACCES stays denied, while ENOTDIR, which failureOf() reports as failed, becomes noFolder.
    const auto why = failureOf (error);
    return why == Status::failed ? Status::noFolder : why;
}

OffThreadWrite::Status OffThreadWrite::writeWithTheSystem (const Job& job)
{
    return writeSyncingWith (job, TemporaryFile::syncWithTheSystem);
}

OffThreadWrite::Status OffThreadWrite::writeSyncingWith (const Job& job, const TemporaryFile::Sync& sync)
{
    if (const auto error = makeFolderWithTheSystem (job.folder); error != 0)
        return folderFailureOf (error);

    if (job.folderOnly)
        return Status::written;

    // On the disk before it takes the target's place, so a crash leaves the old file or the new.
    TemporaryFile temporary (job.folder);
    // Each step below runs only while error is 0, so the first failure skips the rest and is the
    // one reported; the target is not touched before the move.
    auto error = temporary.getError();

    if (error == 0)
        error = temporary.write (job.bytes.data(), job.bytes.size());

    if (error == 0)
        error = sync (temporary.getDescriptor());

    if (error == 0)
        error = temporary.moveTo (job.target, TemporaryFile::Move::replacing);

    return error == 0 ? Status::written : failureOf (error);
}

int OffThreadWrite::makeFolderWithTheSystem (const std::string& folder)
{
    return makeFolder (folder);
}

// Owned jointly by the object and its thread, so either may go first. The status leaves writing
// once and then stays as it is.
struct OffThreadWrite::Shared
{
    std::mutex lock;
    std::condition_variable changed;
    Status status = Status::writing;
};

OffThreadWrite::OffThreadWrite (const juce::File& target, std::vector<char> bytes)
    : OffThreadWrite (target, std::move (bytes), writeWithTheSystem)
{
}

OffThreadWrite::OffThreadWrite (const juce::File& target, std::vector<char> bytes, Writer writer)
    : shared (std::make_shared<Shared>())
{
    Job job;
    job.folder = target.getParentDirectory().getFullPathName().toStdString();
    job.target = target.getFullPathName().toStdString();
    job.bytes = std::move (bytes);
    start (std::move (job), std::move (writer));
}

OffThreadWrite::OffThreadWrite (const juce::File& folder) : OffThreadWrite (folder, writeWithTheSystem)
{
}

OffThreadWrite::OffThreadWrite (const juce::File& folder, Writer writer) : shared (std::make_shared<Shared>())
{
    Job job;
    job.folder = folder.getFullPathName().toStdString();
    job.folderOnly = true;
    start (std::move (job), std::move (writer));
}

void OffThreadWrite::start (Job job, Writer writer)
{
    // Copied before the job is moved into the lambda, which would leave its strings unusable for
    // this call.
    auto path = job.folderOnly ? job.folder : job.target;
    // The lambda captures shared and not this, since the object may be destroyed while the thread
    // still runs.
    const auto started = ReadThreads::start (path, [s = shared, job = std::move (job), writer = std::move (writer)]
                                             {
                                                 const auto status = writer (job);

                                                 {
                                                     const std::lock_guard<std::mutex> sl (s->lock);
                                                     // A writer that returns writing would leave waiters
                                                     // waiting for good, so that counts as failed.
                                                     s->status = status == Status::writing ? Status::failed : status;
                                                 }

                                                 s->changed.notify_all();
                                             });

    // No thread was started, so nothing else would ever set the status; it is settled here, and a
    // later wait finds its condition already met.
    if (started != CountedThreads::Start::started)
        shared->status = started == CountedThreads::Start::full ? Status::busy : Status::failed;
}

// Drops this object's reference without joining; a running thread keeps the state alive through
// its own.
OffThreadWrite::~OffThreadWrite() = default;

OffThreadWrite::Status OffThreadWrite::getStatus() const
{
    const std::lock_guard<std::mutex> sl (shared->lock);
    return shared->status;
}

bool OffThreadWrite::waitUntilOver (const StopCheck& stop)
{
    return waitForAnswer (shared->lock, shared->changed, [this] { return shared->status != Status::writing; }, stop);
}
} // namespace dravo
