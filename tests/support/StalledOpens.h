#pragma once

#include "base/OffThreadFile.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <unistd.h>

namespace dravo::test
{
/** Opening steps for OffThreadFile that wait, on the read thread, until released, as an open()
    on a network share that does not answer waits in the kernel; released, they open the real
    file (or find nothing). What they share may outlive the object and everyone who asked; the
    object releases every open when it goes. */
class StalledOpens
{
public:
    ~StalledOpens() { release(); }

    /** Released, the opening step asks the system after all (thenOpen) or finds nothing. */
    OffThreadFile::Opener opener (bool thenOpen = true) const
    {
        return [s = shared, thenOpen] (const std::string& path)
        {
            {
                std::unique_lock<std::mutex> sl (s->lock);
                ++s->entered;
                s->changed.notify_all();
                s->changed.wait (sl, [&s] { return s->released; });
            }

            ++s->returned;
            return thenOpen ? OffThreadFile::openWithTheSystem (path)
                            : OffThreadFile::Opened { OffThreadFile::Status::missing, -1, 0 };
        };
    }

    /** Until n opens (counted from the object's making) have begun waiting. */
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

    /** Opens that have returned since their release. */
    int returned() const { return shared->returned.load(); }

    /** Opens that have begun waiting so far. */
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
        std::atomic<int> returned { 0 };
    };

    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
};
/** An opening step that opens the file with the system and then cuts it to its first bytes, as
    a copy still being written or a share that truncates it leaves it: the file had its whole
    length when it was opened, and reads past the cut find nothing. */
inline OffThreadFile::Opener openThenCut (juce::int64 keptBytes)
{
    return [keptBytes] (const std::string& path)
    {
        const auto opened = OffThreadFile::openWithTheSystem (path);

        if (opened.status == OffThreadFile::Status::open && ::truncate (path.c_str(), (off_t) keptBytes) != 0)
            return OffThreadFile::Opened { OffThreadFile::Status::unreadable, opened.descriptor, 0 };

        return opened;
    };
}
} // namespace dravo::test
