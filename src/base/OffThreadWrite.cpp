#include "base/OffThreadWrite.h"

#include "base/AnswerWait.h"

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <set>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

    auto error = ::mkdir (path.c_str(), 0777) == 0 ? 0 : errno;

    if (error == ENOENT)
    {
        const auto slash = path.find_last_of ('/');

        if (slash == std::string::npos || slash == 0)
            return ENOENT;

        if (const auto parent = makeFolder (path.substr (0, slash)); parent != 0)
            return parent;

        error = ::mkdir (path.c_str(), 0777) == 0 ? 0 : errno;
    }

    struct stat info {};

    if (::stat (path.c_str(), &info) == 0)
        return S_ISDIR (info.st_mode) ? 0 : ENOTDIR;

    return error != 0 && error != EEXIST ? error : errno;
}

/** 0 when every byte is written, else why not (an errno). */
int writeAll (int descriptor, const std::vector<char>& bytes)
{
    std::size_t done = 0;

    while (done < bytes.size())
    {
        const auto n = ::write (descriptor, bytes.data() + done, bytes.size() - done);

        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0)
            return errno;

        if (n == 0)
            return EIO;

        done += (std::size_t) n;
    }

    return 0;
}

/** The folder's own entry on the disk too, so that a power cut after the rename cannot bring
    the old file back. The file is in place whatever this says: a system that cannot sync a
    folder (EINVAL) or fails to changes nothing the caller could act on. */
void syncFolder (const std::string& folder)
{
    const auto descriptor = ::open (folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (descriptor < 0)
        return;

    ::fsync (descriptor);
    ::close (descriptor);
}

/** The temporary files this process's writes have under way, by full path. Never destroyed:
    writes may end after the program's statics have gone. */
struct Writing
{
    std::mutex lock;
    std::set<std::string> temporaries;
};

Writing& writing()
{
    static auto* const under = new Writing();
    return *under;
}

/** Keeps the temporary file's path among those under way while it lives. */
struct TemporaryUnderWay
{
    explicit TemporaryUnderWay (std::string p) : path (std::move (p))
    {
        const std::lock_guard<std::mutex> sl (writing().lock);

        if (! path.empty())
            writing().temporaries.insert (path);
    }

    ~TemporaryUnderWay()
    {
        const std::lock_guard<std::mutex> sl (writing().lock);

        if (! path.empty())
            writing().temporaries.erase (path);
    }

    std::string path;
};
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

bool OffThreadWrite::isUnderWay (const std::string& temporaryPath)
{
    const std::lock_guard<std::mutex> sl (writing().lock);
    return writing().temporaries.count (temporaryPath) > 0;
}

void OffThreadWrite::removeUnlessUnderWay (const std::string& temporaryPath)
{
    // Temporary names are never used twice, so one not under way now never will be again.
    if (! isUnderWay (temporaryPath))
        ::unlink (temporaryPath.c_str());
}

struct OffThreadWrite::Shared
{
    std::mutex lock;
    std::condition_variable changed;
    Status status = Status::writing;
};

OffThreadWrite::Status OffThreadWrite::writeWithTheSystem (const Job& job)
{
    if (const auto error = makeFolderWithTheSystem (job.folder); error != 0)
    {
        const auto why = failureOf (error);
        return why == Status::failed ? Status::noFolder : why;
    }

    if (job.folderOnly)
        return Status::written;

    // On the disk before it takes the target's place, so a crash leaves the old file or the new.
    const auto temporary = job.folder + "/" + job.temporary;
    auto error = writeNewFileWithTheSystem (temporary, job.bytes);

    if (error == 0 && ::rename (temporary.c_str(), job.target.c_str()) != 0)
    {
        error = errno;
        ::unlink (temporary.c_str());
    }

    if (error != 0)
        return failureOf (error);

    syncFolder (job.folder);
    return Status::written;
}

int OffThreadWrite::makeFolderWithTheSystem (const std::string& folder)
{
    return makeFolder (folder);
}

int OffThreadWrite::writeNewFileWithTheSystem (const std::string& path, const std::vector<char>& bytes)
{
    const auto descriptor = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);

    if (descriptor < 0)
        return errno;

    auto error = writeAll (descriptor, bytes);

    if (error == 0 && ::fsync (descriptor) != 0)
        error = errno;

    if (::close (descriptor) != 0 && error == 0)
        error = errno;

    if (error != 0)
        ::unlink (path.c_str());

    return error;
}

OffThreadWrite::OffThreadWrite (const juce::File& target, const juce::String& temporaryName, std::vector<char> bytes)
    : OffThreadWrite (target, temporaryName, std::move (bytes), writeWithTheSystem)
{
}

OffThreadWrite::OffThreadWrite (const juce::File& target, const juce::String& temporaryName, std::vector<char> bytes,
                                Writer writer)
    : shared (std::make_shared<Shared>())
{
    Job job;
    job.folder = target.getParentDirectory().getFullPathName().toStdString();
    job.target = target.getFullPathName().toStdString();
    job.temporary = temporaryName.toStdString();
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
    auto path = job.folderOnly ? job.folder : job.target;
    const auto started = ReadThreads::start (path, [s = shared, job = std::move (job), writer = std::move (writer)]
                                             {
                                                 const auto status = [&]
                                                 {
                                                     // Known as under way before the file is made, until it is moved or gone.
                                                     const TemporaryUnderWay underWay (job.folderOnly ? std::string()
                                                                                                      : job.folder + "/" + job.temporary);
                                                     return writer (job);
                                                 }();

                                                 {
                                                     const std::lock_guard<std::mutex> sl (s->lock);
                                                     s->status = status == Status::writing ? Status::failed : status;
                                                 }

                                                 s->changed.notify_all();
                                             });

    if (started != CountedThreads::Start::started)
        shared->status = started == CountedThreads::Start::full ? Status::busy : Status::failed;
}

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
