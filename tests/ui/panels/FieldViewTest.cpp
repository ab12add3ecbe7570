/*
 * Checks the field panel from the state it reads to the parameters it writes. The first tests call
 * the functions that turn processor state into lit lenses, slice points, a playing slice and a
 * current point, with NaN, infinite and missing values among the input. Later ones send mouse
 * events straight to the view and read the parameters, slice points and card that follow. The rest
 * covers the sync that reports a changed display, painting with bad values, and two snapshots.
 * GoogleTest builds a new fixture for each test, so state carries over only within one.
 */
#include "ui/panels/FieldView.h"

#include "ui/panels/LensGlyph.h"

#include "support/GestureRecorder.h"
#include "support/MouseEvents.h"
#include "support/Snapshot.h"
#include "ui/panels/FieldFixture.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using namespace dravo;
using FieldViewTest = test::FieldFixture;

// Ordered comparisons with NaN are false, so a check such as x < 0 lets it through; the tests feed
// it in to show that it is caught in its own right.
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

juce::StringArray names (const std::vector<LitLens>& lenses)
{
    juce::StringArray result;

    for (const auto& lens : lenses)
        result.add (lens.name);

    return result;
}

/** Slices with points at field positions; x below 0 for a slice without one. */
FieldView::Slices slicesAt (std::vector<juce::Point<float>> points)
{
    FieldView::Slices slices;
    // Read before the move on the next line, which leaves points empty.
    slices.count = (int) points.size();
    slices.points = std::move (points);
    return slices;
}
} // namespace

//==============================================================================
TEST_F (FieldViewTest, LitLensesBloomFirstThenTheLensOrderAtMostSeven)
{
    EXPECT_TRUE (litLenses (processor).empty());

    set ("hazeAmt", 0.4f);
    set ("liftAmt", 0.2f);
    EXPECT_EQ (names (litLenses (processor)), juce::StringArray ({ "LIFT", "HAZE" }));

    processor.moveLens (5, 0);   // HAZE first in the light path
    set ("bloomAmt", 0.1f);
    const auto lit = litLenses (processor);
    // BLOOM was lit last and HAZE was moved to the front, yet BLOOM leads: it takes no part in the
    // lens order.
    EXPECT_EQ (names (lit), juce::StringArray ({ "BLOOM", "HAZE", "LIFT" }));
    EXPECT_EQ (lit[0].glyphType, (int) bloomGlyph);
    EXPECT_EQ (lit[0].colour, theme::accent);
    EXPECT_EQ (lit[1].glyphType, (int) hazeGlyph);
    EXPECT_EQ (lit[1].colour, lensColour (5));

    for (auto id : { "heatAmt", "irisAmt", "flickerAmt", "trailsAmt" })
        set (id, 1.0f);

    // Moving lens 5 to place 0 pushed the other five back by one, so after BLOOM come HAZE and
    // then HEAT to TRAILS in their earlier order.
    EXPECT_EQ (names (litLenses (processor)),
               juce::StringArray ({ "BLOOM", "HAZE", "HEAT", "LIFT", "IRIS", "FLICKER", "TRAILS" }));

    // A hostile amount is not lit.
    storeRaw ("heatAmt", notANumber);
    EXPECT_FALSE (names (litLenses (processor)).contains ("HEAT"));
}

