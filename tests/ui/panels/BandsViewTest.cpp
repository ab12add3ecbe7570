/*
 * Checks the BANDS panel's geometry, hit testing, mouse handling, change detection and painting.
 * Geometry tests ask the view directly in its own coordinates, while pointer tests work through a
 * DesktopHost, convert points with onSheet and are skipped where there is no display. Pointer
 * input ends in the processor's parameters, which are read back by id; layers count from 0 in the
 * view and from 1 in the ids, so layer 2 is band3Level. Changes going the other way reach the view
 * through syncFromProcessor, called by a test or by the editor's tick.
 */
#include "ui/panels/BandsView.h"

#include "ui/frame/DravoEditor.h"

#include "support/ChildOf.h"
#include "support/DesktopHost.h"
#include "support/GestureRecorder.h"
#include "support/MessagePump.h"
#include "support/PixelProbe.h"
#include "support/Snapshot.h"
#include "ui/panels/BandsFixture.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using namespace dravo;
using BandsViewTest = test::BandsFixture;

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

/** Runs of layer-coloured pixels down a column of the panel's well: the bars drawn. */
int barsDownColumn (const juce::Image& panel, int x)
{
    // A run is counted on its first coloured pixel, so a bar 7 px high adds one, not seven. Two
    // bars that touched would count as one.
    int runs = 0;
    bool inside = false;

    // The scan leaves out the header strip, which ends at y 28, and the last 10 px.
    for (int y = 30; y < panel.getHeight() - 10; ++y)
    {
        const auto colouredHere = panel.getPixelAt (x, y).getSaturation() > 0.15f;
        runs += colouredHere && ! inside ? 1 : 0;
        inside = colouredHere;
    }

    return runs;
}

juce::Image viewImage (BandsView& view)
{
    // White has no saturation, so a bare ground cannot be taken for a bar.
    return test::paintedImage (view.getWidth(), view.getHeight(), juce::Colours::white,
                               [&] (juce::Graphics& g) { view.paintEntireComponent (g, false); });
}
} // namespace

//==============================================================================
TEST_F (BandsViewTest, RowsShareTheWellAndBarsAreAtMostSevenHigh)
{
    struct Case
    {
        float count;
        int layers;
        float row;
    };

    set ("bandsOn", 1.0f);

    // The rows share 98 px: 98 / 4 = 24.5, 98 / 6 = 16.33 and 98 / 8 = 12.25. bandsCount is a
    // choice index, so 0, 1 and 2 stand for 4, 6 and 8 layers.
    for (auto c : { Case { 0.0f, 4, 24.5f }, Case { 1.0f, 6, 98.0f / 6.0f }, Case { 2.0f, 8, 12.25f } })
    {
        set ("bandsCount", c.count);

        for (int i = 0; i < c.layers; ++i)
        {
            const auto bar = view.layerArea (i);
            EXPECT_FLOAT_EQ (bar.getHeight(), 7.0f) << c.layers;
            // Bars are centred in their rows, which start at y 39. With four layers, bar 1 lies at
            // 39 + 24.5 + (24.5 - 7) / 2 = 72.25.
            EXPECT_FLOAT_EQ (bar.getY(), 39.0f + (float) i * c.row + (c.row - 7.0f) / 2.0f) << c.layers << " " << i;
            EXPECT_EQ (bar.getX(), 20.0f);
            EXPECT_EQ (bar.getWidth(), 124.0f);
        }

        const auto image = viewImage (view);
        EXPECT_EQ (barsDownColumn (image, 40), c.layers) << "bars drawn";
    }

    // A panel too low for 7 px bars shares what there is; none is ever negative.
    view.setSize (164, 90);
    // The loop leaves eight layers set. A height of 90 leaves 32 px for the rows, 4 px each, and
    // the 4 px kept free in a row leave nothing for the bar.
    EXPECT_FLOAT_EQ (view.layerArea (0).getHeight(), 0.0f);
    view.setSize (164, 120);
    // 62 px give rows of 7.75 px and bars of 3.75 px, between nothing and the 7 px limit.
    EXPECT_FLOAT_EQ (view.layerArea (3).getHeight(), 62.0f / 8.0f - 4.0f);
}

