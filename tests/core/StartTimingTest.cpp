/*
 * Checks the arithmetic that decides where a primed start is heard. One function picks a target
 * beat from the playing position and the cost of priming, a second turns the distance to that beat
 * into a sample index within the current block, and a third folds a scan position into the loop.
 * They are called directly with plain numbers, tables of inputs beside the values expected, so no
 * processor, thread or order of calls is involved.
 */
#include "core/StartTiming.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double bps48 = 120.0 / (48000.0 * 60.0);  // 120 BPM at 48 kHz: 24000 samples a beat
} // namespace

// Synced, the lead is the longer of 15 ms and twice the cost, plus one block; a cost that is not
// finite falls back to the 15 ms. The lead is not rounded to whole samples: at 44.1 kHz it is
// 661.5.
TEST (StartTiming, TargetIsTheLeadAheadWhenSyncedAndBeatZeroAtTheEarliestWhenFree)
{
    struct Case
    {
        double position;
        bool synced;
        double cost, rate;
        int block;
        double bpm, target;
    };

    const Case cases[] = {
        // A 4 ms priming: 15 ms (720 samples) and the block (512) ahead.
        { 16.0, true, 0.004, 48000.0, 512, 120.0, 16.0 + (720.0 + 512.0) / 24000.0 },
        // 20 ms: twice the cost is the lead.
        { 16.0, true, 0.020, 48000.0, 512, 120.0, 16.0 + (1920.0 + 512.0) / 24000.0 },
        { 3.0, true, 0.0, 44100.0, 64, 90.0, 3.0 + (661.5 + 64.0) * 90.0 / (44100.0 * 60.0) },
        { 16.0, true, notANumber, 48000.0, 512, 120.0, 16.0 + (720.0 + 512.0) / 24000.0 },  // cost not measured
        { 16.0, true, infinity, 48000.0, 512, 120.0, 16.0 + (720.0 + 512.0) / 24000.0 },
        // Free: the position waits at beat 0 (a chord pressed while the host is stopped).
        { -0.3, false, 0.004, 48000.0, 512, 120.0, 0.0 },
        { 2.5, false, 0.004, 48000.0, 512, 120.0, 2.5 },
        { notANumber, false, 0.004, 48000.0, 512, 120.0, 0.0 },
        { notANumber, true, 0.004, 48000.0, 512, 120.0, (720.0 + 512.0) / 24000.0 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (dravo::startTarget (c.position, c.synced, c.cost, c.rate, c.block, c.bpm / (c.rate * 60.0)),
                     c.target, 1e-12)
            << c.position << (c.synced ? " synced, cost " : " free, cost ") << c.cost << " at " << c.rate;

    // 720 + 512 = 1232 samples at 24000 a beat are 0.05133 beats, written out so that the result
    // does not rest on the table's own formulas.
    EXPECT_NEAR (dravo::startTarget (16.0, true, 0.004, 48000.0, 512, bps48), 16.05133, 1e-5);
}

TEST (StartTiming, LandingOffsetInTheBlockThatHoldsTheTarget)
{
    const auto target = 16.0 + 1232.0 / 24000.0;

    struct Case
    {
        double position, target;
        int block, offset;
    };

    const Case cases[] = {
        { 16.0, target, 512, 512 },                    // 1232 samples away: silent
        { 16.0 + 512.0 / 24000.0, target, 512, 512 },  // 720 away
        { 16.0 + 1024.0 / 24000.0, target, 512, 208 }, // lands at 208
        { 16.0, 16.0 + 511.4 / 24000.0, 512, 511 },
        { 16.0, 16.0 + 511.6 / 24000.0, 512, 512 },    // rounds to the block's end: the next block lands at 0
        { 16.0, 16.0 - 0.4 / 24000.0, 512, 0 },
        { 17.0, target, 512, 0 },                      // already passed: at once
        { 16.0, target, 0, 0 },                        // an empty block holds nothing
        { notANumber, target, 512, 0 },
        { 16.0, infinity, 512, 512 },
        { -infinity, target, 512, 512 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (dravo::landingOffset (c.target, c.position, bps48, c.block), c.offset)
            << (c.target - c.position) / bps48 << " samples in a block of " << c.block;

    // With no tempo the distance cannot be counted in samples: a target ahead is out of reach and
    // gives the block size, one already reached gives 0.
    EXPECT_EQ (dravo::landingOffset (target, 16.0, 0.0, 512), 512);
    EXPECT_EQ (dravo::landingOffset (target, target, 0.0, 512), 0);
}

TEST (StartTiming, ScanPositionWrapsIntoTheLoop)
{
    struct Case
    {
        double beats, loopBeats, stored;
    };

    // A loop length that is zero, negative or not finite leaves a finite position alone, while a
    // position that is not finite becomes 0.
    const Case cases[] = {
        { -1.0, 8.0, 7.0 }, { 17.5, 8.0, 1.5 }, { -1.0, 0.0, -1.0 }, { 3.0, 8.0, 3.0 }, { 8.0, 8.0, 0.0 },
        { -16.0, 8.0, 0.0 }, { -1.0e-18, 8.0, 0.0 }, { 5.0, -4.0, 5.0 }, { 5.0, notANumber, 5.0 }, { 5.0, infinity, 5.0 },
        { notANumber, 8.0, 0.0 }, { infinity, 8.0, 0.0 }, { -infinity, 0.0, 0.0 }, { 1.0e300, 8.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        const auto stored = dravo::wrapScanPosition (c.beats, c.loopBeats);
        EXPECT_DOUBLE_EQ (stored, c.stored) << c.beats << " on " << c.loopBeats;
        if (c.loopBeats > 0.0 && std::isfinite (c.loopBeats))
        {
            // The range excludes its end: -1.0e-18 plus 8 rounds to exactly 8.0 in a double, so
            // that case has to be stored as 0.
            EXPECT_TRUE (stored >= 0.0 && stored < c.loopBeats) << c.beats;
        }
    }
}
