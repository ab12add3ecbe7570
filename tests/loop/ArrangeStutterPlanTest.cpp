/*
 * Checks how a slice of audio is cut into stutter pieces, each with a start in the output, a
 * length and a place to read from. expectWellFormed holds the rules for a valid plan, and the grid
 * test applies them over many lengths and settings. The other tests pin exact numbers: pos skips
 * the slice's start, loop sets the piece length, and ramp turns part of the plan into a roll.
 * stutterSegments reads from the raw slice, while rampStutterSegments cuts the same pieces to read
 * from the slice once it is rendered.
 */
#include "loop/StutterPlan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using dravo::StutterSettings;

constexpr double rate = 48000.0;
constexpr int unit = 576;   // 12 ms at 48 kHz

// The plan covers 0 .. length - posOff without gaps and reads only inside the slice.
void expectWellFormed (const dravo::StutterPlan& plan, int length, StutterSettings st, double r, const std::string& what)
{
    // A failed ASSERT returns from this helper only, so the calling test goes on with its next
    // combination.
    ASSERT_FALSE (plan.empty()) << what;
    int expectedStart = 0;

    for (const auto& s : plan)
    {
        // Each piece must begin where the last one ended: after pieces of 100 and 50 samples the
        // next one starts at 150.
        EXPECT_EQ (s.start, expectedStart) << what;
        EXPECT_GT (s.length, 0) << what;
        EXPECT_GE (s.sourceStart, 0) << what;
        EXPECT_LE (s.sourceStart + s.length, length) << what << " reads past the slice";
        expectedStart = s.start + s.length;
    }

    // The pieces add up to what pos leaves. With 24000 samples and pos 0.25, 6000 are skipped and
    // the plan is 18000 long.
    EXPECT_EQ (dravo::planLength (plan), length - dravo::stutterPosOffset (length, st, r)) << what;
    EXPECT_LE (plan.size(), 4095u + (size_t) length) << what;
}
} // namespace

TEST (ArrangeStutterPlan, UnitIsTwelveMillisecondsAndNeverZero)
{
    struct Case { double rate; int unit; };
    // 12 ms at 44100 Hz is 529.2 samples, which gives 529. At 1 Hz it is 0.012 and is raised to 1,
    // and a rate of 0 or NaN gives 1 too.
    for (auto c : { Case { 48000.0, 576 }, Case { 44100.0, 529 }, Case { 96000.0, 1152 }, Case { 1.0, 1 },
                    Case { 0.0, 1 }, Case { std::numeric_limits<double>::quiet_NaN(), 1 } })
        EXPECT_EQ (dravo::stutterUnit (c.rate), c.unit) << c.rate;
}

TEST (ArrangeStutterPlan, EveryPlanOfAGridCoversTheSliceWithoutGapsOrStrayReads)
{
    // The rate moves the four-unit limit: 4 * 576 = 2304 samples at 48 kHz, 4 * 529 = 2116 at 44.1
    // kHz. A slice of 2303 is therefore too short at one rate and long enough at the other.
    for (double r : { 44100.0, 48000.0 })
        for (int length : { 100, 2303, 2304, 5001, 24000, 96000 })
            for (float loop : { 0.0f, 0.01f, 0.1f, 0.5f, 1.0f })
                for (float pos : { 0.0f, 0.25f, 0.6f, 1.0f })
                    for (float ramp : { -1.0f, -0.5f, -0.01f, 0.0f, 0.3f, 1.0f })
                    {
                        const StutterSettings st { loop, pos, ramp };
                        const auto what = "len " + std::to_string (length) + " loop " + std::to_string (loop) + " pos "
                                          + std::to_string (pos) + " ramp " + std::to_string (ramp) + " rate " + std::to_string (r);
                        expectWellFormed (dravo::stutterSegments (length, st, r), length, st, r, what);

                        // Without a ramp there is no second pass, so the post plan is empty. With
                        // one, however small, it must be as long as the first plan, even for
                        // slices too short to stutter.
                        const auto post = dravo::rampStutterSegments (length, st, r);
                        if (ramp == 0.0f)
                            EXPECT_TRUE (post.empty()) << what;
                        else
                            EXPECT_EQ (dravo::planLength (post), dravo::planLength (dravo::stutterSegments (length, st, r))) << what;
                    }
}