TEST_F (BandsViewTest, PartsInOrderOfPriority)
{
    set ("bandsCount", 2.0f);
    // At 8 layers the bars' hit areas overlap: bar 0 reaches to 52.625, bar 1 from 49.875.

    struct Case
    {
        float x, y;
        int part, layer;
    };

    // Many points sit just inside or outside an edge, so a small shift shows up. Hit areas reach 4
    // px above and below a bar: bar 0 spans 41.625 to 48.625 and takes 37.625 to 52.625, and bar 7
    // is hit down to 138.375, so 139 misses it.
    const Case cases[] {
        { 122.0f, 15.0f, BandsView::switchPart, -1 },   // the switch's middle
        { 111.0f, 4.0f, BandsView::switchPart, -1 },    // its hit area's corner
        { 132.9f, 25.9f, BandsView::switchPart, -1 },
        { 134.0f, 15.0f, BandsView::chevron, -1 },
        { 153.9f, 24.9f, BandsView::chevron, -1 },
        { 144.0f, 26.0f, BandsView::header, -1 },       // under the chevron, still the strip
        { 10.0f, 2.0f, BandsView::header, -1 },
        { 40.0f, 27.9f, BandsView::header, -1 },
        { 40.0f, 28.0f, BandsView::nothing, -1 },       // between the strip and the first bar
        { 20.0f, 37.7f, BandsView::layerBar, 0 },       // 4 px above bar 0
        { 143.9f, 45.0f, BandsView::layerBar, 0 },
        { 144.0f, 45.0f, BandsView::nothing, -1 },      // right of the bars
        { 19.9f, 45.0f, BandsView::nothing, -1 },
        { 60.0f, 50.5f, BandsView::layerBar, 0 },       // where bars 0 and 1 both reach: the first
        { 60.0f, 53.0f, BandsView::layerBar, 1 },
        { 60.0f, 131.0f, BandsView::layerBar, 7 },
        { 60.0f, 139.0f, BandsView::nothing, -1 },
    };

    for (const auto& c : cases)
    {
        const auto hit = view.partAt ({ c.x, c.y });
        EXPECT_EQ (hit.part, c.part) << c.x << ", " << c.y;
        EXPECT_EQ (hit.layer, c.layer) << c.x << ", " << c.y;
    }

    // With four layers the rows part: between bars 0 and 1 nothing is hit.
    set ("bandsCount", 0.0f);
    // Rows are now 24.5 px: bar 0 is hit down to 58.75 and bar 1 from 68.25 on, which puts 63 in
    // the gap and 58 still on bar 0.
    EXPECT_EQ (view.partAt ({ 60.0f, 63.0f }).part, BandsView::nothing);
    EXPECT_EQ (view.partAt ({ 60.0f, 58.0f }).layer, 0);
    EXPECT_EQ (view.partAt ({ 60.0f, 131.0f }).layer, 3);
}

