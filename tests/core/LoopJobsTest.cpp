#include "core/ArrangementFixtures.h"
#include "core/LoopJobs.h"

#include <gtest/gtest.h>

namespace
{
using namespace dravo::test;

/** An owner whose arrangement is the whole loop split by sound into eight bands. */
struct SoundBandsOwner : dravo::LoopJobs::Owner
{
    dravo::ArrangeSettings gatherArrangeSettings() const override
    {
        dravo::ArrangeSettings s;
        s.bandsMode = 1;
        s.bandCount = 8;
        s.bandLevels.fill (1.0f);
        return s;
    }

    void slicesStartAfresh (const dravo::Loop*) override {}
    void freshLoopInstalled() override {}
    juce::CriticalSection& getStateChangeLock() const override { return stateChangeLock; }
    mutable juce::CriticalSection stateChangeLock;
    void applySlicesChoice() override {}
};
} // namespace

TEST (LoopJobsTest, StoppingThePoolEndsASplitInProgress)
{
    SoundBandsOwner owner;
    dravo::LoopJobs jobs (owner);

    // Twenty seconds: long enough for the stop to find the split still running.
    jobs.installLoop (makeSource (20 * 48000, 1), true);
    ASSERT_TRUE (waitUntil ([&] { return jobs.getBandSplits() > 0; })) << "handed to the pool";

    jobs.stop (20000);
    EXPECT_FALSE (jobs.hasPendingJobs());
    EXPECT_EQ (jobs.getBandSplits(), 1);
    EXPECT_EQ (jobs.bandsSplitSnapshot(), nullptr) << "it gave up and kept nothing";
}
