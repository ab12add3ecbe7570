#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <csignal>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dravo::test
{
/** A write lock on a file, held by another process as a writer of ours holds its temporary
    file's: a child (forked) opens the file, takes an open-file-description write lock over it,
    says so, and keeps it until it is let go or killed (which the kernel answers by letting go of
    the lock, as for a writer whose process died). isHeld() is false where the child could not
    take it. Test thread only. */
class LockElsewhere
{
public:
    explicit LockElsewhere (const juce::File& file)
    {
        const auto path = file.getFullPathName().toStdString();
        int said[2], hold[2];

        if (::pipe2 (said, O_CLOEXEC) != 0)
            return;

        if (::pipe2 (hold, O_CLOEXEC) != 0)
        {
            ::close (said[0]);
            ::close (said[1]);
            return;
        }

        pid = ::fork();

        if (pid == 0)
        {
            // Only calls that are safe in the child of a program with threads.
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            const auto descriptor = ::open (path.c_str(), O_WRONLY | O_CLOEXEC);
            const char answer = descriptor >= 0 && ::fcntl (descriptor, F_OFD_SETLK, &lock) == 0 ? 'y' : 'n';

            // Nothing else of the test program's open files is kept open here: a lock of theirs
            // would outlive their closing there.
            int kept[] { descriptor, said[1], hold[0] };
            std::sort (std::begin (kept), std::end (kept));
            unsigned int from = 3;

            for (const auto fd : kept)
            {
                if (fd >= (int) from)
                {
                    if (fd > (int) from)
                        ::close_range (from, (unsigned int) fd - 1, 0);

                    from = (unsigned int) fd + 1;
                }
            }

            ::close_range (from, ~0u, 0);
            ::write (said[1], &answer, 1);

            // Until the other end is closed: let go, or the test program ended.
            char nothing;
            while (::read (hold[0], &nothing, 1) > 0) {}
            ::_exit (0);
        }

        ::close (said[1]);
        ::close (hold[0]);
        letGoEnd = hold[1];

        char answer = 'n';
        held = pid > 0 && ::read (said[0], &answer, 1) == 1 && answer == 'y';
        ::close (said[0]);
    }

    ~LockElsewhere() { letGo(); }

    bool isHeld() const noexcept { return held; }

    /** The child closes the file and ends. */
    void letGo() { end (false); }

    /** The child is killed while it holds the lock, as a writer's process that dies. */
    void kill() { end (true); }

private:
    void end (bool killed)
    {
        if (letGoEnd >= 0)
        {
            if (killed && pid > 0)
                ::kill (pid, SIGKILL);

            ::close (letGoEnd);
            letGoEnd = -1;
        }

        if (pid > 0)
        {
            ::waitpid (pid, nullptr, 0);
            pid = -1;
        }

        held = false;
    }

    pid_t pid = -1;
    int letGoEnd = -1;
    bool held = false;

    JUCE_DECLARE_NON_COPYABLE (LockElsewhere)
};
} // namespace dravo::test