TEST_F (BandsViewTest, HintsTooltipsHoverAndCursors)
{
    // These checks come before the skip, so they run without a display too. The tooltip is empty
    // because it follows the hovered part, and nothing is hovered yet.
    EXPECT_EQ (view.getProperties()["hint"].toString(), "bands");
    EXPECT_EQ (card().getProperties()["hint"].toString(), "bands");
    EXPECT_EQ (view.getTooltip(), "");

    SKIP_WITHOUT_DISPLAY();
    test::DesktopHost host (sheet, screenPosition);

    struct Case
    {
        juce::Point<float> at;
        int part, layer;
        const char* tooltip;
        juce::MouseCursor::StandardCursorType cursor;
    };

    // y 72 is within reach of bar 1 (68.25 to 83.25), and y 145 is below the last bar's reach at
    // 132.25. Ending on nothing also shows that tooltip and cursor go back once the pointer leaves
    // the bars.
    const Case cases[] {
        { { 60.0f, 10.0f }, BandsView::header, -1, "Open BANDS: how it splits, how many layers, and their timing.",
          juce::MouseCursor::PointingHandCursor },
        { { 122.0f, 15.0f }, BandsView::switchPart, -1,
          "BANDS: splits the loop into layers. Click to turn it on or off.", juce::MouseCursor::PointingHandCursor },
        { { 144.0f, 15.0f }, BandsView::chevron, -1, "Open BANDS: how it splits, how many layers, and their timing.",
          juce::MouseCursor::PointingHandCursor },
        { { 80.0f, 72.0f }, BandsView::layerBar, 1, "This layer's level. Double-click: full, not moved.",
          juce::MouseCursor::LeftRightResizeCursor },
        { { 80.0f, 145.0f }, BandsView::nothing, -1, "", juce::MouseCursor::NormalCursor },
    };

    for (const auto& c : cases)
    {
        host.moveTo (onSheet (c.at));
        EXPECT_EQ (view.getHoverPart(), c.part) << c.tooltip;
        EXPECT_EQ (view.getHoverLayer(), c.layer) << c.tooltip;
        EXPECT_EQ (view.getTooltip(), c.tooltip);
        EXPECT_EQ (view.getMouseCursor(), juce::MouseCursor (c.cursor)) << c.tooltip;
    }

    // The pointer goes to bar 2 first, so that leaving has a hover to clear.
    host.moveTo (onSheet ({ 80.0f, 97.0f }));
    EXPECT_EQ (view.getHoverLayer(), 2);
    host.leave();
    EXPECT_EQ (view.getHoverLayer(), -1);
    EXPECT_EQ (view.getHoverPart(), BandsView::nothing);
}

//==============================================================================
TEST_F (BandsViewTest, APressSetsTheLevelAtOnceAndADragFollowsClamped)
{
    SKIP_WITHOUT_DISPLAY();
    test::DesktopHost host (sheet, screenPosition);
    test::GestureRecorder gestures (processor);

    // Layer 2 (of 4) at a quarter of the bar's width; released where it was pressed.
    const juce::Point<float> at { 20.0f + 31.0f, view.layerArea (2).getCentreY() };
    // 31 px into a bar 124 px wide is 31 / 124 = 0.25. The level is read while the button is still
    // down, which tells a change on the press from one on the release.
    host.press (onSheet (at));
    EXPECT_EQ (view.getDragLayer(), 2);
    EXPECT_FLOAT_EQ (value ("band3Level"), 0.25f) << "before any motion";
    host.release();
    EXPECT_FLOAT_EQ (value ("band3Level"), 0.25f);
    EXPECT_EQ (view.getDragLayer(), -1);
    EXPECT_FALSE (card().isVisible()) << "a press on a bar opens nothing";
    EXPECT_EQ (gestures.gestures ("band3Level"), 1);

    // Past either end: 0 and 1, and the pointer may leave the panel and the bar's row.
    gestures.reset();
    // The pressed layer stays the target however far the pointer strays, and only x counts: -300
    // gives 0, 400 gives 1, and 113 gives 93 / 124 = 0.75 although y 0 lies in the header.
    host.press (onSheet (at));
    host.dragTo (onSheet ({ -300.0f, 20.0f }));
    EXPECT_EQ (value ("band3Level"), 0.0f);
    host.dragTo (onSheet ({ 400.0f, 150.0f }));
    EXPECT_EQ (value ("band3Level"), 1.0f);
    host.dragTo (onSheet ({ 20.0f + 93.0f, 0.0f }));
    EXPECT_FLOAT_EQ (value ("band3Level"), 0.75f);
    host.release();

    // One press and three drag steps make four; the release adds none.
    EXPECT_EQ (gestures.gestures ("band3Level"), 4) << "one per step, the press's included";
    EXPECT_EQ (gestures.changesOutsideGestures ("band3Level"), 0);
    EXPECT_EQ (gestures.problems(), "");
    EXPECT_EQ (value ("band2Level"), 1.0f);
    EXPECT_EQ (value ("band4Level"), 1.0f);
    EXPECT_FALSE (card().isVisible());
}

