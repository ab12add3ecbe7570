#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include "base/DecodeThreads.h"
#include "core/JobPool.h"
#include "support/DesktopHost.h"
#include "support/WaitUntil.h"

// The processor's parameter tree and timers need a message manager. The test thread is its
// message thread: tests that wait for timers, windows or other threads pump its messages.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;

    if (dravo::test::DesktopHost::hasDisplay())
        dravo::test::DesktopHost::tolerateXErrors();

    const auto failed = RUN_ALL_TESTS();

    // A read or a decode a test walked away from may still be on its own thread: it ends before
    // the framework's leak detector counts what is left.
    dravo::test::waitUntil ([] { return dravo::JobPool::getUnfinishedThreads() == 0 && dravo::DecodeThreads::live() == 0; }, 10000);

    return failed;
}
