// The loop view's gestures, through a real window on a generated sliced loop: each checks
// what the processor holds afterwards.
#include "ui/loopview/LoopViewFixture.h"

#include "loop/LoopFixtures.h"
#include "support/DesktopHost.h"
#include "support/MouseEvents.h"
#include "support/PixelProbe.h"
#include "support/WaitUntil.h"
#include "ui/frame/Theme.h"

#include <cmath>

namespace dravo
{
namespace
{
// W and H repeat the sheet size set in LoopViewFixture, and the view fills that sheet, so an x
// divided by W is a position across the view from 0 to 1. The press points and the expected values
// below are worked out from W; a new design size has to be changed in both places.
constexpr float W = 892.0f, H = 292.0f, waveY = 150.0f;
const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);

/** The view in a window of its own, fed through its peer. */
struct LoopViewGestures : test::LoopViewFixture
{
    void SetUp() override
    {
        // The check stands before the window is made because DesktopHost needs a display. The
        // tests use host without a null test, so nothing that needs it may run ahead of SetUp.
        SKIP_WITHOUT_DISPLAY();
        host = std::make_unique<test::DesktopHost> (sheet);
    }

    /** The middle of slice i of n equal slices, in the wave. */
    static juce::Point<float> sliceCentre (int i, int n = 8) { return { W / (float) n * ((float) i + 0.5f), waveY }; }

    /** A click that cannot pair with the one before into a double-click. */
    void click (juce::Point<float> p, juce::ModifierKeys mods = {})
    {
        host->wait (1000);
        host->click (p, mods);
    }

    void drag (juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods = {})
    {
        // A drag begins with a press too, so it needs the same pause as a click: pressed too soon
        // after the last click, it would count as the second half of a double-click.
        host->wait (1000);
        host->press (from, mods);

        // Eight even steps, the last with a factor of 1, so the final move lands exactly on the
        // target. A 4 px drag goes 0.5, 1.0 and so on up to 4.0 px and reaches a 4 px threshold
        // only at its last step.
        for (int i = 1; i <= 8; ++i)
            host->dragTo (from + (to - from) * ((float) i / 8.0f));

        host->release();
    }

    void doubleClick (juce::Point<float> p)
    {
        host->wait (1000);
        host->doubleClick (p);
    }


    juce::Point<float> centreOf (juce::Rectangle<float> r) const { return r.getCentre(); }

    // Made in SetUp around the base fixture's sheet. As a member of the derived fixture it is
    // destroyed before the sheet and the view, so the window never outlives what it shows.
    std::unique_ptr<test::DesktopHost> host;
};

double flagStart (const DravoProcessor& p) { return p.getFlags().first; }
} // namespace

//==============================================================================
TEST_F (LoopViewGestures, ACutLineMovesOnlyWhenReleasedFourPixelsAway)
{
    // Eight equal slices over 892 px are 111.5 px wide, so the first cut line stands at x 111.5,
    // where the zone check expects to find it.
    installDrums (Slices::eight);
    const juce::Point<float> cut (W / 8.0f, waveY);
    ASSERT_EQ (view.zoneAt (cut).zone, LoopView::zoneCut);

    // Shift turns snapping off, so if the cut stays where it was, that is due to the short
    // distance and not to a snap back to the old place.
    drag (cut, cut.translated (3.0f, 0.0f), shift);
    EXPECT_TRUE (processor.getHandCuts().empty()) << "3 px is a click";
    EXPECT_EQ (processor.getLiveParameters().choice<Slices> (ParamId::slices), Slices::eight);

    // One pixel more makes it a real move: the slicing changes from eight to by hand, and the cuts
    // between the slices are stored. Eight slices have seven such cuts, since the loop's two ends
    // are not among them. The first goes from 111.5 to 115.5 px, which is 0.1295 of the width.
    drag (cut, cut.translated (4.0f, 0.0f), shift);
    EXPECT_EQ (processor.getLiveParameters().choice<Slices> (ParamId::slices), Slices::byHand);
    ASSERT_EQ (processor.getHandCuts().size(), 7u);
    EXPECT_NEAR (processor.getHandCuts()[0], (W / 8.0 + 4.0) / W, 1.0e-6);
    EXPECT_NEAR (processor.getHandCuts()[1], 0.25, 1.0e-9) << "the other cuts stay";
    // The release has to clear the press, or the next mouse event would be taken as part of a
    // gesture that is over.
    EXPECT_EQ (view.getPress().zone, LoopView::zoneNone);
}