TEST_F (BandsViewTest, WithBandsOffTheBarsStillDrag)
{
    SKIP_WITHOUT_DISPLAY();
    ASSERT_EQ (value ("bandsOn"), 0.0f);
    test::DesktopHost host (sheet, screenPosition);

    const auto y = view.layerArea (0).getCentreY();
    // The press at x 140 sets 120 / 124, about 0.97, and the drag ends 62 px into the bar, at 0.5.
    host.drag (onSheet ({ 140.0f, y }), onSheet ({ 20.0f + 62.0f, y + 3.0f }));
    EXPECT_FLOAT_EQ (value ("band1Level"), 0.5f);
    EXPECT_EQ (value ("bandsOn"), 0.0f);
}

TEST_F (BandsViewTest, AClickOnTheSwitchTogglesBands)
{
    SKIP_WITHOUT_DISPLAY();
    test::DesktopHost host (sheet, screenPosition);
    test::GestureRecorder gestures (processor);

    // Each click starts from the value the one before left, beginning with BANDS off, so the order
    // of the list matters.
    for (auto expected : { 1.0f, 0.0f, 1.0f })
    {
        host.click (onSheet ({ 122.0f, 15.0f }));
        host.wait (1000);   // no double-click
        EXPECT_EQ (value ("bandsOn"), expected);
    }

    // Out of its range: above 0.5 reads as on.
    storeRaw ("bandsOn", 3.0f);
    // A toggle that took only exactly 1 as on would read 3 as off and store 1 here, not 0.
    host.click (onSheet ({ 114.0f, 8.0f }));
    EXPECT_EQ (value ("bandsOn"), 0.0f);

    // Three clicks in the loop and one on the stored 3.0 make one gesture each.
    EXPECT_EQ (gestures.gestures ("bandsOn"), 4);
    EXPECT_EQ (gestures.problems(), "");
    EXPECT_FALSE (card().isVisible());

    // A press on the switch that moves away is no click.
    host.wait (1000);
    // The move ends at y 20, still on the switch, so it is the distance of 5 px and not the
    // leaving that rules out a click.
    host.drag (onSheet ({ 122.0f, 15.0f }), onSheet ({ 122.0f, 20.0f }), 2);
    EXPECT_EQ (value ("bandsOn"), 0.0f);
}

TEST_F (BandsViewTest, TheHeaderAndChevronOpenTheCardOnlyForAClick)
{
    SKIP_WITHOUT_DISPLAY();
    test::DesktopHost host (sheet, screenPosition);

    struct Case
    {
        juce::Point<float> from, move;
        bool opens;
    };

    // A click may stray by a rounded distance of up to 3 px. The moves end within the part pressed
    // (144 + 4 = 148 is still on the chevron), so the distance alone decides.
    const Case cases[] {
        { { 60.0f, 12.0f }, { 0.0f, 0.0f }, true },
        { { 60.0f, 12.0f }, { 3.0f, 0.0f }, true },
        { { 60.0f, 12.0f }, { 2.0f, 2.0f }, true },     // 2.8, rounded 3
        { { 60.0f, 12.0f }, { 3.0f, 2.0f }, false },    // 3.6, rounded 4
        { { 60.0f, 12.0f }, { 0.0f, 4.0f }, false },
        { { 144.0f, 15.0f }, { 0.0f, 0.0f }, true },
        { { 144.0f, 15.0f }, { -1.0f, 3.0f }, true },
        { { 144.0f, 15.0f }, { 4.0f, 0.0f }, false },
        { { 60.0f, 32.0f }, { 0.0f, 0.0f }, false },    // the well, between strip and bars
    };

    for (const auto& c : cases)
    {
        // A card left open by an earlier case would pass for one opened by this case, and presses
        // too close in time could count as a double-click.
        card().dismiss();
        host.wait (1000);
        host.press (onSheet (c.from));

        if (c.move != juce::Point<float>())
            host.dragTo (onSheet (c.from + c.move));

        host.release();
        EXPECT_EQ (card().isVisible(), c.opens) << c.from.toString() << " moved " << c.move.toString();

        if (c.opens)
        {
            EXPECT_EQ (card().getParentComponent(), &sheet);
            EXPECT_EQ (card().getLastAnchor(), sheet.panel.toFloat());
        }
    }

    EXPECT_EQ (value ("bandsOn"), 0.0f) << "nothing else changed";
}

