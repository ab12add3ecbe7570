#include "core/ArrangementFixtures.h"
#include "core/DravoProcessor.h"
#include "support/MessagePump.h"
#include "support/StoppedHost.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace
{
using namespace dravo::test;

constexpr int deadlineMs = 30000;   // a safety net only: every wait is for a state

/** A live processor with a loop, prepared, with a stopped host calling it, left until its
    timer has finished what the loop set off and sleeps. */
struct SleepingProcessor
{
    SleepingProcessor()
    {
        processor.prepareToPlay (48000.0, 512);
        host = std::make_unique<StoppedHost> (processor, 48000.0, 512);
        processor.installLoop (makeSource (96000, 3), true);
    }

    ~SleepingProcessor()
    {
        host.reset();
        processor.releaseResources();
    }

    bool sleeps() { return pumpMessagesUntil ([this] { return processor.isTimerAsleep(); }, deadlineMs); }

    DravoProcessor processor { false };
    std::unique_ptr<StoppedHost> host;
};
} // namespace

// With nothing to do (the loop arranged, the retired loops released, the pool's thread gone)
// the timer sleeps. What the host changes then, on the message thread or on one of its own
// threads (its audio thread among them), wakes it and acts as a tick always did: a program
// chosen inside a block is applied, a slice choice is arranged; and the timer sleeps again
// afterwards.
TEST (ProcessorTimer, SleepsWhenIdleAndWakesForWhatTheHostChanges)
{
    struct Case
    {
        const char* what;
        bool onHostThread;
        std::function<void (SleepingProcessor&)> change;
        std::function<bool (DravoProcessor&, const dravo::Loop* arrangedBefore)> acted;
    };

    const std::vector<Case> cases {
        { "program inside a host's block", false,
          [] (SleepingProcessor& live) { live.host->callInsideNextBlock ([&] { live.processor.setCurrentProgram (31); }); },
          [] (DravoProcessor& p, const dravo::Loop*) { return p.getPresetName() == "Mirror"; } },
        { "slice choice automated on a host thread", true,
          [] (SleepingProcessor& live)
          {
              auto* slices = live.processor.getHostParameters().getParameter ("slices");
              slices->setValueNotifyingHost (slices->convertTo0to1 (3.0f));
          },
          [] (DravoProcessor& p, const dravo::Loop*) { return p.getArrangedLoop()->slices.starts.size() == 16u; } },
        { "crop moved on the message thread", false,
          [] (SleepingProcessor& live) { live.processor.setCrop (0.25, 1.0, false); },
          [] (DravoProcessor& p, const dravo::Loop* before) { return p.getArrangedLoop().get() != before; } },
    };

    SleepingProcessor live;
    ASSERT_TRUE (live.sleeps());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto& p = live.processor;
        const auto before = p.getArrangedLoop();
        ASSERT_NE (before, nullptr);
        ASSERT_FALSE (c.acted (p, before.get()));

        if (c.onHostThread)
            std::thread ([&] { c.change (live); }).join();
        else
            c.change (live);

        EXPECT_TRUE (pumpMessagesUntil ([&] { return c.acted (p, before.get()); }, deadlineMs));
        EXPECT_TRUE (live.sleeps());
    }
}

// While an editor is open its timer runs the duties and the processor's own timer stays out of
// the way; when the editor goes, the processor's timer takes over and sleeps when idle.
TEST (ProcessorTimer, AnOpenEditorRunsTheDuties)
{
    SleepingProcessor live;
    ASSERT_TRUE (live.sleeps());
    auto& p = live.processor;

    p.setTimerDrivenByEditor (true);
    EXPECT_FALSE (p.isTimerAsleep());

    // A program chosen inside a host's block waits for the editor's tick; nothing else applies it.
    live.host->callInsideNextBlock ([&] { p.setCurrentProgram (31); });
    struct Other : juce::Timer { void timerCallback() override { ++ticks; } int ticks = 0; } other;
    other.startTimer (5);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return other.ticks >= 40; }, deadlineMs));   // past a 100 ms tick
    EXPECT_NE (p.getPresetName(), "Mirror");

    p.runTimerDutiesForEditor();
    EXPECT_EQ (p.getPresetName(), "Mirror");

    p.setTimerDrivenByEditor (false);
    EXPECT_TRUE (live.sleeps());
}
