#include "base/OffThreadFile.h"

#include "base/AnswerWait.h"
#include "base/ReadThreads.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dravo
{
namespace
{
/** The bytes a whole read reads per call. */
constexpr std::size_t wholeChunk = 1 << 16;

OffThreadFile::Status kindOf (const struct stat& info)
{
    if (S_ISDIR (info.st_mode))
        return OffThreadFile::Status::folder;

    return S_ISREG (info.st_mode) ? OffThreadFile::Status::open : OffThreadFile::Status::notRegular;
}

/** What readAt read, and the system's error number when it refused a read on the way (0: it
    did not; a short count without one is the end of the file). */
struct ReadBytes
{
    std::size_t done = 0;
    int refused = 0;
};

/** Reads until the count is read, the file ends or the system refuses. */
ReadBytes readAt (const OffThreadFile::ReadStep& step, int descriptor, char* destination, std::size_t count,
                  juce::int64 position)
{
    ReadBytes read;

    while (read.done < count)
    {
        const auto at = position + (juce::int64) read.done;
        const auto got = step ? (ssize_t) step (descriptor, destination + read.done, count - read.done, at)
                              : ::pread (descriptor, destination + read.done, count - read.done, (off_t) at);

        if (got < 0 && errno == EINTR)
            continue;

        if (got < 0)
        {
            read.refused = errno != 0 ? errno : EIO;
            break;
        }

        if (got == 0)
            break;

        read.done += (std::size_t) got;
    }

    return read;
}
} // namespace

/** What the read thread and the objects reading through it share; outlives whichever goes
    first. Plain standard types only: the thread may outlive the plug-in and the framework. */
struct OffThreadFile::Shared
{
    std::mutex lock;
    std::condition_variable changed;

    std::string path;
    std::optional<std::size_t> wholeUpTo;

    Status status = Status::opening;
    juce::int64 length = 0;

    int holders = 1;          // objects reading through it; none left: the thread ends
    bool inSystem = false;    // the thread waits on the system (open, a read): a new ask joins it
    bool ending = false;      // the thread closes the file and ends; nobody joins any more

    // One positional read at a time, whichever object asks: the turn is taken, the read asked,
    // answered and taken back. An object that walks away leaves its turn to the thread.
    bool turnTaken = false, asked = false, answered = false, leftBehind = false;
    juce::int64 position = 0;
    std::size_t size = 0;
    ssize_t got = 0;
    int error = 0;            // errno of a read the system refused
    std::vector<char> answer;

    // A whole read.
    bool wholeOver = false;
    std::shared_ptr<const std::vector<char>> whole;
    int wholeError = 0;       // errno of a read the system refused

    bool joinable() const { return inSystem && ! ending; }

    void run (const Opener& opener);
    void serveReads (const Opened& opened);
    void readWhole (const Opened& opened);
};

void OffThreadFile::Shared::run (const Opener& opener)
{
    const auto opened = opener (path);

    {
        std::unique_lock<std::mutex> sl (lock);
        inSystem = wholeUpTo.has_value();   // a whole read goes on waiting on the system

        // Walked away from while the system took its time: read nothing.
        if (holders == 0 || opened.status != Status::open)
        {
            status = opened.status == Status::open ? Status::unreadable : opened.status;
            wholeOver = true;
            ending = true;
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
        readWhole (opened);
    else
        serveReads (opened);

    ::close (opened.descriptor);
}

void OffThreadFile::Shared::serveReads (const Opened& opened)
{
    std::vector<char> buffer;

    for (;;)
    {
        juce::int64 from = 0;
        std::size_t count = 0;

        {
            std::unique_lock<std::mutex> sl (lock);
            changed.wait (sl, [this] { return asked || holders == 0; });

            if (holders == 0)
            {
                ending = true;
                return;
            }

            from = position;
            count = size;
            asked = false;
            inSystem = true;
        }

        // Into a buffer of its own: the one who asked may have walked away when it returns. A
        // refusal after some bytes gives those; the next read, from there, meets it again.
        buffer.resize (count);
        const auto read = readAt (opened.read, opened.descriptor, buffer.data(), count, from);
        const auto n = read.done > 0 || read.refused == 0 ? (ssize_t) read.done : -1;
        const auto refusedWith = n < 0 ? read.refused : 0;

        {
            const std::lock_guard<std::mutex> sl (lock);
            inSystem = false;

            if (holders == 0)
            {
                ending = true;
                return;
            }

            if (std::exchange (leftBehind, false))
            {
                turnTaken = false;   // nobody waits for this answer: the next one may ask
            }
            else
            {
                answer.swap (buffer);
                got = n;
                error = refusedWith;
                answered = true;
            }
        }

        changed.notify_all();
    }
}

void OffThreadFile::Shared::readWhole (const Opened& opened)
{
    std::vector<char> bytes;
    int refused = 0;
    const auto limit = *wholeUpTo;

    while (bytes.size() < limit)
    {
        {
            const std::lock_guard<std::mutex> sl (lock);

            if (holders == 0)
                break;
        }

        const auto before = bytes.size();
        bytes.resize (std::min (limit, before + wholeChunk));
        const auto read = readAt (opened.read, opened.descriptor, bytes.data() + before, bytes.size() - before, (juce::int64) before);
        refused = read.refused;
        bytes.resize (before + read.done);

        if (refused != 0 || bytes.size() < before + wholeChunk)
            break;
    }

    {
        const std::lock_guard<std::mutex> sl (lock);

        // A refused read is no end of the file: none of it is taken.
        if (refused != 0)
        {
            status = Status::unreadable;
            wholeError = refused;
        }
        else if (holders > 0)
        {
            whole = std::make_shared<const std::vector<char>> (std::move (bytes));
        }

        inSystem = false;
        ending = true;
        wholeOver = true;
    }

    changed.notify_all();
}

/** The files whose threads run now, by path and way of reading, for a new ask to join. Never
    destroyed: read threads may end after the program's statics have gone (they never touch it,
    only objects do). */
struct OffThreadFile::Running
{
    using Key = std::tuple<std::string, bool, std::size_t>;

    std::mutex lock;
    std::map<Key, std::weak_ptr<Shared>> files;
};

OffThreadFile::Running& OffThreadFile::running()
{
    static auto* const files = new Running();
    return *files;
}

//==============================================================================
OffThreadFile::Opened OffThreadFile::openWithTheSystem (const std::string& path)
{
    Opened opened;
    struct stat info {};

    // Asked first without opening anything, so a pipe or a device is never woken.
    if (path.empty() || ::stat (path.c_str(), &info) != 0)
        return { Status::missing, -1, 0, {} };

    if (kindOf (info) != Status::open)
        return { kindOf (info), -1, 0, {} };

    const auto descriptor = ::open (path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);

    if (descriptor < 0)
        return { errno == ENOENT ? Status::missing : Status::unreadable, -1, 0, {} };

    // Whatever lies there now (it may have been replaced since the first look) is what is read.
    if (::fstat (descriptor, &info) != 0 || kindOf (info) != Status::open)
    {
        ::close (descriptor);
        return { Status::notRegular, -1, 0, {} };
    }

    opened.status = Status::open;
    opened.descriptor = descriptor;
    opened.length = (juce::int64) info.st_size;
    return opened;
}

OffThreadFile::OffThreadFile (const juce::String& path, Opener opener)
{
    startOrJoin (path, std::nullopt, std::move (opener));
}

OffThreadFile::OffThreadFile (const juce::String& path, std::size_t wholeUpTo, Opener opener)
{
    startOrJoin (path, wholeUpTo, std::move (opener));
}

void OffThreadFile::startOrJoin (const juce::String& path, std::optional<std::size_t> wholeUpTo, Opener opener)
{
    auto& files = running();
    const Running::Key key { path.toStdString(), wholeUpTo.has_value(), wholeUpTo.value_or (0) };
    const std::lock_guard<std::mutex> rl (files.lock);

    // Forgotten once their thread and every object have gone.
    for (auto i = files.files.begin(); i != files.files.end();)
        i = i->second.expired() ? files.files.erase (i) : std::next (i);

    if (const auto found = files.files.find (key); found != files.files.end())
    {
        if (auto waiting = found->second.lock())
        {
            const std::lock_guard<std::mutex> sl (waiting->lock);

            if (waiting->joinable())
            {
                ++waiting->holders;
                shared = std::move (waiting);
                return;
            }
        }
    }

    shared = std::make_shared<Shared>();
    shared->path = std::get<0> (key);
    shared->wholeUpTo = wholeUpTo;
    shared->inSystem = true;

    const auto started = ReadThreads::start (shared->path, [s = shared, opener = std::move (opener)]
                                             {
                                                 s->run (opener);
                                             });

    if (started != CountedThreads::Start::started)
    {
        shared->status = started == CountedThreads::Start::full ? Status::busy : Status::unreadable;
        shared->inSystem = false;
        shared->ending = true;
        shared->wholeOver = true;
        return;
    }

    files.files[key] = shared;
}

OffThreadFile::~OffThreadFile()
{
    {
        const std::lock_guard<std::mutex> sl (shared->lock);
        --shared->holders;
    }

    shared->changed.notify_all();
}

OffThreadFile::Status OffThreadFile::getStatus() const
{
    const std::lock_guard<std::mutex> sl (shared->lock);
    return shared->status;
}

bool OffThreadFile::waitFor (const std::function<bool()>& ready, const StopCheck& stop, const std::function<void()>& then)
{
    return waitForAnswer (shared->lock, shared->changed, ready, stop, then);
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
    bool open = true;

    // The turn first: another object joined to the thread may be reading, or have left a read
    // the thread still makes.
    const auto tookTurn = waitFor ([this] { return ! shared->turnTaken || shared->status != Status::open; }, stop, [&]
    {
        open = shared->status == Status::open;

        if (! open)
            return;

        shared->turnTaken = true;
        shared->position = position;
        shared->size = count;
        shared->asked = true;
        shared->answered = false;
    });

    if (! tookTurn)
    {
        stopped = true;
        return -1;
    }

    if (! open)
        return 0;

    shared->changed.notify_all();

    if (! waitFor ([this] { return shared->answered; }, stop))
    {
        // The thread may still be reading for this request: its answer frees the turn.
        {
            const std::lock_guard<std::mutex> sl (shared->lock);

            if (shared->answered)
                shared->answered = shared->turnTaken = false;
            else
                shared->leftBehind = true;
        }

        shared->changed.notify_all();
        stopped = true;
        return -1;
    }

    int n = 0;

    {
        const std::lock_guard<std::mutex> sl (shared->lock);
        shared->answered = false;
        shared->turnTaken = false;

        if (shared->got > 0)
        {
            n = (int) std::min ((std::size_t) shared->got, count);
            std::memcpy (destination, shared->answer.data(), (std::size_t) n);
        }
        else if (shared->got < 0)
        {
            n = readRefused;

            if (readError == 0)
                readError = shared->error != 0 ? shared->error : EIO;
        }
    }

    shared->changed.notify_all();
    return n;
}

int OffThreadFile::getReadError() const
{
    if (readError != 0 || ! shared->wholeUpTo.has_value())
        return readError;

    const std::lock_guard<std::mutex> sl (shared->lock);
    return shared->wholeError;
}

juce::String OffThreadFile::refusedReadText (const juce::String& fileName, int error)
{
    return fileName + " can't be read: " + juce::String (std::strerror (error));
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
    std::shared_ptr<const std::vector<char>> bytes;

    {
        const std::lock_guard<std::mutex> sl (shared->lock);
        bytes = shared->whole;
    }

    if (bytes == nullptr || std::exchange (taken, true))
        return std::nullopt;

    return *bytes;
}

int OffThreadFile::getLiveThreads() noexcept
{
    return ReadThreads::live();
}
} // namespace dravo
