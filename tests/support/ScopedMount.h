#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace dravo::test
{
/** A small tmpfs mounted on an empty folder for as long as the object lives: a real file system
    that fills up, or that is made read-only. Unmounted when the object goes, whatever the test
    did (lazily when something in it is still open). Mounting needs root (or the right to
    mount): where the system refuses, isMounted() is false and why() says why, and tests skip.
    Test thread only. */
class ScopedMount
{
public:
    ScopedMount (const juce::File& where, int kilobytes) : point (where)
    {
        point.createDirectory();
        const auto options = "size=" + std::to_string (kilobytes) + "k,mode=0755";

        if (::mount ("dravo-test", path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
            mounted = true;
        else
            error = errno;
    }

    ~ScopedMount()
    {
        if (mounted && ::umount2 (path().c_str(), 0) != 0)
            ::umount2 (path().c_str(), MNT_DETACH);
    }

    bool isMounted() const noexcept { return mounted; }

    juce::String why() const { return std::strerror (error); }

    /** Makes it read-only from now on: true when the system did. */
    bool makeReadOnly()
    {
        return mounted && ::mount (nullptr, path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
    }

    /** Fills it to the last byte with a file of that name: true once a write was refused for
        want of room. */
    bool fill (const juce::String& name = "filler") const
    {
        const auto descriptor = ::open (point.getChildFile (name).getFullPathName().toRawUTF8(),
                                        O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

        if (descriptor < 0)
            return false;

        const std::string block (4096, 'x');
        auto full = false;

        for (std::size_t size = block.size(); size > 0 && ! full;)
        {
            const auto n = ::write (descriptor, block.data(), size);

            if (n < 0 && errno == ENOSPC)
                full = size == 1;

            if (n < 0 && errno != EINTR && errno != ENOSPC)
                break;

            // Down to single bytes once blocks no longer fit, to the very last one.
            if (n < 0 && errno == ENOSPC)
                size = std::max<std::size_t> (1, size / 2);
        }

        ::close (descriptor);
        return full;
    }

    const juce::File point;

private:
    std::string path() const { return point.getFullPathName().toStdString(); }

    bool mounted = false;
    int error = 0;

    JUCE_DECLARE_NON_COPYABLE (ScopedMount)
};
} // namespace dravo::test