TEST_F (BandsViewTest, ADoubleClickPutsTheLayerBack)
{
    SKIP_WITHOUT_DISPLAY();
    // Six layers, so that layer 4, whose parameters are those of band5, exists.
    set ("bandsCount", 1.0f);
    set ("band5Level", 0.2f);
    set ("band5Shift", -5.0f);   // the panel does not show shifts
    set ("band4Shift", 3.0f);
    test::DesktopHost host (sheet, screenPosition);

    // A press at x 30 sets the level to 10 / 124, about 0.08, as any press on a bar does. The
    // reset to 1 must therefore outlast the presses that make up the double-click.
    host.doubleClick (onSheet ({ 30.0f, view.layerArea (4).getCentreY() }));
    EXPECT_EQ (value ("band5Level"), 1.0f);
    EXPECT_EQ (value ("band5Shift"), 0.0f);
    EXPECT_EQ (value ("band4Shift"), 3.0f) << "only the layer clicked";
    EXPECT_FALSE (card().isVisible());

    // Elsewhere a double-click puts nothing back.
    host.wait (1000);
    set ("band5Shift", 2.0f);
    // y 147 is below the bars: the sixth ends at 132.33 and is hit down to 136.33.
    host.doubleClick (onSheet ({ 60.0f, 147.0f }));
    EXPECT_EQ (value ("band5Shift"), 2.0f);
}

//==============================================================================
TEST_F (BandsViewTest, TheSignatureFollowsExactlyTheBandsParameters)
{
    // syncFromProcessor returns true when the bands parameters differ from those it last took, and
    // keeps the new ones, so a second call with no change returns false.
    EXPECT_FALSE (view.syncFromProcessor()) << "the fixture synced already";

    juce::StringArray shown { "bandsOn", "bandsMode", "bandsCount" };
    for (int band = 1; band <= 8; ++band)
        shown.addArray ({ "band" + juce::String (band) + "Level", "band" + juce::String (band) + "Shift" });

    for (const auto& id : shown)
    {
        const auto before = value (id);
        // The new value is picked away from the present one, so that something is sure to change:
        // a level of 1 goes to 0, a shift of 0 goes to 1.
        set (id, before > 0.5f ? 0.0f : 1.0f);
        EXPECT_TRUE (view.syncFromProcessor()) << id;
        EXPECT_FALSE (view.syncFromProcessor()) << id << ": once";
        // Putting the value back is a change too, and it keeps the ids apart, so a failure names
        // its own parameter.
        set (id, before);
        EXPECT_TRUE (view.syncFromProcessor()) << id;
    }

    for (const auto* id : { "stretch", "slices", "heatAmt", "note3" })
    {
        // These values do change, but the view must not report them, or it would repaint for
        // parameters outside its own set.
        set (id, value (id) > 0.5f ? 0.0f : 1.0f);
        EXPECT_FALSE (view.syncFromProcessor()) << id;
    }

    // A value that is not a number is one value like any other: no repaint on every tick.
    storeRaw ("band2Level", notANumber);
    EXPECT_TRUE (view.syncFromProcessor());
    // NaN is unequal to itself, so a plain float comparison would report a change on every call.
    EXPECT_FALSE (view.syncFromProcessor());
}

