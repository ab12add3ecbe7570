/*
 * Exercises the owner of the user's slice edits: marks, per-slice lists, order, scramble, seeds,
 * hand cuts, crop and flags. The fixture plays the part of the processor: it hands over a fresh
 * SliceContext with each call, and parameter changes made by the edits flow back into the fields
 * from which the next context is built. A tick compares the current choices with the last ones
 * seen, and a changed slice count clears the per-slice edits. Tests therefore tick after changing
 * the choice when their edits are to outlive later ticks. Each request for a new arrangement is
 * counted, which shows whether a call had any effect.
 */
#include "loop/SliceEdits.h"

#include "base/NumberLists.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

using dravo::SliceContext;
using dravo::SliceEdits;
using dravo::SliceList;
using dravo::SliceState;

namespace
{
// These are positions in the Slices and Direction enumerations, to which context() casts them, so
// they must follow the order of the enumerators.
constexpr int offChoice = 0, fourChoice = 1, eightChoice = 2, sixteenChoice = 3, hitsChoice = 5, byHandChoice = 6;
constexpr int forward = 0, reverse = 1, randomDirection = 3;
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

/** Stands in for the processor: holds "slices" and "direction", counts arrangement
    requests and records parameter changes. */
class SliceEditsTest : public ::testing::Test
{
protected:
    SliceEditsTest()
    {
        edits.onArrangementRequested = [this] { ++requests; };
        edits.applySlicesChoice (context());   // the first tick only records the choices
    }

    // Takes a snapshot of the fields at each call, so a test changes a field and passes context()
    // again. Only the hit starts are read later, through a callback that refers back to the
    // fixture.
    SliceContext context() const
    {
        SliceContext c;
        c.slices = static_cast<dravo::Slices> (slicesChoice);
        c.direction = static_cast<dravo::Direction> (direction);
        c.loopLoaded = loopLoaded;
        c.loopSeconds = loopSeconds;
        c.arrangedSliced = arrangedSliced;
        c.arrangedStartFractions = arrangedStarts;
        c.sourceHitStarts = [this] { return hitStarts; };
        return c;
    }

    // One step of the processor's timer, reduced to the part that notices changed choices.
    void tick() { edits.applySlicesChoice (context()); }

    /** A loop view edit with the lists and marks of three hand-cut slices. */
    void setUpThreeSlicesByHand()
    {
        // The tick has to come before the edits. Otherwise the next one would see the new choice
        // as a change of the slice count and clear them.
        slicesChoice = byHandChoice;
        tick();
        // Two cuts make three slices, since the start of the loop isn't listed as a cut.
        edits.setHandCuts ({ 0.25, 0.5 }, context());
        edits.setSliceMarksText ("r.m");
        edits.setSlicePitchText ("1,2,3");
        edits.setSliceLevelText ("-1,-2,-3");
        edits.setSliceStutterText ("chopOff=0,100;loop=10,20,30;pos=;ramp=-40,0,40;fieldX=10,20,30;fieldY=90,80,70");
    }

    // Feeds a change made by the edits back into the fixture, so that the next context() shows it
    // as the real parameter would.
    void setParameter (const juce::String& id, float value)
    {
        changes.push_back ({ id, value });
        if (id == "slices")
            slicesChoice = juce::roundToInt (value);
        else if (id == "direction")
            direction = juce::roundToInt (value);
    }

    int slicesChoice = offChoice, direction = forward;
    bool loopLoaded = true;
    // With 4 s, the smallest slice of 20 ms is 0.005 of the loop. Several tests below depend on
    // that.
    double loopSeconds = 4.0;
    bool arrangedSliced = false;
    std::vector<double> arrangedStarts, hitStarts;

    int requests = 0;
    std::vector<std::pair<juce::String, float>> changes;

    // Declared last because its callback writes to the members above: they exist before it is
    // built and outlive it.
    SliceEdits edits { [this] (const juce::String& id, float value) { setParameter (id, value); } };
};

// Gives each field a value other than its default, so that a field lost on the way shows up in a
// comparison.
SliceState populatedState()
{
    SliceState state;
    state.marks = "r.mx";
    state.pitch = "0,-12,7";
    state.level = "-3.5,0,6";
    state.stutter = "chopOff=0,100;loop=25;pos=0,10;ramp=-40;fieldX=6,94;fieldY=94,6";
    state.order = "2,0,1,3";
    state.scramble = 0.25f;
    state.seed = 12345;
    return state;
}
} // namespace

