#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <set>
#include <vector>

namespace dravo::test
{
/** How often each thread of this process went to sleep and woke again, read from Linux's
    per-thread scheduler counts (/proc/self/task/<id>/status: voluntary plus nonvoluntary
    context switches), with its state and the time it ran. Take one snapshot before and one
    after a stretch of time; between() gives what each thread did in it, grouped by thread
    name. Threads that started or ended in between count from zero or up to their last reading.

    Measuring aid for benchmarks and the host test's measuring mode, and the way tests see that
    a thread sleeps and was not woken, or that it works; Linux only (elsewhere the snapshots
    are empty).
*/
class ThreadWakeups
{
public:
    struct Thread
    {
        juce::String name;
        juce::int64 voluntary = 0;     // went to sleep
        juce::int64 involuntary = 0;   // made to give way (on a busy machine, also while working)
        char state = '?';              // 'S' asleep (until woken), 'R' running or ready to run...
        juce::int64 cpuNs = 0;         // time it ran, in all

        juce::int64 switches() const noexcept { return voluntary + involuntary; }
    };

    using Snapshot = std::map<int, Thread>;   // by thread id

    static Snapshot take()
    {
        Snapshot snapshot;

        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*",
                                                                 juce::File::findDirectories))
        {
            const auto folder = entry.getFile();
            const auto id = folder.getFileName().getIntValue();
            Thread thread;
            thread.name = folder.getChildFile ("comm").loadFileAsString().trim();

            juce::StringArray lines;
            lines.addLines (folder.getChildFile ("status").loadFileAsString());

            for (const auto& line : lines)
            {
                const auto count = line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

                if (line.startsWith ("voluntary_ctxt_switches:"))
                    thread.voluntary = count;
                else if (line.startsWith ("nonvoluntary_ctxt_switches:"))
                    thread.involuntary = count;
                else if (line.startsWith ("State:"))
                    thread.state = (char) line.fromFirstOccurrenceOf (":", false, false).trim()[0];
            }

            thread.cpuNs = folder.getChildFile ("schedstat").loadFileAsString().getLargeIntValue();

            if (id > 0)
                snapshot[id] = thread;
        }

        return snapshot;
    }

    /** Switches (voluntary and involuntary) per thread name from before to after, leaving out
        the given thread ids. */
    static std::map<juce::String, Thread> between (const Snapshot& before, const Snapshot& after,
                                                  const std::set<int>& leaveOut = {})
    {
        std::map<juce::String, Thread> byName;

        for (const auto& [id, thread] : after)
        {
            if (leaveOut.count (id) != 0)
                continue;

            auto& sum = byName[thread.name];
            sum.name = thread.name;
            sum.voluntary += thread.voluntary;
            sum.involuntary += thread.involuntary;
            sum.cpuNs += thread.cpuNs;

            const auto earlier = before.find (id);
            if (earlier != before.end())
            {
                sum.voluntary -= earlier->second.voluntary;
                sum.involuntary -= earlier->second.involuntary;
                sum.cpuNs -= earlier->second.cpuNs;
            }
        }

        return byName;
    }

    /** One thread's switches from before to after. */
    static Thread of (int id, const Snapshot& before, const Snapshot& after)
    {
        auto thread = after.at (id);
        const auto& earlier = before.at (id);
        thread.voluntary -= earlier.voluntary;
        thread.involuntary -= earlier.involuntary;
        thread.cpuNs -= earlier.cpuNs;
        return thread;
    }

    /** The id of the first thread of that name; 0 for none. */
    static int idOf (const Snapshot& snapshot, const juce::String& name)
    {
        for (const auto& [id, thread] : snapshot)
            if (thread.name == name)
                return id;

        return 0;
    }

    static std::set<int> idsOf (const Snapshot& snapshot)
    {
        std::set<int> ids;
        for (const auto& entry : snapshot)
            ids.insert (entry.first);
        return ids;
    }

    /** The calling thread's id as the snapshots name it. */
    static int currentThreadId();
};
} // namespace dravo::test

#if JUCE_LINUX
 #include <sys/syscall.h>
 #include <unistd.h>

inline int dravo::test::ThreadWakeups::currentThreadId()
{
    return (int) ::syscall (SYS_gettid);
}
#else
inline int dravo::test::ThreadWakeups::currentThreadId()
{
    return 0;
}
#endif