TEST_F (LoopViewGestures, ACutStopsShortOfItsNeighbourAndSnapsToHitsUnlessShift)
{
    constexpr int n = 1 << 18;
    // Noise has no clear beats, so the hit list is written by hand, before the loop is installed.
    // n is 262144 samples and n / 5 is 52428, a fraction of 0.199997, which puts the hit at x
    // 178.4.
    auto loop = test::TestLoop (48000.0).samples (n).noise().tempo (120.0, 8.0).build();
    loop->analysis.hits = { 0, n / 5 };   // a hit at x 178.4
    set ("slices", Slices::eight);
    install (loop);
    // The pixel sums below take the view's width for the whole loop, which holds only while the
    // crop runs from 0 to 1.
    ASSERT_EQ (processor.getCrop(), std::make_pair (0.0, 1.0));
    const juce::Point<float> cut2 (W / 4.0f, waveY), cut1 (W / 8.0f, waveY);

    // Near a hit: snapped to it, or left where it is let go with Shift.
    drag (cut1, { 182.0f, waveY });
    // Let go at 182 px, 3.6 px past the hit, the cut takes the hit's own position of 0.199997 and
    // not the mouse's 182 / 892 = 0.204.
    ASSERT_EQ (processor.getHandCuts().size(), 7u);
    EXPECT_NEAR (processor.getHandCuts()[0], (double) (n / 5) / n, 1.0e-9);
    // The press has to start at 178.4, where the snap left the cut. The tolerance of 0.001 is
    // about 0.9 px, enough for the small difference between the pressed point and the cut itself.
    drag ({ 178.4f, waveY }, { 190.0f, waveY }, shift);
    EXPECT_NEAR (processor.getHandCuts()[0], 190.0 / W, 1.0e-3);

    // Onto its neighbour: 3 px short while dragging, 20 ms of the loop short when committed.
    host->wait (1000);
    // Driven step by step instead of through drag(), because the limit that holds during the drag
    // has to be read before the release commits the cut.
    host->press ({ 190.0f, waveY }, shift);
    host->dragTo ({ 400.0f, waveY });
    EXPECT_FLOAT_EQ (view.getDragX(), cut2.x - 3.0f);
    host->release();
    // 262144 samples at 48 kHz last 5.461 s, so 20 ms are 0.00366 of the loop and the cut ends at
    // 0.2463. On screen that is about 3.3 px, close to the 3 px kept while dragging, but the
    // stored limit goes by time and the other by pixels.
    const auto seconds = n / 48000.0;
    EXPECT_NEAR (processor.getHandCuts()[0], 0.25 - 0.02 / seconds, 1.0e-9);
}

TEST_F (LoopViewGestures, FlagsSnapToSixteenthsKeepTheirGapAndResetOnDoubleClick)
{
    installDrums();   // 8 beats: 32 sixteenths in view
    // The start flag stands at the left edge, and a press 2 px inside it still takes hold of it.
    const juce::Point<float> start (2.0f, waveY);

    // A sixteenth is 892 / 32 = 27.875 px wide. 100 px is 3.59 of them and rounds to 4, so the
    // flag lands at 0.125, which is x 111.5 and not under the mouse.
    drag (start, { 100.0f, waveY });
    EXPECT_DOUBLE_EQ (flagStart (processor), 4.0 / 32.0) << "100 px is 3.59 sixteenths";

    // Pressed at 0.125 of the width, where the snapped flag now stands. With Shift it stays where
    // it is let go, at 100 / 892 = 0.1121.
    drag ({ W * 0.125f, waveY }, { 100.0f, waveY }, shift);
    EXPECT_NEAR (flagStart (processor), 100.0 / W, 1.0e-6);

    // 891 px would round to sixteenth 32, the very end. The gap to the end flag wins over the snap
    // and holds the start at 0.98, and the end flag is not pushed along.
    drag ({ 100.0f, waveY }, { W - 1.0f, waveY });
    EXPECT_NEAR (flagStart (processor), 0.98, 1.0e-9) << "0.02 short of the end flag";
    EXPECT_EQ (processor.getFlags().second, 1.0);

    doubleClick ({ W * 0.98f, waveY });
    EXPECT_EQ (processor.getFlags(), std::make_pair (0.0, 1.0));
}

