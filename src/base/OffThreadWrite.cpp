#include "base/OffThreadWrite.h"

#include "base/AnswerWait.h"

#include <cerrno>
#include <condition_variable>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dravo
{
namespace
{
/** mkdir, and its missing parents first when it has any; true when a folder is there. */
bool makeFolder (const std::string& path)
{
    if (path.empty())
        return false;

    if (::mkdir (path.c_str(), 0777) != 0 && errno == ENOENT)
    {
        const auto slash = path.find_last_of ('/');

        if (slash == std::string::npos || slash == 0 || ! makeFolder (path.substr (0, slash)))
            return false;

        ::mkdir (path.c_str(), 0777);
    }

    struct stat info {};
    return ::stat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
}

bool writeAll (int descriptor, const std::vector<char>& bytes)
{
    std::size_t done = 0;

    while (done < bytes.size())
    {
        const auto n = ::write (descriptor, bytes.data() + done, bytes.size() - done);

        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
            return false;

        done += (std::size_t) n;
    }

    return true;
}
} // namespace

struct OffThreadWrite::Shared
{
    std::mutex lock;
    std::condition_variable changed;
    Status status = Status::writing;
};

OffThreadWrite::Status OffThreadWrite::writeWithTheSystem (const Job& job)
{
    if (! makeFolderWithTheSystem (job.folder))
        return Status::noFolder;

    if (job.folderOnly)
        return Status::written;

    // On the disk before it takes the target's place, so a crash leaves the old file or the new.
    const auto temporary = job.folder + "/" + job.temporary;

    if (! writeNewFileWithTheSystem (temporary, job.bytes))
        return Status::failed;

    if (::rename (temporary.c_str(), job.target.c_str()) != 0)
    {
        ::unlink (temporary.c_str());
        return Status::failed;
    }

    return Status::written;
}

bool OffThreadWrite::makeFolderWithTheSystem (const std::string& folder)
{
    return makeFolder (folder);
}

bool OffThreadWrite::writeNewFileWithTheSystem (const std::string& path, const std::vector<char>& bytes)
{
    const auto descriptor = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);

    if (descriptor < 0)
        return false;

    auto ok = writeAll (descriptor, bytes) && ::fsync (descriptor) == 0;
    ok = ::close (descriptor) == 0 && ok;

    if (! ok)
        ::unlink (path.c_str());

    return ok;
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
                                                 const auto status = writer (job);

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
