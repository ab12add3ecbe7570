#include "core/ArrangementFixtures.h"
#include "core/LoopJobs.h"
#include "core/StalledReads.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

namespace
{
using namespace dravo::test;

/** An owner whose arrangement is the loop itself. */
struct PlainOwner : dravo::LoopJobs::Owner
{
    dravo::ArrangeSettings gatherArrangeSettings() const override { return {}; }
    void slicesStartAfresh (const dravo::Loop*) override {}
    void freshLoopInstalled() override {}
    void applySlicesChoice() override {}
    juce::CriticalSection& getStateChangeLock() const override { return stateChangeLock; }

    mutable juce::CriticalSection stateChangeLock;
};

/** An owner whose arrangement is the whole loop split by sound into eight bands. */
struct SoundBandsOwner : PlainOwner
{
    dravo::ArrangeSettings gatherArrangeSettings() const override
    {
        dravo::ArrangeSettings s;
        s.bandsMode = 1;
        s.bandCount = 8;
        s.bandLevels.fill (1.0f);
        return s;
    }
};

void load (dravo::LoopJobs& jobs, const char* path)
{
    jobs.loadLoopFile (juce::File (path), false, {}, 48000.0, 120.0);
}
} // namespace

TEST (LoopJobsTest, StoppingThePoolEndsASplitInProgress)
{
    SoundBandsOwner owner;
    dravo::LoopJobs jobs (owner);

    // Twenty seconds: long enough for the stop to find the split still running.
    jobs.installLoop (makeSource (20 * 48000, 1), true);
    ASSERT_TRUE (waitUntil ([&] { return jobs.getBandSplits() > 0; })) << "handed to the pool";

    jobs.stop();
    EXPECT_FALSE (jobs.hasPendingJobs());
    EXPECT_EQ (jobs.getBandSplits(), 1);
    EXPECT_EQ (jobs.bandsSplitSnapshot(), nullptr) << "it gave up and kept nothing";
}

// A read that stalls in the system (a stalled network share) holds neither the next load nor
// the closing; what it reads in the end is dropped.
TEST (LoopJobsTest, AStalledReadGivesWayToANewerLoad)
{
    StalledReads reads;
    PlainOwner owner;
    dravo::LoopJobs jobs (owner);
    jobs.setFileReader (reads.reader());

    load (jobs, "/share/stalled.wav");
    ASSERT_TRUE (reads.waitUntilStalled());
    load (jobs, "/loops/next.wav");

    ASSERT_TRUE (jobs.waitForJobs (dravo::test::hangGuardMs)) << "the newer load waited behind the stalled one";
    ASSERT_NE (jobs.getSource(), nullptr);
    EXPECT_EQ (jobs.getSource()->name, "next");
    EXPECT_EQ (jobs.getPendingLoads(), 0);
    EXPECT_EQ (jobs.getStatusText(), "");
    EXPECT_EQ (jobs.getLoopArrivals(), 1);

    // Released, the stalled read's loop never arrives, before or after a later load.
    reads.release();
    ASSERT_TRUE (waitUntil ([] { return dravo::OffThreadFile::getLiveThreads() == 0; }));
    EXPECT_EQ (reads.returned(), 1);
    load (jobs, "/loops/last.wav");
    ASSERT_TRUE (jobs.waitForJobs (dravo::test::hangGuardMs));
    EXPECT_EQ (jobs.getSource()->name, "last");
    EXPECT_EQ (jobs.getLoopArrivals(), 2);
    jobs.stop();
}

TEST (LoopJobsTest, StoppingDoesNotWaitForAStalledRead)
{
    StalledReads reads;
    auto owner = std::make_unique<PlainOwner>();
    auto jobs = std::make_unique<dravo::LoopJobs> (*owner);
    jobs->setFileReader (reads.reader());

    load (*jobs, "/share/stalled.wav");
    ASSERT_TRUE (reads.waitUntilStalled());
    jobs->stop();   // no time limit: the job waiting for the read ends when asked
    EXPECT_FALSE (jobs->hasPendingJobs());
    EXPECT_EQ (jobs->getPendingLoads(), 0);
    EXPECT_EQ (jobs->getSource(), nullptr);

    // Its owner goes; the read, released, ends on its own with what it owns.
    jobs.reset();
    owner.reset();
    reads.release();
    EXPECT_TRUE (waitUntil ([] { return dravo::OffThreadFile::getLiveThreads() == 0; }));
    EXPECT_EQ (reads.returned(), 1);
}