TEST_F (LoopViewGestures, PillsDriveEverySelectedSliceFromTheFirstOnesValue)
{
    installDrums();
    view.setSelection ({ 1, 2, 3 });
    const auto level = view.toolArea (LoopView::toolLevel);
    const auto from = level.getCentre();

    // The level pill sweeps 30 dB over its width, from -24 to +6. Half the width with Shift is 30
    // * 0.5 * 0.25 = 3.75 dB, and the tolerance of 0.05 is the most that rounding to 0.1 dB can
    // shift it.
    drag (from, from.translated (level.getWidth() / 2.0f, 0.0f), shift);
    for (const auto s : { 1, 2, 3 })
        EXPECT_NEAR (processor.getSliceLevel (s), 30.0 * 0.5 * 0.25, 0.05) << "a quarter of the sweep with Shift (kept to 0.1 dB)";

    // The levels go back to 0 so that the next drag has a known start: a full width without Shift
    // would add 30 dB and has to stop at +6.
    for (const auto s : { 1, 2, 3 })
        processor.setSliceLevel (s, 0.0f);

    drag (from, from.translated (level.getWidth(), 0.0f));
    for (const auto s : { 1, 2, 3 })
        EXPECT_FLOAT_EQ (processor.getSliceLevel (s), 6.0f) << "the range's end";

    drag (from, from.translated (level.getWidth(), 0.0f), shift);
    EXPECT_FLOAT_EQ (processor.getSliceLevel (1), 6.0f) << "7.5 dB more, held at +6";

    // PITCH stores whole semitones, rounded: 10 px is 2.54 semitones.
    const auto pitch = view.toolArea (LoopView::toolPitch).getCentre();
    const auto pitchWidth = view.toolArea (LoopView::toolPitch).getWidth();
    // 28.8 semitones span the pill, so this drag asks for 2.54. The result of 3 shows rounding to
    // the nearest semitone, where cutting off the decimals would give 2.
    drag (pitch, pitch.translated (pitchWidth * 2.54f / 28.8f, 0.0f));
    EXPECT_EQ (processor.getSlicePitch (2), 3);

    // A LOOP pill switches chop on for a slice whose chop was off.
    processor.setSliceListValue (SliceList::chopOff, 1, 100.0);
    // The chopOff list works the other way round: 100 means the slice's chop is off and 0 means it
    // is on. The drag on the LOOP pill therefore has to bring slice 1 from 100 to 0 besides
    // setting the loop value.
    const auto loop = view.toolArea (LoopView::toolLoop);
    drag (loop.getCentre(), loop.getCentre().translated (loop.getWidth() / 4.0f, 0.0f));
    EXPECT_EQ (processor.getSliceListValue (SliceList::chopOff, 1), 0.0);
    EXPECT_NEAR (processor.getSliceListValue (SliceList::loop, 1), 30.0, 1.0e-6);

    // A double-click puts a pill back: level 0, the stutter following its knob.
    doubleClick (from);
    // Slice 3 is checked, not the first of the selection, to show that the double-click resets the
    // level of the other selected slices as well.
    EXPECT_EQ (processor.getSliceLevel (3), 0.0f);
    doubleClick (loop.getCentre());
    EXPECT_EQ (processor.getSliceListValue (SliceList::loop, 1), 0.0);

    // With no selection the strip is gone and a drag there does nothing.
    view.setSelection ({});
    // The point in from was taken while the strip was shown. It is used again on purpose, to press
    // where the level pill used to be.
    processor.setSliceLevel (1, -3.0f);
    drag (from, from.translated (50.0f, 0.0f));
    EXPECT_EQ (processor.getSliceLevel (1), -3.0f);
}

