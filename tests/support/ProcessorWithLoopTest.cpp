/*
 * Checks that a new fixture holds no loop, and that installing one leaves it current, arranged and
 * with no jobs pending.
 */
#include "support/ProcessorWithLoop.h"

#include <gtest/gtest.h>

TEST (ProcessorWithLoop, TheLoopIsInstalledAndArrangedBeforeTheCallReturns)
{
    dravo::test::ProcessorWithLoop fixture;
    EXPECT_EQ (fixture.processor.getLoop(), nullptr);
    EXPECT_TRUE (fixture.processor.isOffline());

    // Set before the install, because the arrangement built inside that call supplies the slice
    // count checked below.
    fixture.processor.setParameterById ("slices", 2.0f);   // 8 equal slices
    const auto loop = fixture.installDrumLoop (120.0, 8);

    ASSERT_NE (loop, nullptr);
    EXPECT_EQ (fixture.processor.getLoop(), loop);
    EXPECT_NEAR (loop->analysis.bpm, 120.0, 1.0e-9);
    EXPECT_NEAR (loop->analysis.beats, 8.0, 1.0e-9);

    const auto arranged = fixture.processor.getArrangedLoop();
    ASSERT_NE (arranged, nullptr);
    EXPECT_EQ (arranged->slices.starts.size(), 8u);
    EXPECT_FALSE (fixture.processor.hasPendingJobs());
}
