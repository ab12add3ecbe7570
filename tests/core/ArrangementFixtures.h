#pragma once

#include "core/DravoProcessor.h"
#include "support/ProcessorTestSeam.h"
#include "support/TestLoop.h"
#include "support/WaitUntil.h"

#include <atomic>
#include <functional>

namespace dravo::test
{
/** A stereo source loop of quiet noise at 48 kHz, with its file audio. */
inline Loop::Ptr makeSource (int samples, int seed)
{
    return TestLoop().samples (samples).noise ((unsigned) seed, 0.5f).withFileAudio().build();
}

/** Holds the next arrangement job between its gather and its build until released. */
struct JobGate
{
    explicit JobGate (DravoProcessor& p) : processor (p)
    {
        DravoProcessor::TestSeam::setArrangementJobGathered (processor, [this]
        {
            if (armed.exchange (false))
            {
                reached.signal();
                release.wait (20000);
            }
        });
    }

    ~JobGate()
    {
        release.signal();
        processor.waitForJobs (dravo::test::hangGuardMs);
        DravoProcessor::TestSeam::setArrangementJobGathered (processor, nullptr);
    }

    DravoProcessor& processor;
    std::atomic<bool> armed { true };
    juce::WaitableEvent reached, release;
};
} // namespace dravo::test