//==============================================================================
TEST_F (SliceEditsTest, EverySetterSurvivesTheTextRoundTrip)
{
    slicesChoice = eightChoice;
    tick();

    edits.setSliceMark (2, 'r');
    edits.setSliceMark (5, 'x');
    edits.setSlicePitch (1, -7);
    edits.setSliceLevel (3, -4.5f);
    edits.setSliceLoop (0, 0.5f);
    edits.setSlicePos (4, 0.125f);
    edits.setSliceRamp (2, -0.4f);
    edits.setSliceStutters (6, false);
    edits.setSliceFieldPoint (1, 0.2f, 0.8f);
    edits.setSliceOrder ("7,6,5,4,3,2,1,0");
    edits.setRandomSeed (777);

    const auto state = edits.getSliceState();
    // Marks are padded with dots up to the slice that was set.
    EXPECT_EQ (state.marks, "..r..x");
    EXPECT_EQ (state.pitch, "0,-7");
    EXPECT_EQ (state.level, "0,0,0,-4.5");
    // Fractions are stored as percentages, 0.125 as 12.5. Lists are filled with 0 up to the slice
    // that was set and end there. Stuttering switched off is stored as 100 in chopOff.
    EXPECT_EQ (state.stutter, "chopOff=0,0,0,0,0,0,100;loop=50;pos=0,0,0,0,12.5;ramp=0,0,-40;fieldX=0,20;fieldY=0,80");
    EXPECT_EQ (state.order, "7,6,5,4,3,2,1,0");
    EXPECT_EQ (state.seed, 777);

    // A second owner reading the texts holds the same edits.
    SliceEdits copy;
    // This owner has no parameter callback, so applying a state must work without one.
    copy.applySliceState (state, context());
    EXPECT_EQ (copy.getSliceState(), state);

    EXPECT_EQ (copy.getSliceMarksText(), "..r..x");
    EXPECT_EQ (copy.getSlicePitch (1), -7);
    EXPECT_FLOAT_EQ (copy.getSliceLevel (3), -4.5f);
    EXPECT_FLOAT_EQ (copy.getSliceLoop (0), 0.5f);
    EXPECT_FLOAT_EQ (copy.getSlicePos (4), 0.125f);
    EXPECT_FLOAT_EQ (copy.getSliceRamp (2), -0.4f);
    EXPECT_FALSE (copy.getSliceStutters (6));
    EXPECT_TRUE (copy.getSliceStutters (5));
    EXPECT_EQ (copy.getSliceFieldPoint (1), juce::Point<float> (0.2f, 0.8f));

    // And so does a saved record with the cuts, crop, flags and seeds.
    edits.setHandCuts ({ 0.1, 0.35 }, context());
    edits.setCrop (0.2, 0.9, false, context());
    edits.setFlags (0.25, 0.75);
    edits.setBandsSeed (99);

    const auto stored = edits.getStored();
    SliceEdits restored;
    // Cuts and lists pass through their text forms here, as the other fields are plain values or
    // texts already. The comparison below thus covers formatting and parsing as well.
    auto saved = stored;
    saved.handCuts = dravo::parseHandCuts (dravo::formatHandCuts (stored.handCuts));
    saved.lists = dravo::StutterLists::parse (stored.lists.format());
    restored.restoreStored (saved);

    const auto back = restored.getStored();
    EXPECT_EQ (back.handCuts, stored.handCuts);
    EXPECT_EQ (back.lists, stored.lists);
    EXPECT_EQ (back.marks, stored.marks);
    EXPECT_EQ (back.order, stored.order);
    EXPECT_EQ (restored.getCrop(), std::make_pair (0.2, 0.9));
    EXPECT_EQ (restored.getFlags(), std::make_pair (0.25, 0.75));
    EXPECT_EQ (back.randomSeed, 777);
    EXPECT_EQ (back.bandsSeed, 99);
}

TEST_F (SliceEditsTest, PerSliceSettersClampAndWriteTheirLists)
{
    // Pitches set through the setter are held within 12 semitones either way, so 20 becomes 12 and
    // -30 becomes -12.
    edits.setSlicePitch (3, 20);
    EXPECT_EQ (edits.getSlicePitchText(), "0,0,0,12");
    edits.setSlicePitch (0, -30);
    EXPECT_EQ (edits.getSlicePitchText(), "-12,0,0,12");

    edits.setSliceLevelText ("-3");
    // Trailing zeros are dropped, so resetting the only entry leaves an empty text and not "0".
    edits.setSliceLevel (0, 0.0f);
    EXPECT_EQ (edits.getSliceLevelText(), "");
    // Levels are held between -24 and 6 and rounded to one decimal, so 2.26 is written as 2.3.
    edits.setSliceLevel (0, -30.0f);
    edits.setSliceLevel (1, 7.0f);
    edits.setSliceLevel (2, 2.26f);
    EXPECT_EQ (edits.getSliceLevelText(), "-24,6,2.3");

    // The setters take fractions and the lists hold percentages: -2 is limited to -1 and stored as
    // -100. A position has no negative side and stops at 0.
    edits.setSliceRamp (0, -2.0f);
    edits.setSliceLoop (1, 3.0f);
    edits.setSlicePos (1, -1.0f);
    EXPECT_EQ (edits.getSliceListValue (SliceList::ramp, 0), -100.0);
    EXPECT_EQ (edits.getSliceListValue (SliceList::loop, 1), 100.0);
    EXPECT_EQ (edits.getSliceListValue (SliceList::pos, 1), 0.0);

    // Points stay 0.03 away from the edges of the field. A slice without a point reports (-1, -1),
    // which no placed point can equal.
    edits.setSliceFieldPoint (0, 0.0f, 1.0f);
    EXPECT_EQ (edits.getSliceFieldPoint (0), juce::Point<float> (0.03f, 0.97f));
    EXPECT_EQ (edits.getSliceFieldPoint (1), juce::Point<float> (-1.0f, -1.0f));

    edits.setSliceMark (3, 'r');
    EXPECT_EQ (edits.getSliceMarksText(), "...r");
    // An unknown mark letter is ignored, so slice 1 keeps its dot.
    edits.setSliceMark (1, 'q');
    edits.setSliceMark (0, 'm');
    EXPECT_EQ (edits.getSliceMarksText(), "m..r");

    // Pitches read back as whole semitones, halves to even.
    const std::pair<const char*, int> pitches[] { { "2.5", 2 }, { "3.5", 4 }, { "-2.5", -2 }, { "1e300", 1000000000 }, { "nan", 0 } };
    // Text isn't limited to an octave as the setter is. A huge number stops at 1000000000 so that
    // it still fits an int, and "nan" reads as 0.
    for (auto [text, expected] : pitches)
    {
        edits.setSlicePitchText (text);
        EXPECT_EQ (edits.getSlicePitch (0), expected) << text;
    }

    // 1e300 is finite as a double but would overflow a float, so reading it has to limit the value
    // first.
    edits.setSliceLevelText ("inf,1e300");
    EXPECT_EQ (edits.getSliceLevel (0), 0.0f);
    EXPECT_TRUE (std::isfinite (edits.getSliceLevel (1)));
}

