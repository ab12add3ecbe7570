/*
 * Exercises the FX FIELD card: where it opens, its knobs and items, dragging in its big field, and
 * how the panel's view makes it repaint. The card's mouse methods are called directly with events
 * made by the tests, so no display is needed. Their effects are read from the processor, as
 * parameters or as the two lists of slice points. The lists change at once, but the arranged loop
 * follows in a job, so its points are read only after waitForJobs.
 */
#include "ui/panels/FieldPopover.h"

#include "support/GestureRecorder.h"
#include "support/MouseEvents.h"
#include "support/RepaintLog.h"
#include "support/Snapshot.h"
#include "ui/panels/FieldFixture.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace dravo;
using Item = FieldPopover::Item;

/** The card opened over the panel, as a click on the panel's open button opens it. */
struct FieldCardTest : test::FieldFixture
{
    void openCard() { card().open (sheet, sheet.panel.toFloat()); }

    // Presses and releases at the centre of an item's area. Asking itemAt first keeps a wrong area
    // from clicking something else. An ASSERT in a helper ends only the helper, so the calling
    // test goes on after a failure here.
    void click (int item)
    {
        const auto centre = card().itemArea (item).getCentre();
        ASSERT_EQ (card().itemAt (centre), item) << "item " << item << " is not there";
        card().mouseDown (test::makeMouseEvent (card(), centre));
        card().mouseUp (test::makeMouseEvent (card(), centre));
    }

    /** Two slices: a loop cut by hand in the middle. */
    void sliceInTwo()
    {
        // One cut makes two slices, the fewest that spreading works on. The count is read after
        // the jobs are done.
        set ("slices", 6.0f);   // by hand
        fixture.installDrumLoop();
        processor.setHandCuts ({ 0.5 });
        ASSERT_TRUE (processor.waitForJobs (dravo::test::hangGuardMs));
        ASSERT_EQ (FieldView::sliceCount (processor), 2);
    }

    // The points of the first two slices as x,y;x,y in percent of the field, so that both compare
    // in one go.
    juce::String pointLists() const
    {
        return juce::String (processor.getSliceListValue (SliceList::fieldX, 0)) + ","
             + juce::String (processor.getSliceListValue (SliceList::fieldY, 0)) + ";"
             + juce::String (processor.getSliceListValue (SliceList::fieldX, 1)) + ","
             + juce::String (processor.getSliceListValue (SliceList::fieldY, 1));
    }
};
} // namespace

//==============================================================================
TEST_F (FieldCardTest, RightAlignedSixAboveThePanelWithThreeNewKnobsEachOpening)
{
    openCard();
    ASSERT_TRUE (card().isVisible());
    const auto panel = sheet.panel.toFloat();
    // The panel is at (560, 350) and 164 wide, so the card's right edge is at 724, its left at 184
    // and its top at 350 - 328 - 6 = 16.
    EXPECT_EQ (card().getCard(), juce::Rectangle<float> (panel.getRight() - 540.0f, panel.getY() - 334.0f, 540.0f, 328.0f));
    EXPECT_EQ (card().fieldArea(), juce::Rectangle<float> (card().getCard().getX() + 14.0f, card().getCard().getY() + 42.0f,
                                                           282.0f, 272.0f));

    const auto& knobs = card().getKnobs();
    ASSERT_EQ (knobs.size(), 3u);
    const char* captions[] { "DEPTH", "SIZE", "TURN" };
    const char* tips[] { "DEPTH: how far the point moves the lenses.", "SIZE: how big a shape the point travels.",
                         "TURN: turns the shape round." };
    const auto c = card().getCard();

    for (int i = 0; i < 3; ++i)
    {
        auto& knob = *knobs[(size_t) i];
        EXPECT_EQ (knob.getLabel(), captions[i]);
        EXPECT_EQ (knob.slider.getTooltip(), tips[i]);
        EXPECT_EQ (knob.size, 36);
        // The knobs' centres lie 345, 419 and 493 px from the card's left edge; taking off 27,
        // half the width of 54, gives their left sides.
        EXPECT_EQ (knob.getBounds(), juce::Rectangle<int> (juce::roundToInt (c.getX() + 345.0f + 74.0f * (float) i - 27.0f),
                                                           juce::roundToInt (c.getY() + 218.0f), 54, 66))
            << captions[i];
        EXPECT_EQ (knob.getParentComponent(), &card());
        EXPECT_TRUE (knob.isVisible());
    }

    // A SafePointer turns null when its component is deleted, which tells a hidden knob from one
    // that is gone. The knobs outlive a dismiss but not the next open, so a plain pointer to one
    // must not be kept across it.
    juce::Component::SafePointer<Knob> first (knobs[0].get());
    card().dismiss();
    EXPECT_NE (first, nullptr) << "closing only hides the card";
    openCard();
    ASSERT_EQ (card().getKnobs().size(), 3u);
    EXPECT_EQ (first, nullptr) << "made anew";
    // Three children in all: the old knobs are gone, and the pills, tiles and buttons are not
    // components.
    EXPECT_EQ (card().getNumChildComponents(), 3);

    // The knobs follow their parameters.
    set ("fieldTurn", 0.75f);
    EXPECT_NEAR (card().getKnobs()[2]->slider.getValue(), 0.75, 1.0e-6);
}

