/*
 * Renders the loop view to an image and checks it in two ways: single pixels against expected
 * colours, and whole pictures against named reference snapshots. Tests change parameters, the
 * processor or the view first, then call snapshot(), so a picture holds only the state of that
 * moment and has to be taken again after a change. Many probes use fixed pixel coordinates, so a
 * change to the view's size or layout means working them out again.
 */
#include "ui/loopview/LoopViewFixture.h"

#include "support/MouseEvents.h"
#include "support/PixelProbe.h"
#include "support/Snapshot.h"
#include "ui/frame/Theme.h"
#include "ui/panels/BandLayers.h"
#include "support/WaitUntil.h"

namespace dravo
{
namespace
{
using LoopViewPaintTest = test::LoopViewFixture;

// Spelled out here rather than taken from the theme, so a change to either painted colour has to
// be repeated here.
const juce::Colour frozenRing { 0xff9fe3ff };
const juce::Colour playingDot { 0xff7bffb0 };

/** The pixel at the top of the orb's ring, the orb at x. */
juce::Colour ringPixel (const juce::Image& image, int x)
{
    return image.getPixelAt (x, 54);
}
} // namespace

//==============================================================================
TEST_F (LoopViewPaintTest, TheOrbsRingShowsFreezeStopAndHover)
{
    installDrums();   // the orb rests at the left edge, x 10
    // The baseline: without it, a ring that is painted in the frozen colour all the time would
    // pass the two checks below.
    EXPECT_FALSE (test::nearColour (ringPixel (snapshot(), 10), frozenRing, 8));

    set ("stretch", 0.97f);
    EXPECT_TRUE (test::nearColour (ringPixel (snapshot(), 10), frozenRing, 8)) << "freeze";

    // Stretch comes down from 0.97 first, so that only Stop can account for the frozen colour.
    set ("stretch", 0.33f);
    set ("direction", Direction::stop);
    EXPECT_TRUE (test::nearColour (ringPixel (snapshot(), 10), frozenRing, 8)) << "Stop";

    set ("direction", Direction::forward);
    view.mouseMove (test::makeMouseEvent (view, { 12.0f, 68.0f }));
    // Asserted before the colour, so a missed hit test ends the test here instead of showing up as
    // a wrong ring colour.
    ASSERT_EQ (view.getHover().zone, LoopView::zoneOrb);
    EXPECT_TRUE (test::nearColour (ringPixel (snapshot(), 10), theme::accent, 8)) << "hovered";
}

TEST_F (LoopViewPaintTest, MutedColumnsAreFaint)
{
    installDrums();
    processor.setSliceMark (6, 'm');   // 669 .. 780 px
    const auto image = snapshot();

    // Columns are 2 px every 3 px from x 0; x 692 is the gap after the column at 690.
    const auto gap = image.getPixelAt (692, 151);
    // The gap pixel stands in for the background under the column: laying the slice colour over it
    // at 0.18 gives the expected blend. 690 is a multiple of 3, so it is the first pixel of a
    // column, and 692 is the bare third one.
    EXPECT_TRUE (test::nearColour (image.getPixelAt (690, 151), gap.overlaidWith (view.sliceColour (6).withAlpha (0.18f)), 3));

    // Unmuted, the same column is drawn at 0.85 with a white core.
    processor.setSliceMark (6, '.');
    const auto unmuted = snapshot().getPixelAt (690, 151);
    EXPECT_FALSE (test::nearColour (unmuted, image.getPixelAt (690, 151), 30));
}

TEST_F (LoopViewPaintTest, TheTrailFollowsOnlyAPlayingOrb)
{
    installDrums();
    processor.setScanPosition (4.0);   // the orb at x 446, not playing
    auto image = snapshot();
    // Both probes lie clear of the orb, 20 px behind and 40 px ahead of x 446, and must match
    // exactly.
    EXPECT_EQ (image.getPixelAt (426, 58), image.getPixelAt (486, 58)) << "no trail while stopped";

    processor.setPreviewPlaying (true);
    juce::AudioBuffer<float> buffer (2, test::ProcessorWithLoop::blockSize);
    juce::MidiBuffer midi;

    // Playback advances only through processBlock, so blocks are run to carry the orb away from
    // the left edge.
    for (int block = 0; block < 60; ++block)
        processor.processBlock (buffer, midi);

    ASSERT_TRUE (view.orbX().playing);
    const auto ox = juce::roundToInt (view.orbX().x);
    // Keeps the trail probe at ox - 20 more than 20 px inside the image.
    ASSERT_GT (ox, 40);
    image = snapshot();
    const auto trail = image.getPixelAt (ox - 20, 58), ahead = image.getPixelAt (ox + 40, 58);
    EXPECT_LT (trail.getGreen(), ahead.getGreen() - 2) << "tinted by the accent behind the orb";
}

TEST_F (LoopViewPaintTest, CropChipPlayingChipAndDropOutline)
{
    installDrums();
    // A negative chip picks the right-hand chip 2, any other value a header chip. Each call takes
    // a new snapshot, so it sees the state set just before it.
    const auto chipFill = [this] (int chip, float dx)
    {
        const auto area = chip < 0 ? view.rightChipArea (2) : view.headerChipArea (chip);
        return snapshot().getPixelAt (juce::roundToInt (area.getX() + dx), juce::roundToInt (area.getCentreY()));
    };

    processor.setFlags (0.25, 1.0);
    EXPECT_TRUE (test::nearColour (chipFill (-1, 6.0f), theme::accent, 6)) << "CROP";
    processor.cropToFlags();
    processor.setFlags (0.0, 1.0);
    EXPECT_TRUE (test::nearColour (chipFill (-1, 6.0f), theme::ink, 6)) << "UNCROP";

    EXPECT_TRUE (test::nearColour (chipFill (0, 17.0f), theme::faint, 6));
    processor.setPreviewPlaying (true);
    EXPECT_TRUE (test::nearColour (chipFill (0, 17.0f), playingDot, 6)) << "the PLAYING light";
    EXPECT_TRUE (test::nearColour (chipFill (0, 88.0f), theme::ink, 6)) << "the chip filled";

    const auto outline = [this] { return snapshot().getPixelAt (446, 34); };
    EXPECT_FALSE (test::nearColour (outline(), theme::accent, 12));
    // Only the drag enter and exit calls change between these three probes, so the outline has to
    // come and go with them.
    view.fileDragEnter ({ "/a/loop.wav" }, 10, 10);
    EXPECT_TRUE (test::nearColour (outline(), theme::accent, 12));
    view.fileDragExit ({ "/a/loop.wav" });
    EXPECT_FALSE (test::nearColour (outline(), theme::accent, 12));
}

//==============================================================================
TEST_F (LoopViewPaintTest, SnapshotEmpty)
{
    EXPECT_TRUE (test::matchesSnapshot (snapshot(), "ui/loopview/LoopViewEmpty"));
}

TEST_F (LoopViewPaintTest, SnapshotSlicedWithSelection)
{
    set ("midiMode", MidiMode::slices);
    installDrums (Slices::eight);
    processor.setSlicePitch (2, 2);
    processor.setSliceLevel (2, -3.0f);
    processor.setSliceMark (3, 'r');
    processor.setFlags (0.0, 0.875);
    view.setSelection ({ 2, 3 });
    view.refreshFromProcessor();
    EXPECT_TRUE (test::matchesSnapshot (snapshot(), "ui/loopview/LoopViewSliced"));
}

TEST_F (LoopViewPaintTest, SnapshotStutteredReversedAndBanded)
{
    installDrums (Slices::eight);
    set ("direction", Direction::reverse);
    processor.setSliceMark (1, 'r');
    processor.setSliceMark (6, 'm');

    // Both slices get the same chopOff value, then one differing setting each: loop for slice 2,
    // pos for slice 4.
    for (const auto slice : { 2, 4 })
        processor.setSliceListValue (SliceList::chopOff, slice, 0.0);

    processor.setSliceListValue (SliceList::loop, 2, 50.0);
    processor.setSliceListValue (SliceList::pos, 4, 40.0);
    view.refreshFromProcessor();
    EXPECT_TRUE (test::matchesSnapshot (snapshot(), "ui/loopview/LoopViewStuttered"));

    set ("bandsOn", 1.0f);
    set ("bandsCount", BandsCount::six);
    set ("band2Shift", 2.0f);
    processor.requestArrangement();
    // The arrangement is built by jobs, so the view is refreshed only once they are done; a
    // timeout ends the test before any picture is compared.
    ASSERT_TRUE (processor.waitForJobs (dravo::test::hangGuardMs));
    view.refreshFromProcessor();
    const auto banded = snapshot();
    EXPECT_TRUE (test::matchesSnapshot (banded, "ui/loopview/LoopViewBanded"));

    // A highlighted layer keeps its colour; the others fade.
    view.highlightedLayer = 1;
    const auto highlighted = snapshot();
    const auto wave = view.waveArea().toNearestInt();
    const auto ofLayer = [&] (const juce::Image& image, int layer)
    {
        return test::countPixelsNear (image, wave, layerColour (layer).withAlpha (1.0f), 40);
    };
    // The floor gives the ratios below something to measure. With 400 pixels of layer 0 in the
    // banded picture, fewer than 100 may remain once layer 1 is highlighted, while layer 1 must
    // keep more than half of its own.
    EXPECT_GT (ofLayer (banded, 0), 100);
    EXPECT_LT (ofLayer (highlighted, 0), ofLayer (banded, 0) / 4);
    EXPECT_GT (ofLayer (highlighted, 1), ofLayer (banded, 1) / 2);
}
} // namespace dravo