TEST_F (SliceEditsTest, OutOfRangeSlicesAndNonFiniteValuesChangeNothingUnsafe)
{
    const auto before = edits.getSliceState();
    const auto requestsBefore = requests;

    // Index maxSourceSlices is the first one past the end, and the extreme ints would catch an
    // overflow in index arithmetic.
    for (int slice : { -1, INT_MIN, dravo::maxSourceSlices, INT_MAX })
    {
        edits.setSliceMark (slice, 'r');
        edits.setSlicePitch (slice, 3);
        edits.setSliceLevel (slice, 3.0f);
        edits.setSliceListValue (SliceList::loop, slice, 50.0);
        edits.setSliceFieldPoint (slice, 0.5f, 0.5f);
        // Only negative indices reach resetSlice here: the large ones are replaced by -1.
        edits.resetSlice (slice < 0 ? slice : -1);

        EXPECT_EQ (edits.getSlicePitch (slice), 0);
        EXPECT_EQ (edits.getSliceLevel (slice), 0.0f);
        EXPECT_EQ (edits.getSliceListValue (SliceList::ramp, slice), 0.0);
        EXPECT_EQ (edits.getSliceFieldPoint (slice), juce::Point<float> (-1.0f, -1.0f));
    }

    EXPECT_EQ (edits.getSliceState(), before);
    // A refused edit must not ask for a new arrangement either.
    EXPECT_EQ (requests, requestsBefore);

    // A value that isn't finite counts as 0. For the field point, 0 is then raised to the margin
    // of 0.03.
    edits.setSliceLevel (0, (float) notANumber);
    edits.setSliceListValue (SliceList::ramp, 0, infinity);
    edits.setSliceFieldPoint (0, (float) notANumber, (float) -infinity);
    EXPECT_EQ (edits.getSliceLevelText(), "");
    EXPECT_EQ (edits.getSliceListValue (SliceList::ramp, 0), 0.0);
    EXPECT_EQ (edits.getSliceFieldPoint (0), juce::Point<float> (0.03f, 0.03f));
}

TEST_F (SliceEditsTest, ResetSliceAndFieldPoints)
{
    setUpThreeSlicesByHand();

    edits.resetSlice (1);
    EXPECT_EQ (edits.getSliceMarksText(), "r.m");
    EXPECT_EQ (edits.getSlicePitchText(), "1,0,3");
    EXPECT_EQ (edits.getSliceLevelText(), "-1,0,-3");
    // Slice 1 held the only entry in chopOff, so that list becomes empty, while the zeros between
    // other entries stay to keep slice 2 in its place.
    EXPECT_EQ (edits.formatSliceStutter(), "chopOff=;loop=10,0,30;pos=;ramp=-40,0,40;fieldX=10,0,30;fieldY=90,0,70");

    edits.resetSlice (2);
    // Marks keep their length after a reset, unlike the number lists: the marks still end in dots
    // while "1,0,3" shrinks to "1".
    EXPECT_EQ (edits.getSliceMarksText(), "r..");
    EXPECT_EQ (edits.getSlicePitchText(), "1");

    edits.clearSliceFieldPoints();
    EXPECT_EQ (edits.getSliceListValue (SliceList::fieldX, 0), 0.0);
    EXPECT_EQ (edits.getSliceFieldPoint (0), juce::Point<float> (-1.0f, -1.0f));
    EXPECT_EQ (edits.getSliceListValue (SliceList::loop, 0), 10.0);
}

TEST_F (SliceEditsTest, SliceStutterUsesKnobsAndOverrides)
{
    // The settings are loop, position and ramp. An entry of 0 or a missing one means that the knob
    // applies, so slice 1 takes loop 0.5 and ramp -0.4 from its lists and position 0.1 from the
    // knob.
    const dravo::StutterSettings knobs { 0.25f, 0.1f, 0.3f };
    edits.setSliceStutterText ("chopOff=100;loop=0,50;ramp=0,-40");

    // A slice with chopOff set gets the default settings whatever the knobs say, and so does an
    // invalid index.
    EXPECT_EQ (edits.getSliceStutter (0, knobs), dravo::StutterSettings {});
    EXPECT_EQ (edits.getSliceStutter (1, knobs), (dravo::StutterSettings { 0.5f, 0.1f, -0.4f }));
    EXPECT_EQ (edits.getSliceStutter (2, knobs), knobs);
    EXPECT_EQ (edits.getSliceStutter (-1, knobs), dravo::StutterSettings {});
}