TEST_F (FieldCardTest, ItemsWhereTheyLie)
{
    openCard();
    const auto c = card().getCard();
    const auto cx = c.getX(), cy = c.getY();

    EXPECT_EQ (card().itemArea (Item::closeItem), juce::Rectangle<float> (cx + 508.0f, cy + 14.0f, 18.0f, 20.0f));
    // Pills lie four to a row, 49.75 wide and 5 apart, so number 5 is the second of the second
    // row. Tiles lie three to a row, 68 wide and 5 apart, so number 7 is the middle one of the
    // third.
    EXPECT_EQ (card().itemArea (Item::rateItem + 5), juce::Rectangle<float> (cx + 312.0f + 54.75f, cy + 82.0f, 49.75f, 20.0f));
    EXPECT_EQ (card().itemArea (Item::shapeItem + 7), juce::Rectangle<float> (cx + 385.0f, cy + 186.0f, 68.0f, 26.0f));
    EXPECT_EQ (card().itemArea (Item::spreadItem), juce::Rectangle<float> (cx + 312.0f, cy + 290.0f, 104.0f, 24.0f));
    EXPECT_EQ (card().itemArea (Item::collectItem), juce::Rectangle<float> (cx + 422.0f, cy + 290.0f, 104.0f, 24.0f));
    EXPECT_TRUE (card().itemArea (18).isEmpty());
    EXPECT_TRUE (card().itemArea (39).isEmpty());

    // The first pill ends at 49.75 and the next starts at 54.75, so 49.8 is just past the edge.
    EXPECT_EQ (card().itemAt ({ cx + 312.0f + 49.8f, cy + 60.0f }), -1) << "between two pills";
    EXPECT_EQ (card().itemAt (card().fieldArea().getCentre()), -1);
}

TEST_F (FieldCardTest, PillsAndTilesSetLapTimeAndShape)
{
    openCard();
    test::GestureRecorder gestures (processor);

    // Counting down makes each click after the first a change of value, so one without effect is
    // noticed.
    for (int k = 7; k >= 0; --k)
    {
        click (Item::rateItem + k);
        EXPECT_EQ (value ("fieldRate"), (float) k);
    }

    for (int k = 8; k >= 0; --k)
    {
        click (Item::shapeItem + k);
        EXPECT_EQ (value ("fieldShape"), (float) k);
    }

    EXPECT_EQ (gestures.problems(), "");
    EXPECT_TRUE (card().isVisible());

    click (Item::closeItem);
    EXPECT_FALSE (card().isVisible());
}