TEST_F (LoopViewGestures, SliceClicksBuildTheSelection)
{
    installDrums();

    click (sliceCentre (2));
    EXPECT_EQ (view.getSelection(), (LoopView::SelectionSet { 2 }));
    click (sliceCentre (5), shift);
    EXPECT_EQ (view.getSelection(), (LoopView::SelectionSet { 2, 3, 4, 5 })) << "a run from the anchor";
    // A Shift click replaces the former run and leaves the anchor alone: the run still starts at
    // slice 2 and now goes down to 0, so 3, 4 and 5 drop out.
    click (sliceCentre (0), shift);
    EXPECT_EQ (view.getSelection(), (LoopView::SelectionSet { 0, 1, 2 }));
    click (sliceCentre (7), ctrl);
    EXPECT_EQ (view.getSelection(), (LoopView::SelectionSet { 0, 1, 2, 7 }));
    // Ctrl takes slice 1 out again, yet the anchor moves to it. The anchor is the slice last
    // clicked without Shift, whether or not it is still selected.
    click (sliceCentre (1), ctrl);
    EXPECT_EQ (view.getSelection(), (LoopView::SelectionSet { 0, 2, 7 }));
    EXPECT_EQ (view.getAnchor(), 1);

    click (sliceCentre (4));
    EXPECT_EQ (view.getSelection(), (LoopView::SelectionSet { 4 }));
    click (sliceCentre (4));
    EXPECT_TRUE (view.getSelection().empty()) << "a click on the only selected slice";

    // A double-click selects the slice and flips its reverse flag, keeping muted.
    processor.setSliceMark (6, 'm');
    // Marks are one letter a slice: '.' plain, 'r' reversed, 'm' muted, 'x' both. Flipping only
    // the reverse flag takes 'm' to 'x', and the second double-click takes it back to 'm'.
    doubleClick (sliceCentre (6));
    EXPECT_EQ (view.getSelection(), (LoopView::SelectionSet { 6 }));
    EXPECT_EQ (LoopView::markAt (processor.getSliceMarksText(), 6), 'x');
    doubleClick (sliceCentre (6));
    EXPECT_EQ (LoopView::markAt (processor.getSliceMarksText(), 6), 'm');

    // Not sliced: a click selects nothing.
    set ("slices", Slices::off);
    // Refreshed by hand so that the view has read the new slicing before the click; otherwise it
    // could still find eight slices under the mouse.
    view.refreshFromProcessor();
    click (sliceCentre (3));
    EXPECT_TRUE (view.getSelection().empty());
}

TEST_F (LoopViewGestures, ToolButtonsFollowTheLowestSelectedSlice)
{
    installDrums();
    processor.setSliceMark (2, 'r');
    processor.setSliceMark (4, 'm');
    view.setSelection ({ 2, 3, 4 });

    // The lowest selected slice decides for all, so slices do not toggle one by one. From "r.m",
    // slice 2 is reversed and the reverse flag is cleared everywhere: "..m". Then slice 2 is not
    // muted, so all become muted, and last it is not reversed, so all become 'x' with the mute
    // kept.
    click (view.toolArea (LoopView::toolRev).getCentre());
    EXPECT_EQ (processor.getSliceMarksText().substring (2, 5), "..m") << "slice 2 was reversed: all go forwards";
    click (view.toolArea (LoopView::toolMute).getCentre());
    EXPECT_EQ (processor.getSliceMarksText().substring (2, 5), "mmm");
    click (view.toolArea (LoopView::toolRev).getCentre());
    EXPECT_EQ (processor.getSliceMarksText().substring (2, 5), "xxx");

    // Only slice 3 starts with its chop off. A toggle for each slice would switch it back on;
    // since slice 2's chop is on, all three end at 100, which is off.
    processor.setSliceListValue (SliceList::chopOff, 3, 100.0);
    click (view.toolArea (LoopView::toolChop).getCentre());
    for (const auto s : { 2, 3, 4 })
        EXPECT_EQ (processor.getSliceListValue (SliceList::chopOff, s), 100.0) << "slice 2's chop was on";

    click (view.toolArea (LoopView::toolClose).getCentre());
    EXPECT_TRUE (view.getSelection().empty());
}