//==============================================================================
TEST_F (SliceEditsTest, ChangingTheSliceCountClearsPerSliceEditsOnly)
{
    slicesChoice = byHandChoice;
    tick();

    edits.setHandCuts ({ 0.3 }, context());
    edits.applySliceState (populatedState(), context());
    edits.setCrop (0.1, 0.8, false, context());
    edits.setFlags (0.2, 0.6);
    edits.setBandsSeed (5);

    tick();   // same choice: nothing happens
    EXPECT_EQ (edits.getSliceMarksText(), "r.mx");

    // Slice numbers refer to other parts of the loop once the count changes, so edits bound to a
    // number must go.
    slicesChoice = sixteenChoice;
    tick();

    const auto state = edits.getSliceState();
    EXPECT_EQ (state.marks, "");
    EXPECT_EQ (state.order, "");
    EXPECT_EQ (state.pitch, "");
    EXPECT_EQ (state.level, "");
    EXPECT_EQ (state.stutter, "chopOff=;loop=;pos=;ramp=;fieldX=;fieldY=");
    EXPECT_EQ (state.scramble, 0.0f);

    // Cuts, crop and flags are places in the loop and the seeds don't belong to a slice, so all of
    // these stay.
    EXPECT_EQ (state.seed, 12345);
    EXPECT_EQ (edits.getBandsSeed(), 5);
    EXPECT_EQ (edits.getHandCuts(), (std::vector<double> { 0.3 }));
    EXPECT_EQ (edits.getCrop(), std::make_pair (0.1, 0.8));
    EXPECT_EQ (edits.getFlags(), std::make_pair (0.2, 0.6));
}

TEST_F (SliceEditsTest, RestoredOrAppliedEditsSurviveTheNextTick)
{
    // A restore with a choice that differs from the last one seen keeps its edits once...
    SliceEdits::Stored stored;
    stored.marks = "rm";
    stored.pitch = "3";
    slicesChoice = sixteenChoice;
    // The fixture's constructor recorded "off", and restoreStored receives no context that could
    // tell it of the new choice. The first tick after a restore therefore adopts the choice
    // without clearing.
    edits.restoreStored (stored);
    tick();
    EXPECT_EQ (edits.getSliceMarksText(), "rm");

    // ...and a later change of the count clears them.
    slicesChoice = eightChoice;
    tick();
    EXPECT_EQ (edits.getSliceMarksText(), "");

    // A preset's slice state records the current choices, so nothing is cleared either.
    slicesChoice = fourChoice;
    // Here the context is passed along, so the choice is recorded at once and the tick finds
    // nothing new.
    edits.applySliceState (populatedState(), context());
    tick();
    EXPECT_EQ (edits.getSliceMarksText(), "r.mx");
}

TEST_F (SliceEditsTest, EnteringRandomDrawsASeedOnce)
{
    EXPECT_EQ (edits.getRandomSeed(), 1);

    // A seed is drawn on the change into random. Staying there keeps it, so the order holds still,
    // and leaving keeps it too.
    direction = randomDirection;
    tick();
    const auto first = edits.getRandomSeed();
    EXPECT_GE (first, 1);
    EXPECT_LE (first, 1 << 30);
    EXPECT_NE (first, 1);

    tick();
    EXPECT_EQ (edits.getRandomSeed(), first);

    direction = forward;
    tick();
    EXPECT_EQ (edits.getRandomSeed(), first);

    // Entering random again counts as a new change and draws another seed.
    direction = randomDirection;
    tick();
    EXPECT_NE (edits.getRandomSeed(), first);
}

TEST_F (SliceEditsTest, CropWithResetClearsEditsAndLeavesByHand)
{
    setUpThreeSlicesByHand();
    edits.setFlags (0.25, 0.75);
    edits.setScramble (0.5f, context());
    // Forgets the changes and requests made by the setup, so the counts below belong to the crop
    // calls alone.
    changes.clear();
    requests = 0;

    // The range is 0.005 wide and is replaced by the whole loop, which is the crop already in
    // force. With no change there is no reset, although one was asked for.
    edits.setCrop (0.3, 0.305, true, context());   // narrower than 0.01: the whole loop, unchanged
    EXPECT_EQ (requests, 0);
    EXPECT_EQ (edits.getSliceMarksText(), "r.m");

    // The flags become the crop and then open up to the full range, which now means the cropped
    // part.
    edits.cropToFlags (context());
    EXPECT_EQ (edits.getCrop(), std::make_pair (0.25, 0.75));
    EXPECT_EQ (edits.getFlags(), std::make_pair (0.0, 1.0));
    EXPECT_FALSE (edits.areFlagsActive());
    EXPECT_TRUE (edits.isCropActive());
    EXPECT_TRUE (edits.getHandCuts().empty());
    // The joined text is empty only if each of the four parts is.
    EXPECT_EQ (edits.getSliceState().marks + edits.getSlicePitchText() + edits.getSliceLevelText() + edits.getSliceOrderText(), "");
    EXPECT_TRUE (edits.getStored().lists.isEmpty());
    EXPECT_EQ (edits.getScramble(), 0.0f);
    // Without cuts "By hand" has nothing to show, so the choice moves on to eight slices. The
    // whole operation asks for a single arrangement.
    EXPECT_EQ (slicesChoice, eightChoice);
    EXPECT_EQ (requests, 1);

    // Without the reset only the crop moves.
    edits.setSliceMarksText ("rr");
    edits.setCrop (0.1, 0.5, false, context());
    EXPECT_EQ (edits.getCrop(), std::make_pair (0.1, 0.5));
    EXPECT_EQ (edits.getSliceMarksText(), "rr");

    edits.resetCrop (context());
    EXPECT_FALSE (edits.isCropActive());
}

