#include "base/ReadThreads.h"

#include "base/MountTable.h"
#include "base/Platform.h"

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <mutex>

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

/** What the threads and the askers share about devices. Never destroyed: read threads may end
    after the program's statics have gone. */
struct Devices
{
    std::mutex lock;
    std::map<std::uint64_t, int> live;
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
    void release (std::uint64_t device)
    {
        if (--live[device] <= 0)
            live.erase (device);
    }

    /** On the read thread: walks the path, then counts the thread on the device found and
        remembers it. Gives the device the thread now counts on. */
    std::uint64_t learn (const std::string& path, std::uint64_t counted)
    {
        auto fresh = std::make_shared<const MountTable> (MountTable::read());
        const auto device = fresh->deviceOf (path);

        const std::lock_guard<std::mutex> sl (lock);
        table = std::move (fresh);

        if (learned.size() >= maxLearned)
            learned.clear();

        learned[folderOf (path)] = device;

        if (device != counted)
        {
            release (counted);
            ++live[device];
        }

        return device;
    }
};
} // namespace

CountedThreads::Start ReadThreads::start (const std::string& path, std::function<void()> body)
{
    // Before any thread may run this code while the host unloads it.
    Platform::keepCodeLoaded();

    auto& devices = Devices::get();
    std::uint64_t device = 0;

    {
        const std::lock_guard<std::mutex> sl (devices.lock);
        device = devices.known (path);

        if (devices.live[device] >= maxThreads)
            return CountedThreads::Start::full;

        ++devices.live[device];
    }

    const auto started = threads.start ([path, device, body = std::move (body)]() mutable
                                        {
                                           #if JUCE_LINUX || JUCE_BSD
                                            ::pthread_setname_np (::pthread_self(), "Dravo read");
                                           #endif

                                            auto& shared = Devices::get();
                                            const auto counted = shared.learn (path, device);

                                            body();
                                            body = nullptr;   // what it holds goes before it stops counting

                                            const std::lock_guard<std::mutex> sl (shared.lock);
                                            shared.release (counted);
                                        });

    if (started != CountedThreads::Start::started)
    {
        const std::lock_guard<std::mutex> sl (devices.lock);
        devices.release (device);
    }

    return started;
}

int ReadThreads::live() noexcept
{
    return threads.live();
}

int ReadThreads::liveOn (const std::string& path)
{
    auto& devices = Devices::get();
    const std::lock_guard<std::mutex> sl (devices.lock);
    const auto found = devices.live.find (devices.known (path));
    return found != devices.live.end() ? found->second : 0;
}
} // namespace dravo