TEST_F (FieldViewTest, SlicePointAtNearerWinsTiesToTheLowerAndTheRadiusIsStrict)
{
    // A square of 100 px makes 0.01 of the field 1 px: the point (0.5, 0.5) lies at 10 + 50 = 60
    // and 28 + 50 = 78.
    const juce::Rectangle<float> area (10.0f, 28.0f, 100.0f, 100.0f);

    struct Case
    {
        std::vector<juce::Point<float>> points;
        juce::Point<float> press;
        bool big;
        int expected;
    };

    // The second point of the pairs lies at x = 65. A press at 63 is 3 px from the first and 2 px
    // from the second, and one at 62.5 is 2.5 px from both. The press at (10, 28) is the corner of
    // the area, where a missing point would be hit if -1 were clamped to 0.
    const Case cases[] {
        { { { 0.5f, 0.5f } }, { 60.0f, 78.0f }, false, 0 },
        { { { 0.5f, 0.5f } }, { 67.9f, 78.0f }, false, 0 },            // 7.9 px
        { { { 0.5f, 0.5f } }, { 68.0f, 78.0f }, false, -1 },           // 8 px: outside
        { { { 0.5f, 0.5f } }, { 72.9f, 78.0f }, true, 0 },             // the card's 13 px
        { { { 0.5f, 0.5f } }, { 73.0f, 78.0f }, true, -1 },
        { { { 0.5f, 0.5f }, { 0.55f, 0.5f } }, { 63.0f, 78.0f }, false, 1 },   // nearer wins
        { { { 0.5f, 0.5f }, { 0.55f, 0.5f } }, { 62.5f, 78.0f }, false, 0 },   // a tie: the lower
        { { { -1.0f, -1.0f }, { 0.5f, 0.5f } }, { 60.0f, 78.0f }, false, 1 },  // no point: never hit
        { { { -1.0f, -1.0f } }, { 10.0f, 28.0f }, false, -1 },
        { {}, { 60.0f, 78.0f }, false, -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (FieldView::slicePointAt (slicesAt (c.points), area, c.press, c.big), c.expected)
            << c.press.toString() << (c.big ? " big" : "");
}

TEST_F (FieldViewTest, SlicesAreReadOnceWithHostileEntriesLeftOutOrClamped)
{
    // No loop: nothing to draw or hit.
    auto slices = FieldView::readSlices (processor);
    EXPECT_EQ (slices.count, 0);
    EXPECT_EQ (slices.playing, -1);
    EXPECT_TRUE (slices.points.empty());

    // An unsliced loop carries no points either.
    set ("slices", 0.0f);
    fixture.installDrumLoop();
    setPointLists ("50,50", "50,50");
    // The lists hold a valid point here, so the empty result comes from the slice count of 0.
    EXPECT_EQ (FieldView::sliceCount (processor), 0);
    EXPECT_TRUE (FieldView::readSlices (processor).points.empty());

    sliceInto (8);
    // Entries are percentages, paired by place: the third point is (5000, 50) and the last (40,
    // 60). Seven pairs for eight slices leave slice 7 without one.
    setPointLists ("nan,-5,5000,50,1,0,40", "50,50,50,inf,1,50,60");
    slices = FieldView::readSlices (processor);
    ASSERT_EQ (slices.points.size(), 8u);

    const juce::Point<float> none (-1.0f, -1.0f);
    EXPECT_EQ (slices.points[0], none) << "not a number";
    EXPECT_EQ (slices.points[1], none) << "below 0";
    EXPECT_EQ (slices.points[2], juce::Point<float> (0.97f, 0.5f)) << "huge: kept inside";
    EXPECT_EQ (slices.points[3], none) << "infinite y";
    // 1 is a point and is moved in to the edge at 3, whereas the 0 below means no point. Clamping
    // before that test would turn the 0 into 0.03.
    EXPECT_EQ (slices.points[4], juce::Point<float> (0.03f, 0.03f)) << "tiny: kept inside";
    EXPECT_EQ (slices.points[5], none) << "an entry of 0";
    EXPECT_EQ (slices.points[6], juce::Point<float> (0.4f, 0.6f));
    EXPECT_EQ (slices.points[7], none) << "missing";
}

TEST_F (FieldViewTest, PlayingSliceIsMinusOneWithoutAPositionOrBeats)
{
    sliceInto (8);
    // Held in a local for the whole test, because sources refers into this loop and get() hands
    // out a plain pointer to it.
    const auto arranged = processor.getArrangedLoop();
    const auto& sources = arranged->slices.sources;
    ASSERT_EQ (sources.size(), 8u);

    EXPECT_EQ (FieldView::playingSlice (arranged.get(), true, 0.0), (int) sources[0]);
    // Eight slices share eight beats, so the whole part of the position picks the place: 1.5 gives
    // 1, 7.99 gives 7, and 8.5 wraps to 0.5 and gives 0. The result is the entry of sources at
    // that place, not the place itself.
    EXPECT_EQ (FieldView::playingSlice (arranged.get(), true, 1.5), (int) sources[1]);
    EXPECT_EQ (FieldView::playingSlice (arranged.get(), true, 7.99), (int) sources[7]);
    EXPECT_EQ (FieldView::playingSlice (arranged.get(), true, 8.5), (int) sources[0]) << "wrapped";

    EXPECT_EQ (FieldView::playingSlice (arranged.get(), false, 1.5), -1) << "nothing sounds";
    EXPECT_EQ (FieldView::playingSlice (arranged.get(), true, -1.0), -1) << "only a key's tail sounds";
    EXPECT_EQ (FieldView::playingSlice (arranged.get(), true, (double) notANumber), -1);
    EXPECT_EQ (FieldView::playingSlice (nullptr, true, 1.0), -1);

    Loop::Ptr noBeats (new Loop (*arranged));
    noBeats->analysis.beats = 0.0;
    EXPECT_EQ (FieldView::playingSlice (noBeats.get(), true, 1.0), -1) << "0 beats";

    Loop::Ptr unsliced (new Loop (*arranged));
    unsliced->slices = {};
    EXPECT_EQ (FieldView::playingSlice (unsliced.get(), true, 1.0), -1);
}

TEST_F (FieldViewTest, CurrentPointIsLiveWhileSoundingAndTheParametersOtherwise)
{
    set ("fieldX", 0.2f);
    set ("fieldY", 0.7f);
    EXPECT_EQ (FieldView::currentPoint (processor), juce::Point<float> (0.2f, 0.7f));

    storeRaw ("fieldX", notANumber);
    // The coordinates are judged one by one: x falls back to 0.5 while y keeps its 0.7.
    EXPECT_EQ (FieldView::currentPoint (processor), juce::Point<float> (0.5f, 0.7f)) << "not a number: the centre";
    set ("fieldX", 0.2f);

    sliceInto (4);
    play();
    const auto live = processor.getLiveFieldPoint();
    EXPECT_NEAR (live.x, 0.2f, 1.0e-4f);

    set ("fieldX", 0.9f);   // heard from the next block on
    // Equal to the point taken before the change: while sound plays, the parameter shows only
    // after renderBlock has carried it into the live point.
    EXPECT_EQ (FieldView::currentPoint (processor), live);
    renderBlock();
    EXPECT_NEAR (FieldView::currentPoint (processor).x, 0.9f, 1.0e-4f);

    processor.setPreviewPlaying (false);

    // Sound may go on for some blocks after the preview stops. The limit of 400 keeps the test
    // from hanging, and the ASSERT below tells a silent processor from a used-up limit.
    for (int i = 0; i < 400 && processor.isSounding(); ++i)
        renderBlock();

    ASSERT_FALSE (processor.isSounding());
    set ("fieldY", 0.1f);
    EXPECT_EQ (FieldView::currentPoint (processor), juce::Point<float> (0.9f, 0.1f));
}

//==============================================================================
TEST_F (FieldViewTest, APressOnASlicePointGrabsItWithoutMovingTheFieldPoint)
{
    sliceInto (4);
    setPointLists ("25,75", "25,75");
    set ("fieldX", 0.5f);
    set ("fieldY", 0.5f);
    const auto area = view.fieldArea();

    view.mouseDown (test::makeMouseEvent (view, at (area, 0.75f, 0.75f).translated (3.0f, 0.0f)));
    EXPECT_EQ (view.getDragTarget(), 1);
    EXPECT_EQ (value ("fieldX"), 0.5f);
    EXPECT_EQ (value ("fieldY"), 0.5f);

    // Dragged out of the field: kept at 3..97.
    view.mouseDrag (test::makeMouseEvent (view, { 500.0f, -300.0f }));
    // Each axis is clamped on its own: x = 500 lies right of the field and becomes 0.97, y = -300
    // lies above it and becomes 0.03.
    EXPECT_EQ (processor.getSliceFieldPoint (1), juce::Point<float> (0.97f, 0.03f));
    EXPECT_EQ (processor.getSliceFieldPoint (0), juce::Point<float> (0.25f, 0.25f));
    EXPECT_EQ (value ("fieldX"), 0.5f);

    view.mouseUp (test::makeMouseEvent (view, { 500.0f, -300.0f }));
    EXPECT_EQ (view.getDragTarget(), FieldView::noTarget);
}

TEST_F (FieldViewTest, APressElsewhereTakesTheFieldPointAndADragFollowsClamped)
{
    test::GestureRecorder gestures (processor);
    const auto area = view.fieldArea();

    view.mouseDown (test::makeMouseEvent (view, at (area, 0.3f, 0.6f)));
    EXPECT_EQ (view.getDragTarget(), FieldView::fieldPointTarget);
    EXPECT_NEAR (value ("fieldX"), 0.3f, 1.0e-5f);
    EXPECT_NEAR (value ("fieldY"), 0.6f, 1.0e-5f);

    struct Case
    {
        juce::Point<float> to, expected;
    };

    // The steps leave the field at the lower left, then at the upper right, and come back inside,
    // which shows that a clamp does not end the drag. The last one leaves x at 0.8 for the check
    // at the end.
    for (auto c : { Case { { -50.0f, 1000.0f }, { 0.03f, 0.97f } }, Case { { 1000.0f, -50.0f }, { 0.97f, 0.03f } },
                    Case { at (area, 0.8f, 0.25f), { 0.8f, 0.25f } } })
    {
        view.mouseDrag (test::makeMouseEvent (view, c.to));
        EXPECT_NEAR (value ("fieldX"), c.expected.x, 1.0e-5f) << c.to.toString();
        EXPECT_NEAR (value ("fieldY"), c.expected.y, 1.0e-5f) << c.to.toString();
    }

    view.mouseUp (test::makeMouseEvent (view, at (area, 0.8f, 0.25f)));
    EXPECT_EQ (gestures.problems(), "");
    // One press and three drag steps: each write is a complete gesture of its own, so the held
    // drag counts as 4 and not as 1.
    EXPECT_EQ (gestures.gestures ("fieldX"), 4);

    // Outside the field nothing is grabbed or moved.
    view.mouseDown (test::makeMouseEvent (view, { 2.0f, 2.0f }));
    // The press decides the target, so a drag that enters the field after a press outside it moves
    // nothing.
    view.mouseDrag (test::makeMouseEvent (view, at (area, 0.5f, 0.5f)));
    EXPECT_EQ (view.getDragTarget(), FieldView::noTarget);
    EXPECT_NEAR (value ("fieldX"), 0.8f, 1.0e-5f);
}

TEST_F (FieldViewTest, ADoubleClickCentresThePointInTwoGestures)
{
    set ("fieldX", 0.1f);
    set ("fieldY", 0.9f);
    test::GestureRecorder gestures (processor);

    view.mouseDoubleClick (test::makeMouseEvent (view, { 2.0f, 2.0f }, {}, 2));
    EXPECT_EQ (value ("fieldX"), 0.1f) << "outside the field nothing happens";

    view.mouseDoubleClick (test::makeMouseEvent (view, at (view.fieldArea(), 0.1f, 0.2f), {}, 2));
    EXPECT_EQ (value ("fieldX"), 0.5f);
    EXPECT_EQ (value ("fieldY"), 0.5f);
    EXPECT_EQ (gestures.gesturesWithChanges ("fieldX"), 1);
    EXPECT_EQ (gestures.gesturesWithChanges ("fieldY"), 1);
    EXPECT_EQ (gestures.problems(), "");
}

TEST_F (FieldViewTest, TheOpenButtonOpensOnlyForAClickAndNeverAfterAGrab)
{
    const auto button = view.openButtonArea().getCentre();

    struct Case
    {
        juce::Point<float> from, to;
        bool opens;
    };

    // The last two move only 2 px and 3.1 px, short enough for a click, so they fail by place:
    // press and release must both be on the button.
    const Case cases[] {
        { button, button, true },
        { button, button.translated (3.0f, 0.0f), true },
        { button, button.translated (2.0f, 2.0f), true },       // 2.8, rounded 3
        { button, button.translated (3.0f, 2.0f), false },      // 3.6, rounded 4
        { { 144.0f, 24.0f }, { 144.0f, 26.0f }, false },       // released below it
        { { 140.0f, 28.0f }, { 140.0f, 24.9f }, false },         // the press grabbed the field point
    };

    for (const auto& c : cases)
    {
        // Closes the card of the case before, or its visibility would pass for this one.
        card().dismiss();
        view.mouseDown (test::makeMouseEvent (view, c.from));
        // The release carries the press position too, as the distance that makes a click is
        // measured from there.
        view.mouseUp (test::makeMouseEvent (view, c.to, {}, 1, c.from));
        EXPECT_EQ (card().isVisible(), c.opens) << c.from.toString() << " to " << c.to.toString();

        if (c.opens)
        {
            EXPECT_EQ (card().getParentComponent(), &sheet);
            EXPECT_EQ (card().getAnchor(), sheet.panel.toFloat());
        }
    }
}

TEST_F (FieldViewTest, HintsTooltipsHoverAndCursors)
{
    EXPECT_EQ (view.getProperties()["hint"].toString(), "field");
    EXPECT_EQ (card().getProperties()["hint"].toString(), "field");

    const auto button = view.openButtonArea().getCentre();
    view.mouseMove (test::makeMouseEvent (view, button));
    EXPECT_TRUE (view.isOpenHovered());
    EXPECT_EQ (view.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    view.mouseMove (test::makeMouseEvent (view, { 80.0f, 80.0f }));
    EXPECT_FALSE (view.isOpenHovered());
    EXPECT_EQ (view.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::CrosshairCursor));

    view.mouseMove (test::makeMouseEvent (view, { 2.0f, 2.0f }));
    EXPECT_EQ (view.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));

    view.mouseMove (test::makeMouseEvent (view, button));
    view.mouseExit (test::makeMouseEvent (view, { -5.0f, -5.0f }));
    EXPECT_FALSE (view.isOpenHovered());
}

TEST_F (FieldViewTest, TheSignatureFollowsWhatTheFieldShows)
{
    sliceInto (4);
    view.syncFromProcessor();
    EXPECT_FALSE (view.syncFromProcessor()) << "nothing changed";

    set ("stretch", 0.3f);
    set ("shimmer", 0.7f);
    EXPECT_FALSE (view.syncFromProcessor()) << "values the field does not show";

    // Each value has to differ from the one in force, or the sync has no change to report.
    const std::pair<const char*, float> changes[] {
        { "fieldX", 0.3f },      { "fieldY", 0.4f },    { "fieldDepth", 0.2f }, { "fieldRate", 3.0f },
        { "fieldShape", 2.0f },  { "fieldSize", 0.9f }, { "fieldTurn", 0.25f }, { "bloomAmt", 0.5f },
        { "heatAmt", 0.5f },     { "liftAmt", 0.5f },   { "irisAmt", 0.5f },    { "flickerAmt", 0.5f },
        { "trailsAmt", 0.5f },   { "hazeAmt", 0.5f },   { "midiMode", 0.0f },
    };

    for (auto [id, v] : changes)
    {
        set (id, v);
        EXPECT_TRUE (view.syncFromProcessor()) << id;
        // A change is reported once: the call before has already stored what it saw.
        EXPECT_FALSE (view.syncFromProcessor()) << id;
    }

    processor.setSliceFieldPoint (2, 0.4f, 0.6f);
    EXPECT_TRUE (view.syncFromProcessor()) << "a slice point";
    processor.moveLens (3, 0);
    EXPECT_TRUE (view.syncFromProcessor()) << "the lens order";

    // While sound plays the live point and the playing slice count.
    play();
    EXPECT_TRUE (view.syncFromProcessor());
    EXPECT_FALSE (view.syncFromProcessor());
}

TEST_F (FieldViewTest, BadInputIsDrawnWithoutFaults)
{
    // 32 slices all at one place, lists of 64 entries, and hostile parameters.
    sliceInto (32);
    juce::StringArray xs, ys;

    for (int i = 0; i < 64; ++i)
    {
        xs.add ("50");
        ys.add ("50");
    }

    setPointLists (xs.joinIntoString (","), ys.joinIntoString (","));
    storeRaw ("fieldX", notANumber);
    storeRaw ("fieldDepth", notANumber);
    storeRaw ("fieldSize", 1.0e30f);
    storeRaw ("fieldRate", 99.0f);
    set ("heatAmt", 1.0f);

    EXPECT_TRUE (view.syncFromProcessor());
    // Painting has to return with an image; the picture itself is not compared.
    const auto image = panelSnapshot();
    EXPECT_GT (image.getWidth(), 0);
    // This overload reads the points from the processor. All 32 are equally near, so the tie goes
    // to the lowest index.
    EXPECT_EQ (FieldView::slicePointAt (processor, view.fieldArea(), at (view.fieldArea(), 0.5f, 0.5f), false), 0)
        << "all at one place: the first";

    view.setSize (4, 4);   // a field of no size
    EXPECT_GT (panelSnapshot().getWidth(), 0);
}

//==============================================================================
TEST_F (FieldViewTest, SnapshotEmpty)
{
    EXPECT_TRUE (test::matchesSnapshot (panelSnapshot(), "ui/panels/FieldPanelEmpty"));
}

TEST_F (FieldViewTest, SnapshotLitWithSlicePoints)
{
    sliceInto (8);
    set ("bloomAmt", 0.6f);
    set ("heatAmt", 0.8f);
    set ("irisAmt", 0.5f);
    set ("trailsAmt", 0.4f);
    set ("fieldX", 0.3f);
    set ("fieldY", 0.35f);
    set ("fieldRate", 3.0f);
    set ("fieldShape", 1.0f);
    set ("fieldSize", 0.6f);
    // Three pairs for eight slices: (20, 70), (80, 70) and (50, 20). The other five slices have no
    // point to draw.
    setPointLists ("20,80,50", "70,70,20");
    view.syncFromProcessor();
    EXPECT_TRUE (test::matchesSnapshot (panelSnapshot(), "ui/panels/FieldPanelLit"));
}
