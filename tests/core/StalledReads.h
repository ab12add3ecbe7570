#pragma once

#include "core/LoopJobs.h"
#include "loop/LoopFixtures.h"
#include "loop/LoopLoader.h"

#include <atomic>
#include <memory>

namespace dravo::test
{
/** A loop file reader for the load and restore jobs, in place of the disk: a path with
    "stalled" in it waits until released, as a read from a stalled network share waits in the
    system; any other path reads at once as a one-second tone named after the file. The reader
    shares its state, so it may outlive the jobs (and the processor) that called it; the
    object releases every read when it goes. */
class StalledReads
{
public:
    ~StalledReads() { shared->release.signal(); }

    LoopJobs::FileReader reader() const
    {
        return [s = shared] (const juce::String& path, TempoHint hint)
        {
            if (path.contains ("stalled"))
            {
                s->entered.signal();
                s->release.wait();
                ++s->returned;
            }

            LoopFileAudio file;
            file.audio = makeSine (2, 48000, 48000.0, 220.0, 0.5f);
            file.rate = 48000.0;
            file.path = path;
            file.name = loopNameFromFileName (loopFileName (path));
            file.hint = hint;
            return file;
        };
    }

    /** Until a stalled read has begun. */
    bool waitUntilStalled() { return shared->entered.wait (20000); }

    void release() { shared->release.signal(); }

    /** Stalled reads that have returned since their release. */
    int returned() const { return shared->returned.load(); }

private:
    struct Shared
    {
        juce::WaitableEvent entered, release { true };
        std::atomic<int> returned { 0 };
    };

    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
};
} // namespace dravo::test
