#pragma once

#include "base/FolderListing.h"
#include "base/OffThreadWrite.h"
#include "base/TemporaryFile.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace dravo::test
{
/** A latch for steps run on another thread (a listing's stat, a save's write) that must wait as
    a call on a network share that does not answer waits in the kernel: waiter() gives a call
    that blocks its thread until release(). What the calls share may outlive the object and
    everyone who asked; the object releases them all when it goes. */
class Stall
{
public:
    ~Stall() { release(); }

    /** Blocks the calling thread until released; counted as stalled while it waits. */
    std::function<void()> waiter() const
    {
        return [s = shared]
        {
            std::unique_lock<std::mutex> sl (s->lock);
            ++s->entered;
            s->changed.notify_all();
            s->changed.wait (sl, [&s] { return s->released; });
        };
    }

    /** Until n calls (counted from the object's making) have begun waiting; false after a
        generous cap, which only bounds a hang. */
    bool waitUntilStalled (int n = 1)
    {
        std::unique_lock<std::mutex> sl (shared->lock);
        return shared->changed.wait_for (sl, std::chrono::seconds (20), [this, n] { return shared->entered >= n; });
    }

    void release()
    {
        {
            const std::lock_guard<std::mutex> sl (shared->lock);
            shared->released = true;
        }

        shared->changed.notify_all();
    }

    /** Calls that have begun waiting so far. */
    int entered() const
    {
        const std::lock_guard<std::mutex> sl (shared->lock);
        return shared->entered;
    }

private:
    struct Shared
    {
        std::mutex lock;
        std::condition_variable changed;
        int entered = 0;
        bool released = false;
    };

    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
};

/** Listings whose names step (opendir, readdir) waits on the stall, as on a silent share. */
inline FolderListing::Steps stalledNames (const Stall& stall)
{
    FolderListing::Steps steps;
    steps.readNames = [wait = stall.waiter()] (const std::string& folder)
    {
        wait();
        return FolderListing::readNamesWithTheSystem (folder);
    };
    return steps;
}

/** Listings whose stat of the entry named so waits on the stall (a link into a silent share). */
inline FolderListing::Steps stalledStatOf (const Stall& stall, const std::string& name)
{
    FolderListing::Steps steps;
    steps.kindOf = [wait = stall.waiter(), name] (const std::string& path)
    {
        if (path.size() >= name.size() && path.compare (path.size() - name.size(), name.size(), name) == 0)
            wait();

        return FolderListing::kindWithTheSystem (path);
    };
    return steps;
}

/** Flushes of a temporary file that wait on the stall, then flush: a share holding an fsync, the
    file made, written and locked meanwhile. */
inline TemporaryFile::Sync stalledSync (const Stall& stall)
{
    return [wait = stall.waiter()] (int descriptor)
    {
        wait();
        return TemporaryFile::syncWithTheSystem (descriptor);
    };
}

/** Writes whose flush waits on the stall (its temporary file there, written and locked). */
inline OffThreadWrite::Writer syncStalledWriter (const Stall& stall)
{
    return [sync = stalledSync (stall)] (const OffThreadWrite::Job& job) { return OffThreadWrite::writeSyncingWith (job, sync); };
}

/** Writes that wait on the stall, then write. */
inline OffThreadWrite::Writer stalledWriter (const Stall& stall)
{
    return [wait = stall.waiter()] (const OffThreadWrite::Job& job)
    {
        wait();
        return OffThreadWrite::writeWithTheSystem (job);
    };
}
} // namespace dravo::test