TEST (ArrangeStutterPlan, SlicesShorterThanFourUnitsNeverStutter)
{
    // 2303 samples is the longest slice that stays whole at 48 kHz. One more sample, and pos 0.5
    // skips 1152 of them, which is two units.
    for (int length : { 1, 100, 4 * unit - 1 })
        for (StutterSettings st : { StutterSettings { 0.5f, 0.0f, 0.0f }, StutterSettings { 0.0f, 1.0f, 0.0f },
                                    StutterSettings { 0.2f, 0.3f, -1.0f } })
        {
            const auto plan = dravo::stutterSegments (length, st, rate);
            ASSERT_EQ (plan.size(), 1u);
            EXPECT_EQ (plan[0].start, 0);
            EXPECT_EQ (plan[0].length, length);
            EXPECT_EQ (plan[0].sourceStart, 0);
            // pos is ignored here too. Even at 1.0 the offset stays 0, so it matches the single
            // piece that plays the whole slice.
            EXPECT_EQ (dravo::stutterPosOffset (length, st, rate), 0);
        }

    // Four units exactly do stutter.
    EXPECT_EQ (dravo::stutterPosOffset (4 * unit, { 0.0f, 0.5f, 0.0f }, rate), 2 * unit);
}

TEST (ArrangeStutterPlan, PosSkipsTheStartButLeavesAtLeastOneUnit)
{
    const int length = 24000;
    EXPECT_EQ (dravo::stutterPosOffset (length, { 0.0f, 0.25f, 0.0f }, rate), 6000);

    // pos 1.0 would skip all 24000 samples, so the offset is held at 24000 - 576 = 23424 and the
    // last unit still sounds.
    const auto plan = dravo::stutterSegments (length, { 0.0f, 1.0f, 0.0f }, rate);
    ASSERT_EQ (plan.size(), 1u);
    EXPECT_EQ (plan[0].length, unit);
    EXPECT_EQ (plan[0].sourceStart, length - unit);
}

TEST (ArrangeStutterPlan, LoopRepeatsFromThePosPointAndALoopLongerThanTheRestIsDropped)
{
    const int length = 24000;
    // The loop is a share of the whole slice: 0.25 * 24000 = 6000 samples, played four times from
    // the slice's start.
    const auto looped = dravo::stutterSegments (length, { 0.25f, 0.0f, 0.0f }, rate);
    ASSERT_EQ (looped.size(), 4u);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (looped[(size_t) i].start, 6000 * i);
        EXPECT_EQ (looped[(size_t) i].length, 6000);
        EXPECT_EQ (looped[(size_t) i].sourceStart, 0);
    }

    // pos 0.2 skips 4800 samples, and the loop is 0.3 * 24000 = 7200, still measured on the whole
    // slice. Two full loops leave a last piece of 4800, cut short to end with the slice.
    const auto shifted = dravo::stutterSegments (length, { 0.3f, 0.2f, 0.0f }, rate);
    ASSERT_EQ (shifted.size(), 3u);   // 19200 samples left in loops of 7200
    EXPECT_EQ (shifted[2].length, 19200 - 2 * 7200);
    for (const auto& s : shifted)
        EXPECT_EQ (s.sourceStart, 4800);

    // A loop of half the slice is longer than the 40% left after pos 0.6: it plays straight.
    const auto dropped = dravo::stutterSegments (length, { 0.5f, 0.6f, 0.0f }, rate);
    // The loop would take 12000 samples, but only 24000 - 14400 = 9600 are left, so one straight
    // piece remains.
    ASSERT_EQ (dropped.size(), 1u);
    EXPECT_EQ (dropped[0].length, 9600);
    EXPECT_EQ (dropped[0].sourceStart, 14400);

    // A tiny loop is at least one unit long.
    const auto tiny = dravo::stutterSegments (length, { 0.001f, 0.0f, 0.0f }, rate);
    // 0.001 * 24000 is 24 samples, which is raised to 576.
    EXPECT_EQ (tiny[0].length, unit);
}

