#pragma once

#include <juce_core/juce_core.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace dravo::test
{
/** A write lease on a real file, held through a descriptor of its own: while it is held, any
    other open() of the file waits in the kernel, as on a network share that does not answer,
    until the lease is let go or the system gives up on it (lease-break-time, 45 s by default).
    The kernel tells the holder with SIGIO, which is ignored while a lease lives (and restored
    after). Where the machine allows no lease (a file system without them, leases switched off,
    a file open elsewhere), isHeld() is false and tests skip. One at a time; message thread. */
class FileLease
{
public:
    explicit FileLease (const juce::File& file)
    {
        previous = std::signal (SIGIO, SIG_IGN);
        descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);

        if (descriptor >= 0 && ::fcntl (descriptor, F_SETLEASE, F_WRLCK) != 0)
            letGo();
    }

    ~FileLease()
    {
        letGo();
        std::signal (SIGIO, previous);
    }

    bool isHeld() const noexcept { return descriptor >= 0; }

    /** Ends the stall: the waiting open()s get on. */
    void letGo()
    {
        if (descriptor < 0)
            return;

        ::fcntl (descriptor, F_SETLEASE, F_UNLCK);
        ::close (descriptor);
        descriptor = -1;
    }

private:
    int descriptor = -1;
    void (*previous) (int) = SIG_DFL;

    JUCE_DECLARE_NON_COPYABLE (FileLease)
};
} // namespace dravo::test

/** In a test body: skips the test when no lease can be held on the file. */
#define SKIP_WITHOUT_LEASE(lease) \
    if (! (lease).isHeld()) GTEST_SKIP() << "the machine allows no file lease here"
