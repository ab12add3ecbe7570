/*
 * Lists a folder on a read thread and lets the asker watch the answer grow through a state both
 * hold by shared pointer. The constructor fills in the folder and extension, then hands the state
 * to the thread; run reads the names, publishes them, then settles the unsure entries one by one.
 * Changes made by the thread go through publish, under the lock, and the getters copy out under
 * the same lock. Setting abandoned makes the next publish fail, which ends the run.
 */
#include "base/FolderListing.h"

#include "base/AnswerWait.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include <dirent.h>
#include <sys/stat.h>

namespace dravo
{
namespace
{
char lowerAscii (char c) noexcept
{
    return c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c;
}

/** Ends with the extension, its letters compared in either case. */
bool hasExtension (const std::string& name, const std::string& lowerExtension)
{
    // Also keeps the unsigned subtraction below from wrapping. For "a.WAV" and ".wav" start is 5 -
    // 4 = 1, and the rest matches.
    if (name.size() < lowerExtension.size())
        return false;

    const auto start = name.size() - lowerExtension.size();

    for (std::size_t i = 0; i < lowerExtension.size(); ++i)
        if (lowerAscii (name[start + i]) != lowerExtension[i])
            return false;

    return true;
}

FolderListing::Kind kindOfEntry (unsigned char type)
{
    switch (type)
    {
        case DT_DIR:     return FolderListing::Kind::folder;
        case DT_LNK:
        case DT_UNKNOWN: return FolderListing::Kind::unsure;
        default:         return FolderListing::Kind::file;   // a regular file, or a pipe or device the reader refuses
    }
}
} // namespace

/** What the listing thread and the object share; outlives whichever goes first. Plain standard
    types only: the thread may outlive the plug-in and the framework. */
struct FolderListing::Shared
{
    std::mutex lock;
    std::condition_variable changed;

    std::string folder, extension;
    Status status = Status::listing;
    std::vector<Entry> entries;
    int changes = 0;
    bool over = false, abandoned = false;

    void run (const Steps& steps);
    bool publish (const std::function<void()>& change);
};

bool FolderListing::Shared::publish (const std::function<void()>& change)
{
    {
        const std::lock_guard<std::mutex> sl (lock);

        if (abandoned)
            return false;

        // Runs with the lock held, so change must not take it again: std::mutex is not recursive.
        change();
        ++changes;
    }

    changed.notify_all();
    return true;
}

void FolderListing::Shared::run (const Steps& steps)
{
    auto names = steps.readNames (folder);

    // Before the answer, so that whoever sees the listing over sees the folder tidied.
    if (steps.tidy && names.status == Status::listed)
    {
        // Copied before the filter below, which moves entries out of names and could leave tidy
        // with emptied strings.
        std::vector<std::string> all;

        for (const auto& entry : names.entries)
            all.push_back (entry.name);

        steps.tidy (folder, all);
    }

    std::vector<Entry> named;

    for (auto& entry : names.entries)
        if (entry.kind != Kind::folder && hasExtension (entry.name, extension))
            named.push_back (std::move (entry));

    // Positions stay good after named is moved into entries, since nothing is removed or reordered
    // there: a folder is just marked and getEntries leaves it out. For the kinds file, unsure,
    // unsure this holds 1 and 2.
    std::vector<std::size_t> unsure;

    for (std::size_t i = 0; i < named.size(); ++i)
        if (named[i].kind == Kind::unsure)
            unsure.push_back (i);

    // A step that hands back listing gave no answer; left so, the listing could be over and still
    // claim to be under way.
    const auto answer = names.status == Status::listing ? Status::unreadable : names.status;

    if (! publish ([&] { status = answer; entries = std::move (named); over = unsure.empty(); }))
        return;

    // One at a time: a stat that never returns keeps only the entries after it unsure, and
    // those are listed already.
    for (const auto i : unsure)
    {
        std::string path;

        {
            const std::lock_guard<std::mutex> sl (lock);

            if (abandoned)
                return;

            path = folder + "/" + entries[i].name;
        }

        // Asked without the lock, on a copy of the path: a call that stalls here must not block
        // the getters or the destructor.
        const auto kind = steps.kindOf (path);

        if (! publish ([&] { entries[i].kind = kind == Kind::folder ? Kind::folder : Kind::file; }))
            return;
    }

    publish ([this] { over = true; });
}

//==============================================================================
FolderListing::Names FolderListing::readNamesWithTheSystem (const std::string& path)
{
    Names names;
    auto* folder = ::opendir (path.c_str());

    if (folder == nullptr)
    {
        names.status = errno == ENOENT ? Status::missing : errno == ENOTDIR ? Status::notAFolder : Status::unreadable;
        return names;
    }

    for (;;)
    {
        errno = 0;
        const auto* entry = ::readdir (folder);

        if (entry == nullptr)
            break;

        if (std::strcmp (entry->d_name, ".") == 0 || std::strcmp (entry->d_name, "..") == 0)
            continue;

        names.entries.push_back ({ entry->d_name, kindOfEntry (entry->d_type) });
    }

    ::closedir (folder);
    names.status = Status::listed;
    return names;
}

FolderListing::Kind FolderListing::kindWithTheSystem (const std::string& path)
{
    struct stat info {};

    // A link whose target is gone fails here and counts as a file, so it still gets settled.
    if (::stat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode))
        return Kind::folder;

    return Kind::file;
}

//==============================================================================
FolderListing::FolderListing (const juce::String& folder, const juce::String& extension)
    : FolderListing (folder, extension, Steps())
{
}

FolderListing::FolderListing (const juce::String& folder, const juce::String& extension, Steps steps)
    : shared (std::make_shared<Shared>())
{
    // No lock yet: the thread that shares this state starts further down.
    shared->folder = folder.toStdString();
    shared->extension = extension.toLowerCase().toStdString();

    // The thread gets its own shared pointer and never this, so the object may go while a step is
    // stalled.
    const auto started = ReadThreads::start (shared->folder, [s = shared, steps = std::move (steps)] { s->run (steps); });

    if (started != CountedThreads::Start::started)
    {
        // With no thread to answer, over has to be set here, or waitUntilOver would have nothing
        // but its stop check to end on.
        shared->status = started == CountedThreads::Start::full ? Status::busy : Status::unreadable;
        shared->over = true;
    }
}

FolderListing::~FolderListing()
{
    {
        const std::lock_guard<std::mutex> sl (shared->lock);
        shared->abandoned = true;
    }

    shared->changed.notify_all();
}

FolderListing::Status FolderListing::getStatus() const
{
    const std::lock_guard<std::mutex> sl (shared->lock);
    return shared->status;
}

int FolderListing::getChanges() const
{
    const std::lock_guard<std::mutex> sl (shared->lock);
    return shared->changes;
}

std::vector<FolderListing::Entry> FolderListing::getEntries() const
{
    const std::lock_guard<std::mutex> sl (shared->lock);
    std::vector<Entry> entries;

    for (const auto& entry : shared->entries)
        if (entry.kind != Kind::folder)
            entries.push_back (entry);

    return entries;
}

bool FolderListing::isOver() const
{
    const std::lock_guard<std::mutex> sl (shared->lock);
    return shared->over;
}

bool FolderListing::waitUntilOver (const StopCheck& stop)
{
    // The test reads over without locking, so it counts on waitForAnswer holding the mutex it is
    // handed.
    return waitForAnswer (shared->lock, shared->changed, [this] { return shared->over; }, stop);
}
} // namespace dravo