TEST_F (SliceEditsTest, CropAndFlagLimits)
{
    struct Case { double start, end, expectedStart, expectedEnd; };

    // Values that aren't finite count as 0: (0.5, infinity) becomes (0.5, 0), which is too narrow
    // and so falls back to the whole loop. With NaN as the start, (0, 0.5) remains usable.
    const Case crops[] {
        { -1.0, 2.0, 0.0, 1.0 }, { 0.4, 0.2, 0.0, 1.0 }, { 0.2, 0.5, 0.2, 0.5 },
        { notANumber, 0.5, 0.0, 0.5 }, { 0.5, notANumber, 0.0, 1.0 }, { infinity, -infinity, 0.0, 1.0 }, { 0.5, infinity, 0.0, 1.0 },
    };

    for (auto& c : crops)
    {
        edits.setCrop (c.start, c.end, true, context());
        EXPECT_EQ (edits.getCrop(), std::make_pair (c.expectedStart, c.expectedEnd)) << c.start << " " << c.end;
    }

    // Flags keep at least 0.005 between them, and the end gives way: a start of 0.999 is held at
    // 0.995, which pushes the end from 0.2 to 1.
    const Case flags[] {
        { 0.999, 0.2, 0.995, 1.0 }, { -1.0, 0.001, 0.0, 0.005 }, { 0.3, 0.6, 0.3, 0.6 }, { notANumber, notANumber, 0.0, 0.005 },
    };

    for (auto& c : flags)
    {
        edits.setFlags (c.start, c.end);
        const auto [s, e] = edits.getFlags();
        EXPECT_DOUBLE_EQ (s, c.expectedStart) << c.start << " " << c.end;
        EXPECT_DOUBLE_EQ (e, c.expectedEnd) << c.start << " " << c.end;
    }

    requests = 0;
    // Setting the same flags twice asks for one arrangement only.
    edits.setFlags (0.3, 0.6);
    edits.setFlags (0.3, 0.6);
    EXPECT_EQ (requests, 1);
}

//==============================================================================
TEST_F (SliceEditsTest, CuttingAnUnslicedLoop)
{
    direction = reverse;
    slicesChoice = offChoice;

    // A cut presumes slices played in their own order, so cutting an unsliced loop first sets the
    // direction to forward and the choice to "By hand".
    edits.cutSliceAt (0.5, context());
    EXPECT_EQ (direction, forward);
    EXPECT_EQ (slicesChoice, byHandChoice);
    EXPECT_EQ (edits.getSliceOrderText(), "");
    EXPECT_EQ (edits.getHandCuts(), (std::vector<double> { 0.5 }));

    // The switch to "By hand" keeps the edits.
    edits.setSliceMark (1, 'r');
    tick();
    EXPECT_EQ (edits.getSliceMarksText(), ".r");

    // The same place again, or closer than 20 ms, is refused and changes nothing.
    changes.clear();
    requests = 0;
    edits.cutSliceAt (0.5, context());
    // 19 ms of a 4 s loop is 0.00475, just under the limit of 0.005. The next call lies only 4 ms
    // from the start of the loop, which counts as a boundary too.
    edits.cutSliceAt (0.5 + 0.019 / loopSeconds, context());
    edits.cutSliceAt (0.001, context());
    edits.cutSliceAt (notANumber, context());
    EXPECT_EQ (edits.getHandCuts(), (std::vector<double> { 0.5 }));
    // Refusal has to come before any parameter is written, or a failed cut could still switch the
    // slicing.
    EXPECT_TRUE (changes.empty());
    EXPECT_EQ (requests, 0);
}

TEST_F (SliceEditsTest, CutAndJoinSpliceMarksAndLists)
{
    setUpThreeSlicesByHand();

    // Both halves inherit the values of the slice that was cut, and later slices move up by one:
    // pitch "1,2,3" becomes "1,2,2,3".
    edits.cutSliceAt (0.4, context());   // inside slice 1
    EXPECT_EQ (edits.getHandCuts(), (std::vector<double> { 0.25, 0.4, 0.5 }));
    EXPECT_EQ (edits.getSliceMarksText(), "r..m");
    EXPECT_EQ (edits.getSlicePitchText(), "1,2,2,3");
    EXPECT_EQ (edits.getSliceLevelText(), "-1,-2,-2,-3");
    EXPECT_EQ (edits.formatSliceStutter(),
               "chopOff=0,100,100;loop=10,20,20,30;pos=;ramp=-40,0,0,40;fieldX=10,20,20,30;fieldY=90,80,80,70");

    // Slice 0 has no predecessor, so nothing is joined.
    edits.joinSliceWithPrevious (0, context());
    EXPECT_EQ (edits.getHandCuts().size(), 3u);

    // Joining slice 3 removes the cut at its start, 0.5. The joined slice keeps the values of
    // slice 2, and those of slice 3, with its mark and pitch, are dropped.
    edits.joinSliceWithPrevious (3, context());
    EXPECT_EQ (edits.getHandCuts(), (std::vector<double> { 0.25, 0.4 }));
    EXPECT_EQ (edits.getSliceMarksText(), "r..");
    EXPECT_EQ (edits.getSlicePitchText(), "1,2,2");

    edits.joinSliceWithPrevious (4, context());   // beyond the last boundary
    EXPECT_EQ (edits.getHandCuts().size(), 2u);

    // Per-slice edits made by the cuts are kept through the next tick.
    tick();
    EXPECT_EQ (edits.getSlicePitchText(), "1,2,2");
}

