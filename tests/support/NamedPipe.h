#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace dravo::test
{
/** A named pipe (made with mkfifo) that nobody writes to: opening it to read waits for a
    writer for ever. A watchdog keeps trying to open its other end without waiting, which
    succeeds only once someone has opened it to read; then it notes that and closes again, so
    the reader sees an empty pipe and gets on. A test of code that must never open the pipe
    therefore cannot hang, and fails on wasOpened(). Removed with the object.
*/
class NamedPipe
{
public:
    explicit NamedPipe (const juce::File& where) : file (where)
    {
        made = ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0;

        if (made)
            watchdog = std::thread ([this] { watch(); });
    }

    ~NamedPipe()
    {
        done = true;

        if (watchdog.joinable())
            watchdog.join();

        if (made)
            ::unlink (file.getFullPathName().toRawUTF8());
    }

    bool isReady() const noexcept { return made; }

    /** Whether anyone opened the pipe to read (the watchdog then had to let them go). */
    bool wasOpened() const noexcept { return opened.load(); }

    const juce::File file;

private:
    void watch()
    {
        while (! done.load())
        {
            const auto writer = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);

            if (writer >= 0)
            {
                opened = true;
                ::close (writer);
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    }

    bool made = false;
    std::atomic<bool> done { false }, opened { false };
    std::thread watchdog;

    JUCE_DECLARE_NON_COPYABLE (NamedPipe)
};
} // namespace dravo::test
