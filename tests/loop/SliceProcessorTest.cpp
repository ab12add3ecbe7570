/*
 * Checks that slice edits, slice counts, cropping and hand cuts show up in what the processor
 * reports. Tests change a parameter by id and then call applySlicesChoice, the tick that notices a
 * changed slice count and clears the slice state. The fixture runs that tick once up front, so
 * later ticks have a recorded choice to compare with.
 */
#include "core/DravoProcessor.h"

#include <gtest/gtest.h>

namespace
{
class SliceProcessorTest : public ::testing::Test
{
protected:
    SliceProcessorTest()
    {
        processor.applySlicesChoice();   // the first tick only records the choices
    }

    int slicesChoice() const { return juce::roundToInt (processor.getParameterValue ("slices")); }

    DravoProcessor processor { true };
};
} // namespace

TEST_F (SliceProcessorTest, EditsGoThroughTheProcessorParameters)
{
    // An edit past the end of a list fills the gap with zeros, so pitch 5 on slice 2 gives 0,0,5.
    // The ramp goes in as a fraction and is reported in percent.
    processor.setSlicePitch (2, 5);
    processor.setSliceMark (0, 'x');
    processor.setSliceRamp (1, 0.5f);

    auto state = processor.getSliceState();
    EXPECT_EQ (state.pitch, "0,0,5");
    EXPECT_EQ (state.marks, "x");
    EXPECT_EQ (state.stutter, "chopOff=;loop=;pos=;ramp=0,50;fieldX=;fieldY=");

    // A preset's slice state stays through the next tick; a new slice count clears it.
    processor.setParameterById ("slices", 3.0f);
    // Records the new count before the state goes in; otherwise the tick after applySliceState
    // would see the change and clear the state.
    processor.applySlicesChoice();
    processor.applySliceState (state);
    processor.applySlicesChoice();
    EXPECT_EQ (processor.getSliceState(), state);

    processor.setParameterById ("slices", 4.0f);
    processor.applySlicesChoice();
    EXPECT_EQ (processor.getSlicePitchText(), "");

    // The effective stutter reads the knobs.
    processor.setParameterById ("stutterLoop", 0.25f);
    processor.setParameterById ("stutterRamp", -0.5f);
    processor.setSliceStutterText ("loop=0,60");
    // Entry 0 leaves slice 0 on the loop knob's 0.25, while entry 60 gives slice 1 a loop of 0.6.
    EXPECT_EQ (processor.getSliceStutter (0), (dravo::StutterSettings { 0.25f, 0.0f, -0.5f }));
    EXPECT_EQ (processor.getSliceStutter (1), (dravo::StutterSettings { 0.6f, 0.0f, -0.5f }));
}

TEST_F (SliceProcessorTest, CropResetLeavesByHandAndFlagsReport)
{
    processor.setParameterById ("slices", 6.0f);
    processor.applySlicesChoice();
    processor.setFlags (0.1, 0.9);
    EXPECT_TRUE (processor.areFlagsActive());

    processor.cropToFlags();
    EXPECT_TRUE (processor.isCropActive());
    EXPECT_FALSE (processor.areFlagsActive());
    EXPECT_EQ (slicesChoice(), 2);

    processor.resetCrop();
    EXPECT_FALSE (processor.isCropActive());
}

TEST_F (SliceProcessorTest, NothingIsCutWithoutALoop)
{
    EXPECT_FALSE (processor.canCutByHand());
    processor.cutSliceAt (0.5);
    EXPECT_TRUE (processor.getHandCuts().empty());
    EXPECT_TRUE (processor.getSliceStarts().empty());

    // Restoring cuts needs no loop.
    processor.restoreHandCuts ({ 0.6, 0.3 });
    // Restoring sorts the cuts.
    EXPECT_EQ (processor.getHandCuts(), (std::vector<double> { 0.3, 0.6 }));
}