TEST_F (SliceEditsTest, HandCutsStopAtSixtyFourSlices)
{
    // Over 60 s the cuts lie about 0.85 s apart, so the 20 ms rule refuses none of them and only
    // the maximum count can.
    loopSeconds = 60.0;
    for (int i = 1; i <= 70; ++i)
        edits.cutSliceAt (i / 71.0, context());

    EXPECT_EQ ((int) edits.getHandCuts().size(), dravo::maxHandCuts);
    // The starts leave out the slice that begins at 0, hence the added one.
    EXPECT_EQ ((int) edits.getSliceStarts (context()).size() + 1, dravo::maxSourceSlices);
}

TEST_F (SliceEditsTest, CutsNeedAnEditableOrder)
{
    loopLoaded = false;
    EXPECT_FALSE (edits.canCutByHand (context()));
    loopLoaded = true;

    EXPECT_TRUE (edits.canCutByHand (context()));

    slicesChoice = eightChoice;
    EXPECT_TRUE (edits.canCutByHand (context()));
    // Hand cuts need slices that run in loop order. Reverse playback rules them out, direction 4
    // doesn't, and neither does "off", but an order of the user's own does.
    direction = reverse;
    EXPECT_FALSE (edits.canCutByHand (context()));
    direction = 4;
    EXPECT_TRUE (edits.canCutByHand (context()));
    edits.setSliceOrder ("1,0,2");
    EXPECT_FALSE (edits.canCutByHand (context()));

    // Cutting and joining check the same condition themselves, so a caller that doesn't ask first
    // changes nothing.
    edits.cutSliceAt (0.3, context());
    edits.joinSliceWithPrevious (1, context());
    EXPECT_TRUE (edits.getHandCuts().empty());
    EXPECT_EQ (slicesChoice, eightChoice);
}

TEST_F (SliceEditsTest, MovingACutStaysBetweenItsNeighbours)
{
    slicesChoice = byHandChoice;
    edits.setHandCuts ({ 0.25, 0.5, 0.75 }, context());
    const auto margin = 0.02 / loopSeconds;

    // Cut k is the start of slice k, so number 2 is entry 1 of the list. It can't pass its
    // neighbours and stops 20 ms short of them, here at 0.255.
    edits.moveCut (2, 0.0, context());
    EXPECT_NEAR (edits.getHandCuts()[1], 0.25 + margin, 1e-12);

    edits.moveCut (2, 0.9, context());
    EXPECT_NEAR (edits.getHandCuts()[1], 0.75 - margin, 1e-12);

    // The last cut has the end of the loop as its neighbour and stops at 0.995.
    edits.moveCut (3, 2.0, context());
    EXPECT_NEAR (edits.getHandCuts()[2], 1.0 - margin, 1e-12);

    const auto before = edits.getHandCuts();
    // Number 0 would be the start of the loop and number 4 lies past the three cuts. Neither can
    // be moved.
    edits.moveCut (0, 0.3, context());
    edits.moveCut (4, 0.3, context());
    edits.moveCut (1, notANumber, context());
    EXPECT_EQ (edits.getHandCuts(), before);

    // No room between the neighbours: nothing happens.
    edits.setHandCuts ({ 0.5, 0.505, 0.51 }, context());
    edits.moveCut (2, 0.6, context());
    EXPECT_EQ (edits.getHandCuts(), (std::vector<double> { 0.5, 0.505, 0.51 }));
}

TEST_F (SliceEditsTest, NormalisedCuts)
{
    loopSeconds = 2.0;   // 20 ms is 0.01 of the loop
    struct Case { std::vector<double> in, out; };

    // Distance is measured from the last cut that was kept: 0.505 is too close to 0.5 and goes,
    // after which 0.51 is far enough away to stay. Cuts within 20 ms of either end go as well.
    const Case cases[] {
        { { 0.5, 0.25 }, { 0.25, 0.5 } },
        { { notANumber, 0.5, infinity, -infinity }, { 0.5 } },
        { { 0.5, 0.505, 0.51 }, { 0.5, 0.51 } },
        { { 0.005, 0.995, 0.5 }, { 0.5 } },
        { { -0.3, 1.3 }, {} },
        { {}, {} },
    };

    for (auto& c : cases)
        EXPECT_EQ (edits.normaliseCuts (c.in, context()), c.out);

    std::vector<double> many;
    for (int i = 1; i < 1000; ++i)
        many.push_back (i / 1000.0);
    // Spacing alone would leave close to a hundred of these cuts, so it is the maximum that limits
    // them.
    EXPECT_EQ ((int) edits.normaliseCuts (many, context()).size(), dravo::maxHandCuts);

    // Cuts are fractions of the cropped loop: a quarter of the loop halves nothing but
    // makes 20 ms four times as wide.
    edits.setCrop (0.0, 0.25, false, context());
    EXPECT_EQ (edits.normaliseCuts ({ 0.5, 0.53 }, context()), (std::vector<double> { 0.5 }));
    EXPECT_EQ (edits.normaliseCuts ({ 0.5, 0.55 }, context()), (std::vector<double> { 0.5, 0.55 }));

    // Restoring cleans the list without switching "slices".
    slicesChoice = eightChoice;
    edits.restoreHandCuts ({ 0.7, notANumber, 0.2 }, context());
    EXPECT_EQ (edits.getHandCuts(), (std::vector<double> { 0.2, 0.7 }));
    EXPECT_EQ (slicesChoice, eightChoice);
}