TEST_F (FieldCardTest, SpreadNeedsTwoSlicesAndGivesEachItsOwnSector)
{
    openCard();
    click (Item::spreadItem);   // no loop
    EXPECT_EQ (pointLists(), "0,0;0,0");

    set ("slices", 0.0f);
    fixture.installDrumLoop();
    click (Item::spreadItem);   // unsliced
    EXPECT_EQ (pointLists(), "0,0;0,0");

    sliceInTwo();

    for (int seed = 1; seed <= 20; ++seed)
    {
        // The card takes its random source from makeSpreadRandom, so a fixed seed makes a failure
        // repeatable.
        card().makeSpreadRandom = [seed] { return juce::Random (seed); };
        click (Item::spreadItem);

        for (int i = 0; i < 2; ++i)
        {
            const auto x = processor.getSliceListValue (SliceList::fieldX, i);
            const auto y = processor.getSliceListValue (SliceList::fieldY, i);
            EXPECT_GE (x, 6.0) << seed;
            EXPECT_LE (x, 94.0) << seed;
            EXPECT_GE (y, 6.0) << seed;
            EXPECT_LE (y, 94.0) << seed;

            // atan2 gives -pi to pi, so negative angles move up by a full turn: -0.5 pi becomes
            // 1.5 pi, which lies in slice 1's sector.
            auto angle = std::atan2 (y - 50.0, x - 50.0);
            angle += angle < 0.0 ? juce::MathConstants<double>::twoPi : 0.0;
            // With two slices a sector is half a turn, and the point keeps to its first 60 %: 0 to
            // 0.6 pi for slice 0, pi to 1.6 pi for slice 1.
            const auto from = i * juce::MathConstants<double>::pi;
            EXPECT_GE (angle, from - 0.02) << "slice " << i << " seed " << seed;
            EXPECT_LE (angle, from + 0.6 * juce::MathConstants<double>::pi + 0.02) << "slice " << i << " seed " << seed;

            // Dividing by 100 turns percent into parts of the field. A radius of 0.38 reaches 88
            // at most from the middle at 50, inside the limit of 94.
            const auto radius = std::hypot (x - 50.0, y - 50.0) / 100.0;
            EXPECT_GE (radius, 0.18 - 0.001) << seed;
            EXPECT_LE (radius, 0.38 + 0.001) << seed;
        }
    }

    // A juce::Random made without a seed picks a random one, so two clicks give different points
    // where a fixed seed would repeat them.
    card().makeSpreadRandom = [] { return juce::Random(); };
    click (Item::spreadItem);
    const auto first = pointLists();
    click (Item::spreadItem);
    EXPECT_NE (pointLists(), first) << "seeded anew each time";
}

TEST_F (FieldCardTest, CollectEmptiesTheListsAndTheArrangementFollows)
{
    sliceInto (4);
    setPointLists ("20,30,40,50", "60,70,80,90");
    ASSERT_TRUE (processor.waitForJobs (dravo::test::hangGuardMs));
    // The size is checked before an element is read, and the first point must differ from a
    // default one, or finding defaults after the collect would prove nothing.
    ASSERT_EQ (processor.getArrangedLoop()->fieldPoints.size(), 4u);
    ASSERT_NE (processor.getArrangedLoop()->fieldPoints[0], FieldPoint {});

    openCard();
    click (Item::collectItem);
    EXPECT_EQ (processor.getSliceListValue (SliceList::fieldX, 0), 0.0);
    EXPECT_EQ (processor.getSliceListValue (SliceList::fieldY, 3), 0.0);
    ASSERT_TRUE (processor.waitForJobs (dravo::test::hangGuardMs));

    for (const auto& p : processor.getArrangedLoop()->fieldPoints)
        EXPECT_EQ (p, FieldPoint {});

    click (Item::collectItem);   // nothing to collect: still fine
    EXPECT_EQ (processor.getSliceListValue (SliceList::fieldX, 0), 0.0);
}

