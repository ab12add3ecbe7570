#pragma once

#include "base/OffThreadFile.h"
#include "support/Stall.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>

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
    /** Released, the opening step asks the system after all (thenOpen) or finds nothing. */
    OffThreadFile::Opener opener (bool thenOpen = true) const
    {
        return [wait = stall.waiter(), returns = returns, thenOpen] (const std::string& path)
        {
            wait();
            ++*returns;
            return thenOpen ? OffThreadFile::openWithTheSystem (path)
                            : OffThreadFile::Opened { OffThreadFile::Status::missing, -1, 0, {} };
        };
    }

    /** Until n opens (counted from the object's making) have begun waiting. */
    bool waitUntilStalled (int n = 1) { return stall.waitUntilStalled (n); }

    void release() { stall.release(); }

    /** Opens that have returned since their release. */
    int returned() const { return returns->load(); }

    /** Opens that have begun waiting so far. */
    int entered() const { return stall.entered(); }

private:
    Stall stall;
    std::shared_ptr<std::atomic<int>> returns = std::make_shared<std::atomic<int>> (0);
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
            return OffThreadFile::Opened { OffThreadFile::Status::unreadable, opened.descriptor, 0, {} };

        return opened;
    };
}

/** An opening step that opens the file with the system, whose reads then fail with an I/O error
    from the given byte on, as a failing disk or a share that loses its server does: what lies
    before it reads as it is. */
inline OffThreadFile::Opener openThenFailFrom (juce::int64 failingFrom)
{
    return [failingFrom] (const std::string& path)
    {
        auto opened = OffThreadFile::openWithTheSystem (path);
        opened.read = [failingFrom] (int descriptor, void* destination, std::size_t count, juce::int64 position) -> long
        {
            if (position >= failingFrom)
            {
                errno = EIO;
                return -1;
            }

            const auto before = std::min ((juce::int64) count, failingFrom - position);
            return (long) ::pread (descriptor, destination, (std::size_t) before, (off_t) position);
        };
        return opened;
    };
}
} // namespace dravo::test