TEST_F (SliceEditsTest, SliceStartsPerChoice)
{
    slicesChoice = offChoice;
    EXPECT_TRUE (edits.getSliceStarts (context()).empty());

    slicesChoice = fourChoice;
    // The starts are inner boundaries only: four slices have three, and 0 is implied.
    EXPECT_EQ (edits.getSliceStarts (context()), (std::vector<double> { 0.25, 0.5, 0.75 }));

    slicesChoice = byHandChoice;
    edits.setHandCuts ({ 0.1, 0.6 }, context());
    EXPECT_EQ (edits.getSliceStarts (context()), (std::vector<double> { 0.1, 0.6 }));

    slicesChoice = hitsChoice;
    hitStarts = { 0.3, 0.7 };
    EXPECT_EQ (edits.getSliceStarts (context()), hitStarts);

    // The hits are fractions of the uncropped loop, so under a crop they aren't used and no starts
    // are given until a sliced arrangement supplies its own.
    edits.setCrop (0.2, 0.9, false, context());
    EXPECT_TRUE (edits.getSliceStarts (context()).empty());

    arrangedSliced = true;
    arrangedStarts = { 0.4 };
    EXPECT_EQ (edits.getSliceStarts (context()), arrangedStarts);

    loopLoaded = false;
    EXPECT_TRUE (edits.getSliceStarts (context()).empty());
}

TEST_F (SliceEditsTest, NewLoopClearsEditsAndLeavesByHand)
{
    setUpThreeSlicesByHand();
    edits.setFlags (0.2, 0.4);

    // The argument becomes the end of the crop. No context is passed, so the choice can't be
    // changed here and leaving "By hand" waits for the next timerStep.
    edits.resetForNewLoop (0.75);
    EXPECT_EQ (edits.getCrop(), std::make_pair (0.0, 0.75));
    EXPECT_EQ (edits.getFlags(), std::make_pair (0.0, 1.0));
    EXPECT_TRUE (edits.getHandCuts().empty());
    EXPECT_EQ (edits.getSliceMarksText(), "");

    requests = 0;
    edits.timerStep (context());
    EXPECT_EQ (slicesChoice, eightChoice);
    EXPECT_EQ (requests, 1);

    edits.timerStep (context());   // only once
    EXPECT_EQ (slicesChoice, eightChoice);

    // An end that isn't a number gives the whole loop, while 0 is raised to the smallest crop of
    // 0.01.
    edits.resetForNewLoop (notANumber);
    EXPECT_EQ (edits.getCrop(), std::make_pair (0.0, 1.0));
    edits.resetForNewLoop (0.0);
    EXPECT_EQ (edits.getCrop(), std::make_pair (0.0, 0.01));
}

//==============================================================================
TEST_F (SliceEditsTest, OrderTextsAreStoredNormalised)
{
    // Only a list that counts up from 0 without gaps is stored as empty, since it plays like no
    // order at all. Other texts are kept letter for letter, even with repeated or impossible
    // slices. A trailing comma is enough to make a text differ.
    const std::pair<const char*, const char*> cases[] {
        { "0,1,2,3", "" }, { "0, 1 ,2", "" }, { "", "" }, { "1,0", "1,0" },
        { "0,0,1", "0,0,1" }, { "-1,5,99999999999", "-1,5,99999999999" }, { "0,1,2,", "0,1,2," },
    };

    for (auto [text, stored] : cases)
    {
        edits.setSliceOrder (text);
        EXPECT_EQ (edits.getSliceOrderText(), juce::String (stored)) << text;
    }
}

TEST_F (SliceEditsTest, ScrambleWritesTheShuffleForTheCurrentSliceCount)
{
    slicesChoice = fourChoice;
    tick();

    // The shuffle is computed for the slice count in the context, so four slices must be chosen
    // before the call.
    edits.setScramble (1.0f, context());
    EXPECT_EQ (edits.getSliceOrderText(), "3,0,1,2");
    EXPECT_EQ (edits.getScramble(), 1.0f);

    // No scramble gives the natural order, which is stored as an empty text.
    edits.setScramble (0.0f, context());
    EXPECT_EQ (edits.getSliceOrderText(), "");

    edits.setScramble ((float) notANumber, context());
    EXPECT_EQ (edits.getScramble(), 0.0f);
    EXPECT_EQ (edits.getSliceOrderText(), "");

    edits.setScramble (5.0f, context());
    EXPECT_EQ (edits.getScramble(), 1.0f);

    // An unsliced or missing loop has nothing to shuffle.
    slicesChoice = offChoice;
    edits.setScramble (1.0f, context());
    EXPECT_EQ (edits.getSliceOrderText(), "");
    slicesChoice = fourChoice;
    loopLoaded = false;
    edits.setScramble (1.0f, context());
    EXPECT_EQ (edits.getSliceOrderText(), "");
}