TEST_F (LoopViewGestures, PlayOrderCellsMoveAndSelect)
{
    installDrums (Slices::four);
    const auto cell = [this] (int i) { return view.orderCellArea (i, 4).getCentre(); };
    // The four cells share the width less 152 px: 740 / 4 = 185 px each. This must match the
    // strip's layout, as the drags below are counted in cells.
    const auto cellWidth = (W - 152.0f) / 4.0f;

    // Two cells to the right lifts slice 0 out of place 0 and puts it in at place 2. The slices
    // between move up one, so 0,1,2,3 becomes 1,2,0,3 and nothing is swapped.
    drag (cell (0), cell (0).translated (cellWidth * 2.0f, 0.0f));
    EXPECT_EQ (processor.getSliceOrderText(), "1,2,0,3");

    // From a cell's centre it is 92.5 px to its edge. This drag covers 74 px, so it counts as a
    // move but still ends on the cell it began on.
    drag (cell (3), cell (3).translated (cellWidth * 0.4f, 0.0f));
    EXPECT_EQ (processor.getSliceOrderText(), "1,2,0,3") << "ends on its own cell";

    click (cell (0));
    EXPECT_EQ (view.getSelection(), (LoopView::SelectionSet { 1 })) << "the slice in that place";
    // The run is counted in slice numbers, not in places. The anchor is slice 1 and place 2 holds
    // slice 0, so the run is 0 to 1; a run over places 0 to 2 would have brought in slice 2 as
    // well.
    click (cell (2), shift);
    EXPECT_EQ (view.getSelection(), (LoopView::SelectionSet { 0, 1 }));
    click (cell (0), ctrl);
    EXPECT_EQ (view.getSelection(), (LoopView::SelectionSet { 0 }));

    doubleClick (cell (1));
    EXPECT_EQ (processor.getScramble(), 0.0f);
    EXPECT_NE (processor.getSliceOrderText(), "1,2,0,3") << "back in order";
}

TEST_F (LoopViewGestures, ScrambleMovesFromItsTrackAndACaptionPressKeepsTheOrder)
{
    installDrums (Slices::four);
    processor.setSliceOrder ("3,2,1,0");
    const auto box = view.scrambleArea();

    click ({ box.getX() + 20.0f, box.getCentreY() });
    // The drag starts on the caption and ends near the box's right side. Where the press began
    // decides the gesture, so passing over the track on the way must not move the slider or lose
    // the order set by hand.
    drag ({ box.getX() + 20.0f, box.getCentreY() }, { box.getRight() - 10.0f, box.getCentreY() });
    EXPECT_EQ (processor.getSliceOrderText(), "3,2,1,0") << "the caption does nothing";
    EXPECT_EQ (processor.getScramble(), 0.0f);

    const auto track = view.scrambleTrack();
    click ({ track.getX() + 30.5f, track.getCentreY() });
    EXPECT_NEAR (processor.getScramble(), 0.5f, 1.0e-6f) << "a press jumps the slider";

    // Dragged 40 px past the track's right end, the value is held at 1.
    drag ({ track.getX() + 30.5f, track.getCentreY() }, { track.getRight() + 40.0f, track.getCentreY() });
    EXPECT_EQ (processor.getScramble(), 1.0f);

    click ({ W - 74.0f, track.getCentreY() });
    EXPECT_EQ (processor.getScramble(), 0.0f) << "the knob's left end counts as the track";
}

