#pragma once

#include "base/StopCheck.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

namespace dravo::test
{
/** A stop check for a step that must end by itself: it says stop only once the step has gone on
    for a generous cap (a hang), and counts its looks, so a test can tell a step that went round
    and round from one that ended. Copies share the count. Any thread. */
class HangGuard
{
public:
    explicit HangGuard (int capMs = 20000)
        : shared (std::make_shared<Shared> (juce::Time::getMillisecondCounter() + (juce::uint32) capMs))
    {
    }

    StopCheck check() const
    {
        return [s = shared]
        {
            ++s->looks;
            return s->fired.load() || (s->fired = juce::Time::getMillisecondCounter() > s->deadline);
        };
    }

    /** Whether the cap was reached: the step did not end by itself. */
    bool fired() const { return shared->fired.load(); }

    int looks() const { return shared->looks.load(); }

private:
    struct Shared
    {
        explicit Shared (juce::uint32 d) : deadline (d) {}
        const juce::uint32 deadline;
        std::atomic<int> looks { 0 };
        std::atomic<bool> fired { false };
    };

    std::shared_ptr<Shared> shared;
};
} // namespace dravo::test