TEST_F (BandsViewTest, BadLevelsAreDrawnClampedAndKept)
{
    set ("bandsOn", 1.0f);
    storeRaw ("band1Level", notANumber);
    storeRaw ("band2Level", 4.0f);
    storeRaw ("band3Level", -1.0f);
    storeRaw ("band4Level", 0.5f);
    view.syncFromProcessor();
    const auto image = viewImage (view);

    const auto colouredSpan = [&] (int layer)
    {
        // The search keeps to the layer's own bar, so colour in one row cannot stand in for a
        // missing fill in another. An empty result means no fill.
        const auto row = view.layerArea (layer).toNearestInt();
        return test::boundsOfPixels (image, row, [] (juce::Colour c) { return c.getSaturation() > 0.2f; });
    };

    EXPECT_TRUE (colouredSpan (0).isEmpty()) << "NaN as 0";
    EXPECT_NEAR (colouredSpan (1).getX(), 20, 1) << "4 as 1";
    EXPECT_NEAR (colouredSpan (1).getRight(), 144, 1) << "4 as 1";
    EXPECT_TRUE (colouredSpan (2).isEmpty());
    // 0.5 x 124 = 62 px of fill, ending at x 82, give or take a pixel at the edge.
    EXPECT_NEAR (colouredSpan (3).getRight(), 20 + 62, 1);

    EXPECT_TRUE (std::isnan (value ("band1Level"))) << "drawing changes nothing";
    EXPECT_EQ (value ("band2Level"), 4.0f);
}

//==============================================================================
TEST_F (BandsViewTest, SnapshotOn)
{
    set ("bandsOn", 1.0f);
    set ("bandsCount", 1.0f);

    // The levels run from full to empty. 0.01 is just 1.24 px of fill, next to a bar with none at
    // all.
    for (auto [layer, level] : { std::pair { 0, 1.0f }, { 1, 0.8f }, { 2, 0.55f }, { 3, 0.3f }, { 4, 0.01f }, { 5, 0.0f } })
        set (layerLevelParam (layer), level);

    EXPECT_TRUE (test::matchesSnapshot (panelSnapshot(), "ui/panels/BandsPanelOn"));
}

TEST_F (BandsViewTest, SnapshotOff)
{
    set ("bandsCount", 2.0f);
    set ("band3Level", 0.4f);
    set ("band8Level", 0.7f);
    EXPECT_TRUE (test::matchesSnapshot (panelSnapshot(), "ui/panels/BandsPanelOff"));
}

TEST_F (BandsViewTest, SnapshotHoveredLayer)
{
    SKIP_WITHOUT_DISPLAY();
    set ("bandsOn", 1.0f);
    set ("band2Level", 0.6f);
    set ("band3Level", 0.6f);
    test::DesktopHost host (sheet, screenPosition);
    host.moveTo (onSheet ({ 60.0f, view.layerArea (1).getCentreY() }));
    ASSERT_EQ (view.getHoverLayer(), 1);

    const auto hovered = panelSnapshot();
    // The snapshot has a margin of 10 px round the panel, hence the 10 added to both coordinates.
    // Column 40 is inside the fill, which at level 0.6 ends at x 20 + 74.4 = 94.4.
    const auto y = juce::roundToInt (view.layerArea (1).getCentreY()) + 10;
    EXPECT_EQ (hovered.getPixelAt (10 + 40, y), layerColour (1).withAlpha (1.0f)) << "hot: full strength";
    EXPECT_TRUE (test::nearColour (hovered.getPixelAt (10 + 40, juce::roundToInt (view.layerArea (2).getCentreY()) + 10)
                                       .withAlpha (1.0f),
                                   layerColour (2), 40))
        << "the others at 0.85";
    EXPECT_TRUE (test::matchesSnapshot (hovered, "ui/panels/BandsPanelHovered"));
}

//==============================================================================
TEST (BandsInTheEditor, PlacedHintedAndRefreshedByTheTick)
{
    test::ProcessorWithLoop fixture;
    DravoEditor editor (fixture.processor);
    editor.setSize (960, 780);

    auto* view = test::childOf<BandsView> (editor.getSurface());
    ASSERT_NE (view, nullptr);
    EXPECT_EQ (view->getBounds(), juce::Rectangle<int> (600, 570, 164, 156));
    EXPECT_EQ (view->getProperties()["hint"].toString(), "bands");

    // A change from elsewhere (the host, a preset) is taken by the editor's next tick.
    fixture.processor.setParameterById ("band6Shift", 4.0f);
    // The count is read after the change, so the tick waited for finds the new value in place.
    const auto ticks = editor.getTicks();
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return editor.getTicks() > ticks; }));
    EXPECT_FALSE (view->syncFromProcessor()) << "the tick has shown it already";
}