TEST_F (LoopViewGestures, TheOrbSetsTheScanPosition)
{
    installDrums();
    const auto beats = processor.getArrangedLoop()->analysis.beats;
    const auto orb = view.orbPoint (view.orbX().x);
    ASSERT_EQ (view.zoneAt (orb).zone, LoopView::zoneOrb);

    // The middle of the view is half of the loop's beats: 4 of 8 with the drum loop.
    drag (orb, { W / 2.0f, waveY });
    EXPECT_NEAR (processor.getScanPosition(), beats * 0.5, 1.0e-3);

    // The orb has moved, so its place is asked for again before each drag. Let go 50 px outside
    // the view, the position stops at 0.9999 of 8 beats, which is 7.9992, and does not reach the
    // loop's end.
    drag (view.orbPoint (view.orbX().x), { W + 50.0f, waveY });
    EXPECT_NEAR (processor.getScanPosition(), 0.9999 * beats, 1.0e-9) << "held short of the end";

    // Between the flags, in the beats of the loop arranged from them.
    processor.setFlags (0.5, 1.0);
    // Moving the flags has the loop arranged anew in a job. The wait and then the refresh are both
    // needed, in this order, or the drag would be measured against the old 8 beats.
    ASSERT_TRUE (processor.waitForJobs (dravo::test::hangGuardMs));
    view.refreshFromProcessor();
    const auto flagged = processor.getArrangedLoop()->analysis.beats;
    ASSERT_NEAR (flagged, beats / 2.0, 1.0e-6);
    // With the flags at 0.5 and 1 the loop in play runs from x 446 to 892. x 669 is halfway
    // between them, so the position is 2 of the 4 flagged beats, counted from the start flag.
    drag (view.orbPoint (view.orbX().x), { W * 0.75f, waveY });
    EXPECT_NEAR (processor.getScanPosition(), flagged * 0.5, 1.0e-3);

    doubleClick (view.orbPoint (view.orbX().x));
    EXPECT_EQ (processor.getScanPosition(), 0.0);
}

TEST_F (LoopViewGestures, ChipsPlayCropFitAndThePadlock)
{
    installDrums();
    const auto play = view.headerChipArea (0).getCentre();

    click (play);
    EXPECT_TRUE (processor.isPreviewPlaying());
    click (play);
    EXPECT_FALSE (processor.isPreviewPlaying());

    // CROP: the flagged part of the crop becomes the crop; the flags open.
    processor.setCrop (0.2, 0.6, false);
    // Flags are fractions of the crop, not of the loop. The crop from 0.2 to 0.6 is 0.4 long, so
    // the flags stand at 0.2 + 0.25 * 0.4 = 0.3 and 0.2 + 0.75 * 0.4 = 0.5, which become the new
    // crop.
    processor.setFlags (0.25, 0.75);
    view.setSelection ({ 1 });
    view.refreshFromProcessor();
    click (view.rightChipArea (2).getCentre());
    EXPECT_NEAR (processor.getCrop().first, 0.3, 1.0e-9);
    EXPECT_NEAR (processor.getCrop().second, 0.5, 1.0e-9);
    EXPECT_EQ (processor.getFlags(), std::make_pair (0.0, 1.0));
    EXPECT_TRUE (view.getSelection().empty());

    view.refreshFromProcessor();
    ASSERT_EQ (view.cropChipText(), "UNCROP");
    click (view.rightChipArea (2).getCentre());
    EXPECT_EQ (processor.getCrop(), std::make_pair (0.0, 1.0));

    // The padlock: one click, one toggle.
    click (view.padlockArea().getCentre());
    EXPECT_TRUE (processor.isLocked ("direction"));
    // The count shows that the click locked the direction and no other parameter along with it.
    EXPECT_EQ (processor.getPadlocks().getIds().size(), 1);
    click (view.padlockArea().getCentre());
    EXPECT_FALSE (processor.isLocked ("direction"));

    // FIT: a toggle while the host gives the tempo, else the menu.
    hostTempo (128.0);
    view.refreshFromProcessor();
    const auto wasFit = processor.getLiveParameters().isOn (ParamId::fit);
    click (view.headerChipArea (2).getCentre());
    EXPECT_NE (processor.getLiveParameters().isOn (ParamId::fit), wasFit);
    EXPECT_FALSE (view.getCardMenu().isVisible());

    // A block whose play head gives no tempo takes the host's tempo away again. The same chip then
    // opens the menu and must leave the setting as the earlier click left it, which is the
    // opposite of wasFit.
    hostTempo (0.0);
    view.refreshFromProcessor();
    click (view.headerChipArea (2).getCentre());
    EXPECT_EQ (processor.getLiveParameters().isOn (ParamId::fit), ! wasFit);
    EXPECT_TRUE (view.getCardMenu().isVisible());
    EXPECT_EQ (view.getCardMenu().getItems().front().text, "Fit the loop to the song's tempo");
}

