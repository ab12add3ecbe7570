#include "base/ReadThreads.h"

#include "base/MountTable.h"
#include "base/Platform.h"

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#if JUCE_LINUX || JUCE_BSD
 #include <pthread.h>
#endif

namespace dravo
{
namespace
{
CountedThreads threads { ReadThreads::processCeiling };

/** Folders whose devices are remembered; past this many the memory starts afresh. */
constexpr std::size_t maxLearned = 1024;

/** What a thread is counted on: a device, or a count apart by its name. */
using Count = std::variant<std::uint64_t, std::string>;

/** What the threads and the askers share about devices. Never destroyed: read threads may end
    after the program's statics have gone. */
struct Devices
{
    std::mutex lock;
    std::map<Count, int> live;
    std::map<std::string, std::uint64_t> learned;   // a path's folder: the device its walk found
    std::shared_ptr<const MountTable> table;        // the last one a thread read

    static Devices& get()
    {
        static auto* const devices = new Devices();
        return *devices;
    }

    static std::string folderOf (const std::string& path)
    {
        const auto slash = path.find_last_of ('/');
        return slash == std::string::npos ? std::string() : path.substr (0, slash);
    }

    /** Under the lock. */
    std::uint64_t known (const std::string& path) const
    {
        if (const auto found = learned.find (folderOf (path)); found != learned.end())
            return found->second;

        return table != nullptr ? table->deviceAsWritten (path) : 0;
    }

    /** Under the lock. */
    void release (const Count& count)
    {
        if (--live[count] <= 0)
            live.erase (count);
    }

    /** Under the lock. */
    int liveOn (const Count& count) const
    {
        const auto found = live.find (count);
        return found != live.end() ? found->second : 0;
    }

    /** On the read thread: walks the path, then counts the thread on the device found and
        remembers it. Gives the device the thread now counts on. */
    Count learn (const std::string& path, const Count& counted)
    {
        auto fresh = std::make_shared<const MountTable> (MountTable::read());
        const auto device = fresh->deviceOf (path);

        const std::lock_guard<std::mutex> sl (lock);
        table = std::move (fresh);

        if (learned.size() >= maxLearned)
            learned.clear();

        learned[folderOf (path)] = device;

        if (Count (device) != counted)
        {
            release (counted);
            ++live[device];
        }

        return device;
    }
};

/** Runs the body on a read thread counted on count from now on, or, for a path to learn, on the
    device its walk finds once the thread has walked it. */
CountedThreads::Start startCounted (Count count, std::optional<std::string> pathToLearn, std::function<void()> body)
{
    // Before any thread may run this code while the host unloads it.
    Platform::keepCodeLoaded();

    auto& devices = Devices::get();

    {
        const std::lock_guard<std::mutex> sl (devices.lock);

        if (devices.liveOn (count) >= ReadThreads::maxThreads)
            return CountedThreads::Start::full;

        ++devices.live[count];
    }

    const auto started = threads.start ([count, path = std::move (pathToLearn), body = std::move (body)]() mutable
                                        {
                                           #if JUCE_LINUX || JUCE_BSD
                                            ::pthread_setname_np (::pthread_self(), "Dravo read");
                                           #endif

                                            auto& shared = Devices::get();
                                            const auto counted = path.has_value() ? shared.learn (*path, count) : count;

                                            body();
                                            body = nullptr;   // what it holds goes before it stops counting

                                            const std::lock_guard<std::mutex> sl (shared.lock);
                                            shared.release (counted);
                                        });

    if (started != CountedThreads::Start::started)
    {
        const std::lock_guard<std::mutex> sl (devices.lock);
        devices.release (count);
    }

    return started;
}
} // namespace

CountedThreads::Start ReadThreads::start (const std::string& path, std::function<void()> body)
{
    std::uint64_t device = 0;

    {
        auto& devices = Devices::get();
        const std::lock_guard<std::mutex> sl (devices.lock);
        device = devices.known (path);
    }

    return startCounted (device, path, std::move (body));
}

CountedThreads::Start ReadThreads::start (const Apart& count, std::function<void()> body)
{
    return startCounted (count.name, std::nullopt, std::move (body));
}

int ReadThreads::live() noexcept
{
    return threads.live();
}

int ReadThreads::liveOn (const std::string& path)
{
    auto& devices = Devices::get();
    const std::lock_guard<std::mutex> sl (devices.lock);
    return devices.liveOn (devices.known (path));
}

int ReadThreads::liveOn (const Apart& count)
{
    auto& devices = Devices::get();
    const std::lock_guard<std::mutex> sl (devices.lock);
    return devices.liveOn (count.name);
}
} // namespace dravo
