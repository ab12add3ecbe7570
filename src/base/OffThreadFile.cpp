#include "base/OffThreadFile.h"

#include "base/ReadThreads.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dravo
{
namespace
{
/** How often a wait looks at its stop check. */
constexpr auto stopPoll = std::chrono::milliseconds (5);

/** The bytes a whole read reads per call. */
constexpr std::size_t wholeChunk = 1 << 16;

OffThreadFile::Status kindOf (const struct stat& info)
{
    if (S_ISDIR (info.st_mode))
        return OffThreadFile::Status::folder;

    return S_ISREG (info.st_mode) ? OffThreadFile::Status::open : OffThreadFile::Status::notRegular;
}

/** pread until the count is read, the file ends or the system refuses (then what was read). */
ssize_t readAt (int descriptor, char* destination, std::size_t count, juce::int64 position)
{
    std::size_t done = 0;

    while (done < count)
    {
        const auto got = ::pread (descriptor, destination + done, count - done, (off_t) position + (off_t) done);

        if (got < 0 && errno == EINTR)
            continue;

        if (got < 0)
            return done > 0 ? (ssize_t) done : -1;

        if (got == 0)
            break;

        done += (std::size_t) got;
    }

    return (ssize_t) done;
}
} // namespace

/** What the read thread and the object share; outlives whichever goes first. Plain standard
    types only: the thread may outlive the plug-in and the framework. */
struct OffThreadFile::Shared
{
    std::mutex lock;
    std::condition_variable changed;

    std::string path;
    std::optional<std::size_t> wholeUpTo;

    Status status = Status::opening;
    juce::int64 length = 0;
    bool abandoned = false;

    // One positional read at a time: asked, then answered.
    bool asked = false, answered = false;
    juce::int64 position = 0;
    std::size_t size = 0;
    ssize_t got = 0;
    std::vector<char> answer;

    // A whole read.
    bool wholeOver = false;
    std::optional<std::vector<char>> whole;

    void run (const Opener& opener);
    void serveReads (int descriptor);
    void readWhole (int descriptor);
};

void OffThreadFile::Shared::run (const Opener& opener)
{
    const auto opened = opener (path);

    {
        std::unique_lock<std::mutex> sl (lock);

        // Walked away from while the system took its time: read nothing.
        if (abandoned || opened.status != Status::open)
        {
            status = opened.status == Status::open ? Status::unreadable : opened.status;
            wholeOver = true;
            sl.unlock();

            if (opened.descriptor >= 0)
                ::close (opened.descriptor);

            changed.notify_all();
            return;
        }

        status = Status::open;
        length = opened.length;
    }

    changed.notify_all();

    if (wholeUpTo.has_value())
        readWhole (opened.descriptor);
    else
        serveReads (opened.descriptor);

    ::close (opened.descriptor);
}

void OffThreadFile::Shared::serveReads (int descriptor)
{
    std::vector<char> buffer;

    for (;;)
    {
        juce::int64 from = 0;
        std::size_t count = 0;

        {
            std::unique_lock<std::mutex> sl (lock);
            changed.wait (sl, [this] { return asked || abandoned; });

            if (abandoned)
                return;

            from = position;
            count = size;
            asked = false;
        }

        // Into a buffer of its own: the one who asked may have walked away when it returns.
        buffer.resize (count);
        const auto n = readAt (descriptor, buffer.data(), count, from);

        {
            const std::lock_guard<std::mutex> sl (lock);

            if (abandoned)
                return;

            answer.swap (buffer);
            got = n;
            answered = true;
        }

        changed.notify_all();
    }
}

void OffThreadFile::Shared::readWhole (int descriptor)
{
    std::vector<char> bytes;
    bool failed = false;
    const auto limit = *wholeUpTo;

    while (bytes.size() < limit)
    {
        {
            const std::lock_guard<std::mutex> sl (lock);

            if (abandoned)
                break;
        }

        const auto before = bytes.size();
        bytes.resize (std::min (limit, before + wholeChunk));
        const auto n = readAt (descriptor, bytes.data() + before, bytes.size() - before, (juce::int64) before);

        if (n < 0)
            failed = true;

        bytes.resize (before + (std::size_t) std::max ((ssize_t) 0, n));

        if (n <= 0 || bytes.size() < before + wholeChunk)
            break;
    }

    {
        const std::lock_guard<std::mutex> sl (lock);

        if (failed)
            status = Status::unreadable;
        else if (! abandoned)
            whole = std::move (bytes);

        wholeOver = true;
    }

    changed.notify_all();
}

//==============================================================================
OffThreadFile::Opened OffThreadFile::openWithTheSystem (const std::string& path)
{
    Opened opened;
    struct stat info {};

    // Asked first without opening anything, so a pipe or a device is never woken.
    if (path.empty() || ::stat (path.c_str(), &info) != 0)
        return { Status::missing, -1, 0 };

    if (kindOf (info) != Status::open)
        return { kindOf (info), -1, 0 };

    const auto descriptor = ::open (path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);

    if (descriptor < 0)
        return { errno == ENOENT ? Status::missing : Status::unreadable, -1, 0 };

    // Whatever lies there now (it may have been replaced since the first look) is what is read.
    if (::fstat (descriptor, &info) != 0 || kindOf (info) != Status::open)
    {
        ::close (descriptor);
        return { Status::notRegular, -1, 0 };
    }

    opened.status = Status::open;
    opened.descriptor = descriptor;
    opened.length = (juce::int64) info.st_size;
    return opened;
}

OffThreadFile::OffThreadFile (const juce::String& path, Opener opener)
    : shared (std::make_shared<Shared>())
{
    shared->path = path.toStdString();
    start (std::move (opener));
}

OffThreadFile::OffThreadFile (const juce::String& path, std::size_t wholeUpTo, Opener opener)
    : shared (std::make_shared<Shared>())
{
    shared->path = path.toStdString();
    shared->wholeUpTo = wholeUpTo;
    start (std::move (opener));
}

void OffThreadFile::start (Opener opener)
{
    const auto started = ReadThreads::start ([s = shared, opener = std::move (opener)]
                                             {
                                                 s->run (opener);
                                             });

    if (started != CountedThreads::Start::started)
    {
        shared->status = started == CountedThreads::Start::full ? Status::busy : Status::unreadable;
        shared->wholeOver = true;
    }
}

OffThreadFile::~OffThreadFile()
{
    {
        const std::lock_guard<std::mutex> sl (shared->lock);
        shared->abandoned = true;
    }

    shared->changed.notify_all();
}

OffThreadFile::Status OffThreadFile::getStatus() const
{
    const std::lock_guard<std::mutex> sl (shared->lock);
    return shared->status;
}

bool OffThreadFile::waitFor (const std::function<bool()>& ready, const StopCheck& stop)
{
    for (;;)
    {
        {
            std::unique_lock<std::mutex> sl (shared->lock);

            if (shared->changed.wait_for (sl, stopPoll, ready))
                return true;
        }

        // Outside the lock: a check may take its time (tests hold it).
        if (stopAsked (stop))
            return false;
    }
}

std::optional<OffThreadFile::Status> OffThreadFile::waitUntilOpen (const StopCheck& stop)
{
    if (! waitFor ([this] { return shared->status != Status::opening; }, stop))
        return std::nullopt;

    return getStatus();
}

juce::int64 OffThreadFile::getLength() const
{
    const std::lock_guard<std::mutex> sl (shared->lock);
    return shared->length;
}

int OffThreadFile::read (juce::int64 position, void* destination, int numBytes, const StopCheck& stop)
{
    jassert (! shared->wholeUpTo.has_value());

    if (stopped || stopAsked (stop))
    {
        stopped = true;
        return -1;
    }

    if (numBytes <= 0 || position < 0)
        return 0;

    const auto count = (std::size_t) std::min (numBytes, maxReadBytes);

    {
        const std::lock_guard<std::mutex> sl (shared->lock);

        if (shared->status != Status::open)
            return 0;

        shared->position = position;
        shared->size = count;
        shared->asked = true;
        shared->answered = false;
    }

    shared->changed.notify_all();

    if (! waitFor ([this] { return shared->answered; }, stop))
    {
        // The thread may still be reading for this request; nothing more is asked of it.
        stopped = true;
        return -1;
    }

    const std::lock_guard<std::mutex> sl (shared->lock);
    shared->answered = false;

    if (shared->got <= 0)
        return 0;

    const auto n = std::min ((std::size_t) shared->got, count);
    std::memcpy (destination, shared->answer.data(), n);
    return (int) n;
}

bool OffThreadFile::isWholeReadOver() const
{
    const std::lock_guard<std::mutex> sl (shared->lock);
    return shared->wholeOver;
}

bool OffThreadFile::waitUntilWholeReadOver (const StopCheck& stop)
{
    return waitFor ([this] { return shared->wholeOver; }, stop);
}

std::optional<std::vector<char>> OffThreadFile::takeWhole()
{
    const std::lock_guard<std::mutex> sl (shared->lock);
    auto bytes = std::move (shared->whole);
    shared->whole.reset();
    return bytes;
}

int OffThreadFile::getLiveThreads() noexcept
{
    return ReadThreads::live();
}
} // namespace dravo