TEST_F (LoopViewGestures, KeyOpensTheKeyCardAndARightClickTheSliceMenu)
{
    installDrums();
    click (view.headerChipArea (3).getCentre());
    EXPECT_TRUE (view.getKeyCard().isVisible());
    view.getKeyCard().dismiss();

    // Right-clicks: in the header nothing; in the wave the slice's menu.
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    click ({ 300.0f, 20.0f }, right);
    EXPECT_FALSE (view.getCardMenu().isVisible());
    click (sliceCentre (3), right);
    ASSERT_TRUE (view.getCardMenu().isVisible());
    // Slices are numbered from 0 in the code and from 1 in the menu, so index 3 reads "Slice 4".
    // D# is three semitones above C.
    EXPECT_EQ (view.getCardMenu().getItems().front().text, "Slice 4, key D#") << "Slices mode names its key";
    EXPECT_EQ (view.getPress().zone, LoopView::zoneNone) << "a right-click starts no gesture";
}

TEST_F (LoopViewGestures, WithoutALoopTheOrbAndTheWaveDoNothingButBrowse)
{
    std::vector<juce::File> asked;
    // The chooser is replaced by one that notes the folder and never answers, so no desktop dialog
    // opens and nothing is loaded.
    view.chooseLoopFile = [&] (const juce::File& folder, std::function<void (const juce::File&)>) { asked.push_back (folder); };

    click ({ 400.0f, waveY });
    // The folder is asked about on another thread, so the poll has to refresh the view itself:
    // that is how the answer gets in and the chooser gets called.
    ASSERT_TRUE (test::waitUntil ([&] { view.refreshFromProcessor(); return ! asked.empty(); }));
    EXPECT_EQ (asked.size(), 1u) << "the empty view is a browse target, its folder asked about off the message thread";

    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    click ({ 400.0f, waveY }, right);
    EXPECT_FALSE (view.getCardMenu().isVisible());
    drag ({ 10.0f, 66.0f }, { 400.0f, 66.0f });
    EXPECT_EQ (processor.getScanPosition(), 0.0);
}

//==============================================================================
// File drops, called as the desktop's drag and drop calls them.
using LoopViewDrops = test::LoopViewFixture;

