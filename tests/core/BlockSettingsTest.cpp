/*
 * Checks how parameters and loop analysis become the plain settings structs read for playback,
 * tuner, bloom and lenses. The tests set parameters by id, call a read method directly and compare
 * the result, without processing audio. Parameters keep their values within a test, so later
 * checks build on earlier ones.
 */
#include "core/DravoProcessor.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorTestSeam.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The loop starts with no audio; tests fill in only the analysis values that the settings depend
// on.
struct BlockSettingsTest : ::testing::Test
{
    DravoProcessor processor { true };
    dravo::Loop::Ptr loop { new dravo::Loop() };

    void set (const char* id, float plain) { processor.setParameterById (id, plain); }
};
} // namespace

TEST_F (BlockSettingsTest, PlaybackStretchOrbitAndStop)
{
    auto s = processor.readPlaybackSettings (*loop, 120.0);
    EXPECT_EQ (s.stretch, 1.0);
    EXPECT_TRUE (s.fit);
    EXPECT_EQ (s.orbitSteps, 8);
    EXPECT_DOUBLE_EQ (s.grain, 0.08);

    set ("orbit", 2);
    set ("stretch", 0.475f);
    s = processor.readPlaybackSettings (*loop, 120.0);
    EXPECT_EQ (s.orbit, 2);
    EXPECT_NEAR (s.stretch, 2.0, 1e-3);

    set ("direction", 4); // "Stop" freezes and ends any orbit
    // The orbit parameter is still 2, but Stop overrides it.
    s = processor.readPlaybackSettings (*loop, 120.0);
    EXPECT_TRUE (std::isinf (s.stretch));
    EXPECT_EQ (s.orbit, 0);

    // The parameter is a choice index: 0 gives 4 steps and 3 gives 32, while the default gave 8.
    set ("orbitSteps", 0);
    EXPECT_EQ (processor.readPlaybackSettings (*loop, 120.0).orbitSteps, 4);
    set ("orbitSteps", 3);
    EXPECT_EQ (processor.readPlaybackSettings (*loop, 120.0).orbitSteps, 32);

    DravoProcessor::TestSeam::setScanPosition (processor, 2.5);
    EXPECT_EQ (processor.readPlaybackSettings (*loop, 120.0).scan, 2.5);
}

TEST_F (BlockSettingsTest, ResyncDistances)
{
    loop->analysis.beats = 8.0;
    loop->analysis.bpm = 100.0;

    // Choices 1 to 4 are fixed distances of 2, 4, 8 and 16 song beats. The unfitted loop lasts 8
    // beats at 100 bpm, or 4.8 seconds, which is 9.6 beats at 120.
    struct Case { int resync; bool fit; double beats; };
    const Case cases[] = {
        { 0, true, 8.0 },    // "Loop": the loop's own beats
        { 0, false, 9.6 },   // "Loop" unfitted: its length in song beats at 120
        { 1, true, 2.0 },
        { 2, true, 4.0 },
        { 3, true, 8.0 },
        { 4, false, 16.0 },
        { 5, true, 0.0 },    // "Free"
    };

    for (const auto& c : cases)
    {
        set ("resync", (float) c.resync);
        set ("fit", c.fit ? 1.0f : 0.0f);
        EXPECT_NEAR (processor.readPlaybackSettings (*loop, 120.0).resyncBeats, c.beats, 1e-9)
            << "resync " << c.resync << " fit " << c.fit;
    }

    // Without a known beat count the loop has no distance to resync at, so the result is the same
    // as for "Free".
    loop->analysis.beats = 0.0;
    set ("resync", 0);
    EXPECT_EQ (processor.readPlaybackSettings (*loop, 120.0).resyncBeats, 0.0);
}

TEST_F (BlockSettingsTest, TunerCentsFollowShiftAndTuning)
{
    // The expected cents are 100 x shift plus the tuning, less whole semitones: 230 - 10 = 220
    // leaves 20, and 0 + 70 = 70 becomes -30.
    struct Case { float shift; float tuning; float cents; };
    const Case cases[] = {
        { 2.3f, -10.0f, 20.0f },
        { -0.6f, 15.0f, -45.0f },
        { 0.5f, 20.0f, -30.0f }, // 0.5 rounds away from zero
        { 0.0f, 49.0f, 49.0f },
        { 0.0f, 70.0f, -30.0f },
    };

    for (const auto& c : cases)
    {
        set ("shift", c.shift);
        loop->analysis.tuningCents = c.tuning;
        EXPECT_NEAR (processor.readTunerSettings (loop.get()).cents, c.cents, 1e-3) << c.shift << ", " << c.tuning;
    }

    // The last case left the shift at 0, so without a loop's tuning nothing remains to correct.
    EXPECT_EQ (processor.readTunerSettings (nullptr).cents, 0.0f);
    EXPECT_EQ (processor.readTunerSettings (nullptr).mode, 2);
}

TEST_F (BlockSettingsTest, KeyMaskAndLensOrder)
{
    // Bit n stands for note n counted from C: 0xab5 has bits 0, 2, 4, 5, 7, 9 and 11 set, and
    // note1 adds bit 1.
    EXPECT_EQ (processor.getKeyMask(), 0xab5); // the white keys
    EXPECT_EQ (processor.readBloomSettings().keyMask, 0xab5);
    set ("note1", 1);
    EXPECT_EQ (processor.readTunerSettings (nullptr).keyMask, 0xab7);

    using Order = std::array<std::uint8_t, 6>;
    EXPECT_EQ (processor.readLensSettings().order, (Order { 0, 1, 2, 3, 4, 5 }));
    DravoProcessor::TestSeam::setPackedLensOrder (processor, 0x012345);
    // Each lens takes four bits, the lowest first, so 0x012345 reads as 5, 4, 3, 2, 1, 0.
    EXPECT_EQ (processor.getLensOrder(), (Order { 5, 4, 3, 2, 1, 0 }));
    DravoProcessor::TestSeam::setPackedLensOrder (processor, 0xf9a210);
    EXPECT_EQ (processor.getLensOrder(), (Order { 0, 1, 2, 5, 5, 5 })); // fields above 5 play haze
}

TEST_F (BlockSettingsTest, ReadingAllocatesNothing)
{
    // Made after the fixture, so building the processor and the loop isn't counted.
    dravo::test::AllocationCounter allocations;
    for (int i = 0; i < 16; ++i)
    {
        (void) processor.readPlaybackSettings (*loop, 120.0);
        (void) processor.readTunerSettings (loop.get());
        (void) processor.readBloomSettings();
        (void) processor.readLensSettings();
    }
    EXPECT_EQ (allocations.count(), 0u);
}