TEST_F (FieldCardTest, ADragInTheBigFieldIsNeverAClick)
{
    sliceInto (4);
    setPointLists ("25", "25");
    openCard();
    const auto field = card().fieldArea();
    const auto slicePoint = at (field, 0.25f, 0.25f);

    // A press 12 px from a slice point grabs it in the big field (13 px).
    card().mouseDown (test::makeMouseEvent (card(), slicePoint.translated (12.0f, 0.0f)));
    // The drag target of a slice point is the slice's index.
    EXPECT_EQ (card().getDragTarget(), 0);
    const auto before = value ("fieldRate");
    const auto pill = card().itemArea (Item::rateItem + 6).getCentre();
    // The pill's centre is 446.375 px from the card's left edge, past the field's right edge at
    // 296, so x is held at 0.97. Its y of 92 gives (92 - 42) / 272 = 0.184.
    card().mouseDrag (test::makeMouseEvent (card(), pill));
    card().mouseUp (test::makeMouseEvent (card(), pill, {}, 1, pill));
    EXPECT_EQ (value ("fieldRate"), before) << "the release on a pill is no click";
    const auto moved = processor.getSliceFieldPoint (0);
    EXPECT_FLOAT_EQ (moved.x, 0.97f) << "kept inside";
    EXPECT_NEAR (moved.y, (pill.y - field.getY()) / field.getHeight(), 0.006f);
    EXPECT_EQ (card().getDragTarget(), FieldView::noTarget);

    // A press on no point takes the field point there.
    card().mouseDown (test::makeMouseEvent (card(), at (field, 0.7f, 0.8f)));
    EXPECT_EQ (card().getDragTarget(), FieldView::fieldPointTarget);
    EXPECT_NEAR (value ("fieldX"), 0.7f, 1.0e-5f);
    EXPECT_NEAR (value ("fieldY"), 0.8f, 1.0e-5f);
    card().mouseUp (test::makeMouseEvent (card(), at (field, 0.7f, 0.8f)));

    // The recorder starts after the drags, so it counts the double-click alone.
    test::GestureRecorder gestures (processor);
    card().mouseDoubleClick (test::makeMouseEvent (card(), at (field, 0.1f, 0.1f), {}, 2));
    EXPECT_EQ (value ("fieldX"), 0.5f);
    EXPECT_EQ (value ("fieldY"), 0.5f);
    EXPECT_EQ (gestures.gesturesWithChanges ("fieldX"), 1);
    EXPECT_EQ (gestures.gesturesWithChanges ("fieldY"), 1);

    // A press outside the card dismisses it.
    card().mouseDown (test::makeMouseEvent (card(), { 2.0f, 2.0f }));
    EXPECT_FALSE (card().isVisible());
}

TEST_F (FieldCardTest, TheViewRepaintsTheOpenCardOnAChangeAndOnlyItsFieldWhileThePointMoves)
{
    sliceInto (4);
    set ("fieldRate", 1.0f);   // a lap every quarter bar: the point moves every block
    openCard();
    // The view takes the present state before the log is attached, so what is logged next comes
    // from fieldShape.
    view.syncFromProcessor();
    auto& log = test::RepaintLog::attachTo (card());

    set ("fieldShape", 4.0f);   // as host automation would
    EXPECT_TRUE (view.syncFromProcessor());
    ASSERT_EQ (log.areas.size(), 1u);
    // The repaint takes in 42 px round the card, cut to the popover's bounds: from the card's top
    // at 16 it would reach up to -26.
    EXPECT_EQ (log.areas[0], card().getCard().expanded (42.0f).getSmallestIntegerContainer().getIntersection (card().getLocalBounds()))
        << "the whole card";

    play();
    log.clear();
    // Starting to play is a change of its own, so this sync takes it and its repaints are cleared.
    // The next block then moves the point, which leaves the last sync only that to show.
    EXPECT_TRUE (view.syncFromProcessor());
    renderBlock();
    log.clear();
    EXPECT_TRUE (view.syncFromProcessor()) << "the live point moved";
    ASSERT_EQ (log.areas.size(), 1u);
    EXPECT_EQ (log.areas[0], card().fieldArea().expanded (26.0f).getSmallestIntegerContainer().getIntersection (card().getLocalBounds()))
        << "the field alone";

    log.detach();
}

TEST_F (FieldCardTest, Snapshot)
{
    sliceInto (16);
    set ("bloomAmt", 0.5f);
    set ("heatAmt", 0.7f);
    set ("liftAmt", 0.3f);
    set ("flickerAmt", 0.6f);
    set ("hazeAmt", 0.5f);
    set ("fieldX", 0.62f);
    set ("fieldY", 0.4f);
    set ("fieldRate", 4.0f);
    set ("fieldShape", 6.0f);
    set ("fieldSize", 0.7f);
    setPointLists ("30,70,50,45", "30,30,75,52");
    openCard();
    // The whole sheet is compared because the card lies above the panel, mostly beyond the 10 px
    // margin of panelSnapshot.
    EXPECT_TRUE (test::matchesSnapshot (snapshotOfSheet(), "ui/panels/FieldCard"));
}