TEST (ArrangeStutterPlan, RollsGrowOrShrinkBetweenOneUnitAndASixthOfTheRoll)
{
    const int length = 48000;

    // rollStart is where the roll begins in the output, and from is the slice position that its
    // pieces repeat. A ramp of -0.5 rolls over the last half, so both are 24000.
    struct Case { float ramp; bool rising; int rollStart; int from; };
    for (auto c : { Case { 1.0f, true, 0, 0 }, Case { -1.0f, false, 0, 0 }, Case { -0.5f, false, 24000, 24000 } })
    {
        const auto plan = dravo::stutterSegments (length, { 0.0f, 0.0f, c.ramp }, rate);
        std::vector<dravo::StutterSegment> roll;

        for (const auto& s : plan)
        {
            if (s.start < c.rollStart)
            {
                // The straight part before a roll at the end.
                EXPECT_EQ (s.sourceStart, s.start);
                continue;
            }
            roll.push_back (s);
            // A roll at the end repeats the sound at the point where it begins, not the slice's
            // start.
            EXPECT_EQ (s.sourceStart, c.from) << c.ramp;
        }

        ASSERT_GT (roll.size(), 4u) << c.ramp;
        const auto rollLength = length - c.rollStart;
        const auto& shortest = c.rising ? roll.front() : roll.back();
        const auto& longest = c.rising ? roll.back() : roll.front();
        // A roll of 48000 samples runs between 576 and 48000 / 6 = 8000 samples a piece, and one
        // of 24000 between 576 and 4000. Both ends may be off by a tenth.
        EXPECT_NEAR (shortest.length, unit, unit * 0.1) << c.ramp;
        EXPECT_NEAR (longest.length, rollLength / 6.0, rollLength / 6.0 * 0.1) << c.ramp;

        // Neighbours may go against the trend by one sample, so pieces of 700, 699 and 720 still
        // count as rising.
        for (size_t i = 1; i < roll.size(); ++i)
        {
            if (c.rising)
                EXPECT_GE (roll[i].length + 1, roll[i - 1].length) << c.ramp;
            else
                EXPECT_LE (roll[i].length, roll[i - 1].length + 1) << c.ramp;
        }
    }

    // With a loop the roll's longest piece is the loop.
    const auto looped = dravo::stutterSegments (length, { 0.1f, 0.0f, 1.0f }, rate);
    int longestPiece = 0;
    for (const auto& s : looped)
        if (s.start < 48000)
            longestPiece = std::max (longestPiece, s.length);
    // The loop of 0.1 * 48000 = 4800 samples takes the place of the 8000 that a sixth of the roll
    // would give.
    EXPECT_LE (longestPiece, 4800 + 1);
}

TEST (ArrangeStutterPlan, PostPlanReplaysTheRollFromTheRenderedSlice)
{
    // Loop and pos alone do not call for a post plan; only a ramp does.
    EXPECT_TRUE (dravo::rampStutterSegments (24000, { 0.3f, 0.2f, 0.0f }, rate).empty());

    const int length = 24000;
    const StutterSettings st { 0.0f, 0.25f, 0.5f };
    const auto full = dravo::stutterSegments (length, st, rate);
    const auto post = dravo::rampStutterSegments (length, st, rate);
    // Both plans must have the same pieces, because the loop below compares them index by index.
    ASSERT_EQ (post.size(), full.size());

    const int rampLen = 9000;   // half of the 18000 samples left after pos
    bool sawRoll = false, sawPlain = false;

    for (size_t i = 0; i < post.size(); ++i)
    {
        EXPECT_EQ (post[i].start, full[i].start);
        EXPECT_EQ (post[i].length, full[i].length);

        if (post[i].start < rampLen)
        {
            EXPECT_EQ (post[i].sourceStart, 0) << "roll pieces read from the rendered slice's start";
            sawRoll = true;
        }
        else
        {
            // Positions here count from the start of the rendered slice, where pos is already
            // applied, so source and output agree without adding the 6000 skipped samples.
            EXPECT_EQ (post[i].sourceStart, post[i].start) << "the rest plays the rendered slice as it is";
            sawPlain = true;
        }
    }

    // Both kinds of piece must occur, or one of the two branches above would pass without checking
    // anything.
    EXPECT_TRUE (sawRoll && sawPlain);
}

TEST (ArrangeStutterPlan, NonFiniteSettingsCountAsNothing)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    // An infinite setting is not clamped to the end of its range but counts as 0. An infinite ramp
    // taken as 1 would give a roll of many pieces instead of a single one.
    for (StutterSettings st : { StutterSettings { nan, nan, nan }, StutterSettings { inf, -inf, inf } })
    {
        const auto plan = dravo::stutterSegments (24000, st, rate);
        ASSERT_EQ (plan.size(), 1u);
        EXPECT_EQ (plan[0].length, 24000);
        EXPECT_TRUE (dravo::rampStutterSegments (24000, st, rate).empty());
    }
}