TEST_F (LoopViewDrops, TheFirstPathNamedLikeALoopIsLoadedAndOtherFilesAreNot)
{
    test::TempFolder temp;
    juce::WavAudioFormat wav;
    const auto text = temp.file ("a.txt");
    // The extension is in capitals on purpose: a name counts as a loop's whatever the case of its
    // letters.
    const auto loopFile = temp.file ("b.WAV");
    const auto folder = temp.file ("x.wav");
    ASSERT_TRUE (text.replaceWithText ("not audio"));
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (test::writeAudioFile (wav, loopFile, test::makeSine (2, 48000, 48000.0, 220.0, 0.5f), 48000.0, 24));

    // Interest is decided by the names in the list, and one that looks like a loop is enough, even
    // with a text file in front of it.
    EXPECT_FALSE (view.isInterestedInFileDrag ({ text.getFullPathName() }));
    EXPECT_TRUE (view.isInterestedInFileDrag ({ text.getFullPathName(), loopFile.getFullPathName() }));

    view.fileDragEnter ({ loopFile.getFullPathName() }, 10, 10);
    EXPECT_TRUE (test::nearColour (snapshot().getPixelAt (446, 34), theme::accent, 8)) << "the outline while over";
    view.fileDragExit ({ loopFile.getFullPathName() });
    EXPECT_FALSE (test::nearColour (snapshot().getPixelAt (446, 34), theme::accent, 8));

    view.filesDropped ({ text.getFullPathName() }, 0, 0);
    EXPECT_EQ (processor.getPendingLoads(), 0) << "nothing to load";

    // The text file is passed over and b.WAV is taken as the first name that fits. The folder
    // x.wav fits by name too, but it comes later and is not loaded.
    view.filesDropped ({ text.getFullPathName(), loopFile.getFullPathName(), folder.getFullPathName() }, 0, 0);
    ASSERT_TRUE (processor.waitForJobs (dravo::test::hangGuardMs));
    ASSERT_NE (processor.getLoop(), nullptr);
    EXPECT_EQ (processor.getLoop()->path, loopFile.getFullPathName());
}

// The empty view showed nothing for a folder named like a loop: the drop never reached the
// loader, which has the words for it.
TEST_F (LoopViewDrops, AFolderNamedLikeALoopIsNotFound)
{
    test::TempFolder temp;
    const auto folder = temp.file ("x.wav");
    ASSERT_TRUE (folder.createDirectory());

    // Taken before the drop, so that the two pictures differ by what the drop made the view show.
    // Counting changed pixels keeps the test free of the font and the exact place of the text.
    const auto before = snapshot();
    view.filesDropped ({ folder.getFullPathName() }, 0, 0);
    ASSERT_TRUE (processor.waitForJobs (dravo::test::hangGuardMs));
    EXPECT_EQ (processor.getLoop(), nullptr);
    EXPECT_EQ (processor.getStatusText(), "Can't find x.wav");

    // The empty view's second line: the text in place of the browsing hint.
    view.refreshFromProcessor();
    const auto after = snapshot();
    int changed = 0;
    for (int y = 0; y < after.getHeight(); ++y)
        for (int x = 0; x < after.getWidth(); ++x)
            changed += after.getPixelAt (x, y) != before.getPixelAt (x, y) ? 1 : 0;

    EXPECT_GT (changed, 0) << "the empty view shows it";
}

TEST_F (LoopViewDrops, ABadDropKeepsTheLoopThatPlays)
{
    // The pointer is kept so that the check at the end can tell the very same loop from one loaded
    // again with equal content.
    auto loop = installDrums();
    test::TempFolder temp;
    const auto broken = temp.file ("broken.wav");
    // The text begins like a WAV file but no valid header follows, so the name passes and the
    // loader has to refuse the content.
    ASSERT_TRUE (broken.replaceWithText ("RIFF, but not really"));
    juce::StringArray many;

    for (int i = 0; i < 100; ++i)
        many.add (temp.file ("gone" + juce::String (i) + ".wav").getFullPathName());

    view.filesDropped ({ broken.getFullPathName() }, 0, 0);
    view.filesDropped (many, 0, 0);
    view.filesDropped ({ "C:\\Loops\\windows.wav", "relative.wav" }, 0, 0);
    // The three drops are made without waiting in between; the checks come once all their jobs are
    // done. Which drop wrote the last status is left open, so only its being there is checked.
    ASSERT_TRUE (processor.waitForJobs (dravo::test::hangGuardMs));

    EXPECT_EQ (processor.getLoop(), loop) << "the old loop plays on";
    EXPECT_TRUE (processor.getStatusText().isNotEmpty()) << "the loader says why";
}
} // namespace dravo