TEST_F (SliceEditsTest, ApplyingASliceState)
{
    slicesChoice = eightChoice;
    tick();

    auto state = populatedState();
    state.seed = 0;
    edits.applySliceState (state, context());
    // Seeds start at 1, so 0 and negative seeds from a preset are raised to it.
    EXPECT_EQ (edits.getRandomSeed(), 1);
    EXPECT_EQ (edits.getSliceOrderText(), "2,0,1,3");
    EXPECT_EQ (edits.formatSliceStutter(), state.stutter);

    state.order = "";
    state.scramble = 0.5f;
    // With an empty order and a scramble above 0, the order is worked out afresh for the eight
    // slices in use.
    edits.applySliceState (state, context());
    EXPECT_EQ (edits.getSliceOrderText(), dravo::normaliseOrderText (dravo::formatOrder (dravo::scrambledOrder (8, 0.5f))));
    EXPECT_EQ (edits.getScramble(), 0.5f);

    // An order that is given wins over the scramble, even if it is the natural one. It is then
    // stored as empty and no shuffle takes its place.
    state.order = "0,1";
    edits.applySliceState (state, context());
    EXPECT_EQ (edits.getSliceOrderText(), "");

    // Texts from a broken preset are kept as text and read safely.
    SliceState broken;
    // The text holds bytes outside ASCII, so it is wrapped as UTF-8 explicitly, which
    // juce::String's plain char constructor doesn't assume.
    broken.marks = juce::String (juce::CharPointer_UTF8 ("zz\xc3\xbf"));
    broken.pitch = "nan,inf,1e308,-1e308";
    broken.level = "inf";
    broken.stutter = "ramp=nan;loop=-inf;chopOff";
    broken.order = "3,3,3,-7";
    broken.scramble = std::numeric_limits<float>::infinity();
    broken.seed = -5;
    edits.applySliceState (broken, context());

    EXPECT_EQ (edits.getRandomSeed(), 1);
    EXPECT_EQ (edits.getScramble(), 0.0f);
    EXPECT_EQ (edits.getSliceOrderText(), "3,3,3,-7");
    EXPECT_EQ (edits.getSlicePitch (0), 0);
    EXPECT_EQ (edits.getSlicePitch (2), 1000000000);
    EXPECT_EQ (edits.getSliceLevel (0), 0.0f);
    // Each broken part falls back to the knobs: the ramp and loop values aren't finite and read as
    // 0, and chopOff without a list switches nothing off.
    EXPECT_EQ (edits.getSliceStutter (0, { 0.2f, 0.3f, 0.4f }), (dravo::StutterSettings { 0.2f, 0.3f, 0.4f }));
}

TEST_F (SliceEditsTest, RestoringABrokenRecordIsMadeSafe)
{
    SliceEdits::Stored stored;
    stored.cropStart = notANumber;
    stored.cropEnd = 0.004;
    stored.flagStart = infinity;
    stored.flagEnd = -infinity;
    stored.handCuts = { notANumber, 0.5, -1.0, 2.0, 0.25 };
    stored.scramble = std::numeric_limits<float>::quiet_NaN();
    stored.order = "0,1,2";
    // safeStored repairs the record before it is restored, since restoreStored gets no context to
    // check it against.
    edits.restoreStored (SliceEdits::safeStored (stored));

    EXPECT_EQ (edits.getCrop(), std::make_pair (0.0, 1.0));
    EXPECT_EQ (edits.getFlags(), std::make_pair (0.0, 1.0));
    // Cuts that aren't finite or lie outside the loop are gone, but the rest keep their sequence:
    // sorting and spacing are not applied at this point.
    EXPECT_EQ (edits.getHandCuts(), (std::vector<double> { 0.5, 0.25 }));
    EXPECT_EQ (edits.getScramble(), 0.0f);
    EXPECT_EQ (edits.getSliceOrderText(), "");
}

TEST_F (SliceEditsTest, SpreadGivesEachSliceItsOwnSector)
{
    slicesChoice = byHandChoice;
    edits.setHandCuts ({ 0.5 }, context());
    requests = 0;

    // The fixed seed makes the random points the same on each run, and the 50 runs sample the
    // allowed range widely.
    juce::Random random (42);
    edits.spreadFieldPoints (context(), random);   // no sliced arrangement yet
    EXPECT_EQ (requests, 0);

    arrangedSliced = true;
    for (int run = 0; run < 50; ++run)
    {
        edits.spreadFieldPoints (context(), random);

        for (int k = 0; k < 2; ++k)
        {
            const auto x = edits.getSliceListValue (SliceList::fieldX, k);
            const auto y = edits.getSliceListValue (SliceList::fieldY, k);
            ASSERT_GE (x, 6.0);
            ASSERT_LE (x, 94.0);
            ASSERT_GE (y, 6.0);
            ASSERT_LE (y, 94.0);

            // The lists hold percentages, so this turns a point into its offset from the centre of
            // the field.
            const auto dx = x / 100.0 - 0.5, dy = y / 100.0 - 0.5;
            auto angle = std::atan2 (dy, dx);
            // atan2 returns negative angles for the lower half turn. Adding a full turn brings
            // slice 1, whose sector starts at pi, into the range 0 to 2 pi.
            if (angle < 0.0)
                angle += juce::MathConstants<double>::twoPi;

            // Two slices get half a turn each and use only the first 60 % of it: 0 to 108 degrees
            // for slice 0 and 180 to 288 for slice 1. The gap keeps the points of neighbouring
            // slices apart.
            const auto sectorStart = k * juce::MathConstants<double>::pi;
            EXPECT_GE (angle, sectorStart - 0.01);
            EXPECT_LE (angle, sectorStart + 0.6 * juce::MathConstants<double>::pi + 0.01);
            // The distance from the centre lies between 0.18 and 0.38. The small slack here and in
            // the angles absorbs rounding.
            EXPECT_GE (std::hypot (dx, dy), 0.18 - 0.001);
            EXPECT_LE (std::hypot (dx, dy), 0.38 + 0.001);
        }
    }

    // Each run writes all points and asks for one arrangement, not one per slice.
    EXPECT_EQ (requests, 50);

    // One slice: nothing to spread.
    edits.clearSliceFieldPoints();
    // With "off" there are no starts and hence a single slice, so the cleared point stays cleared
    // even though the arrangement still counts as sliced.
    slicesChoice = offChoice;
    edits.spreadFieldPoints (context(), random);
    EXPECT_EQ (edits.getSliceFieldPoint (0), juce::Point<float> (-1.0f, -1.0f));
}
