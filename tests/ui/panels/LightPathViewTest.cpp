/*
 * Tests the strip of lens tiles: the table behind it, the layout, dragging to reorder, the open
 * card's mark, damaged orders and two snapshots. The order lives in the processor in packed form.
 * A drag writes it there at once, while a change from elsewhere reaches the strip through
 * refresh(), which most tests call by hand in place of the editor's tick. Tiles then glide, so
 * tests compare the animation's destination for a tile on its way and the bounds for one that must
 * be in place. Slot 0 is BLOOM's; the six lenses share slots 1 to 6.
 */
#include "ui/panels/LightPathView.h"

#include "ui/frame/DravoEditor.h"

#include "ui/panels/LensGlyph.h"
#include "ui/panels/LensMotionIds.h"

#include "support/ChildOf.h"
#include "support/DesktopHost.h"
#include "support/MessagePump.h"
#include "support/PixelProbe.h"
#include "support/Snapshot.h"
#include "ui/panels/LightPathFixture.h"

#include <gtest/gtest.h>

namespace
{
using namespace dravo;
using StripTest = test::LightPathFixture;

constexpr int bloom = LightPathView::bloom;

/** The lenses, slot 1 first, as an order. */
LensOrder orderOf (std::initializer_list<int> lenses)
{
    // The list must not be longer than the order. Places it leaves out stay 0, which reads as
    // HEAT.
    LensOrder order {};
    size_t place = 0;

    for (auto lens : lenses)
        order[place++] = (std::uint8_t) lens;

    return order;
}
} // namespace

//==============================================================================
TEST (LensTable, HoldsWhatTilesAndCardsShow)
{
    struct Row
    {
        const char* title;
        juce::uint32 colour;
        const char* knobs;   // id:Label, a trailing * for bipolar
        int motionIndex;
        const char* motionLabel;
        const char* motionTarget;
    };

    // Rows follow the table's index: lenses 0 to 5, then BLOOM at 6. The motion index counts
    // differently, with BLOOM at 0 and lens n at n + 1.
    const Row rows[] {
        { "HEAT", 0xffff7a7a, "heatAmt:Amount heatColor:Color*", 1, "AMOUNT", "heatAmt" },
        { "LIFT", 0xffff9f5a, "liftAmt:Amount liftBias:Bias* liftSpeed:Speed", 2, "AMOUNT", "liftAmt" },
        { "IRIS", 0xff6fa8ff, "irisAmt:Amount irisCut:Cut* irisTilt:Tilt*", 3, "CUT", "irisCut" },
        { "FLICKER", 0xfff2c94c, "flickerAmt:Amount flickerRate:Rate flickerShape:Shape", 4, "AMOUNT", "flickerAmt" },
        { "TRAILS", 0xff5fd3b0, "trailsAmt:Amount trailsTime:Time trailsFeedback:Feedback", 5, "AMOUNT", "trailsAmt" },
        { "HAZE", 0xff9b87d8, "hazeAmt:Amount hazeSize:Size hazeDecay:Decay", 6, "AMOUNT", "hazeAmt" },
        { "BLOOM", 0xffa98bff,
          "bloomAmt:Amount blur:Blur swell:Swell shimmer:Shimmer focus:Focus* diffuse:Diffuse motion:Drift", 0, "AMOUNT",
          "bloomAmt" },
    };

    const auto table = LightPathView::makeLensTable();

    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto& lens = table[i];
        const auto& row = rows[i];
        EXPECT_EQ (lens.title, row.title);
        EXPECT_EQ (lens.colour.getARGB(), row.colour) << row.title;
        EXPECT_EQ (lens.motionIndex, row.motionIndex) << row.title;
        EXPECT_EQ (lens.motionLabel, row.motionLabel) << row.title;
        // Ends the test on an empty target, since the next check dereferences it.
        ASSERT_TRUE (lens.motionTarget.has_value()) << row.title;
        EXPECT_STREQ (rowOf (*lens.motionTarget).id, row.motionTarget) << row.title;
        EXPECT_EQ (lens.hasBand, i == 6) << row.title;
        EXPECT_EQ (lens.toggleId, i == 3 ? std::optional (ParamId::flickerInvert) : std::nullopt) << row.title;
        EXPECT_EQ (lens.toggleLabel, i == 3 ? "Invert" : "") << row.title;

        juce::StringArray knobs;
        // Joins a lens's knobs into one string, so that their order, ids, labels and polarity are
        // compared together: IRIS's second knob becomes irisCut:Cut*.
        for (const auto& knob : lens.knobs)
            knobs.add (rowOf (knob.id).id + (":" + knob.label) + (knob.bipolar ? "*" : ""));
        EXPECT_EQ (knobs.joinIntoString (" "), row.knobs);
    }

    EXPECT_EQ (table[0].description, "Warm saturation.");
    EXPECT_EQ (table[6].description, "The glow under the loop, where the light comes in.");
    EXPECT_EQ (table[1].knobs[1].tip, "Left tames the peaks, right lifts what's buried.");
    EXPECT_EQ (table[2].knobs[1].tip, "Left darkens (lowpass), right thins (highpass).");
    EXPECT_EQ (table[0].knobs[0].tip, "") << "HEAT's knobs have no tips";

    // The motion rows: BLOOM's, then the lenses', in threes; anything outside clamped.
    const char* motionIds[] { "bloom", "heat", "lift", "iris", "flicker", "trails", "haze" };
    // Runs one row below and two above the valid 0 to 6: -1 must give bloom's ids, 7 and 8 haze's.
    for (int row = -1; row <= 8; ++row)
    {
        const auto ids = lensMotionIds (row);
        const juce::String name = motionIds[juce::jlimit (0, 6, row)];
        EXPECT_EQ (juce::String (rowOf (ids.shape).id), name + "MoShape") << row;
        EXPECT_EQ (juce::String (rowOf (ids.rate).id), name + "MoRate") << row;
        EXPECT_EQ (juce::String (rowOf (ids.depth).id), name + "MoDepth") << row;
    }
}

//==============================================================================
TEST_F (StripTest, SlotsTilesHintsAndTooltips)
{
    // The strip is 568 wide. Less 10 at each side and six gaps of 8, that leaves 500 for seven
    // slots, about 71.43 each.
    const auto sw = 500.0f / 7.0f;
    EXPECT_FLOAT_EQ (strip.slotWidth(), sw);

    for (int slot = 0; slot <= 6; ++slot)
        EXPECT_FLOAT_EQ (strip.slotCentre (slot), (sw + 8.0f) * (float) slot + sw / 2.0f + 10.0f);

    // Slot 0, its width rounded to 71. The height is the strip's 156 less 30 above and 10 below.
    EXPECT_EQ (strip.getBloomTile().getBounds(), juce::Rectangle<int> (10, 30, 71, 116));

    struct Row
    {
        const char* tooltip;
        const char* hint;
    };

    const Row rows[] {
        { "HEAT: warm saturation.", "heat" },
        { "LIFT: lifts buried detail or tames the peaks.", "lift" },
        { "IRIS: one-knob filter, and a tilt.", "iris" },
        { "FLICKER: a gate in time with the song.", "flicker" },
        { "TRAILS: echoes in time.", "trails" },
        { "HAZE: a soft space around everything.", "haze" },
    };

    for (int lens = 0; lens < 6; ++lens)
    {
        auto& t = tile (lens);
        EXPECT_EQ (t.getBounds(), slotBounds (lens + 1)) << lens;
        EXPECT_EQ (t.getTooltip(), rows[lens].tooltip);
        EXPECT_EQ (t.getProperties()["hint"].toString(), rows[lens].hint);
        EXPECT_EQ (t.getName(), t.getTitle());
        EXPECT_EQ (t.motionIndex, lens + 1);
        EXPECT_EQ (t.motionTargetsOther, lens == 2) << "IRIS's motion moves its cut";
        EXPECT_EQ (t.getColour(), lensColour (lens));
        EXPECT_TRUE (t.onDrag != nullptr && t.onDragEnd != nullptr);
    }

    auto& b = strip.getBloomTile();
    EXPECT_EQ (b.getTooltip(), "BLOOM: the glow under the loop. It always comes first.");
    EXPECT_EQ (b.getProperties()["hint"].toString(), "bloom");
    EXPECT_EQ (b.getAmountId(), ParamId::bloomAmt);
    EXPECT_EQ (b.motionIndex, 0);
    EXPECT_TRUE (b.onDrag == nullptr && b.onDragEnd == nullptr) << "BLOOM cannot be reordered";
    EXPECT_EQ (strip.getChildren().getLast(), &b) << "added after the lens tiles";
    EXPECT_EQ (strip.getProperties()["hint"].toString(), "lenses");

    // The chevrons, faint, in the middle of each gap at the tiles' half height.
    const auto image = test::snapshotOf (sheet);
    for (int gap = 0; gap < 6; ++gap)
    {
        // In the strip, the first gap's middle is at 10 + sw + 4, hence the 14; the last 10 goes
        // from the strip to the sheet. The probe is 6 px wide in a gap of 8, which keeps it off
        // the tiles' edges.
        const auto x = juce::roundToInt ((sw + 8.0f) * (float) gap + sw + 14.0f) + 10;
        EXPECT_GT (test::countPixels (image, { x - 3, 88 + 10 - 5, 6, 10 },
                                      [] (juce::Colour c) { return c.getBrightness() < 0.85f; }), 3) << "gap " << gap;
    }
}

TEST_F (StripTest, DraggingStopsAtTheOuterLensSlotsAndBloomStaysFirst)
{
    const auto bloomBounds = strip.getBloomTile().getBounds();

    strip.dragTile (5, -10000.0f);
    EXPECT_EQ (strip.getDraggedLens(), 5);
    EXPECT_FLOAT_EQ (strip.getDragX(), strip.slotCentre (1));
    EXPECT_EQ (tile (5).getBounds(), slotBounds (1)) << "the dragged tile follows the pointer at once";
    // A drag inserts the lens and shifts the others by one instead of swapping two. That is why
    // dragging HAZE back to slot 6 below restores the default order.
    EXPECT_EQ (processor.getLensOrder(), orderOf ({ 5, 0, 1, 2, 3, 4 }));
    EXPECT_EQ (strip.getBloomTile().getBounds(), bloomBounds);

    strip.dragTile (5, 10000.0f);
    EXPECT_FLOAT_EQ (strip.getDragX(), strip.slotCentre (6));
    EXPECT_EQ (processor.getLensOrder(), defaultLensOrder());

    strip.endDrag();
    EXPECT_EQ (strip.getDraggedLens(), -1);
}

TEST_F (StripTest, APointerHalfwayBetweenTwoSlotsPicksTheLowerOne)
{
    // A width whose slots fall on whole pixels: 72 wide, centres 46 + 80 k.
    strip.setSize (572, 156);
    // 572 less 68 for margins and gaps is 504, or 72 per slot. The centres must be exact, or 166
    // would not be a true tie between 126 and 206.
    ASSERT_EQ (strip.slotCentre (1), 126.0f);
    ASSERT_EQ (strip.slotCentre (2), 206.0f);

    EXPECT_EQ (strip.nearestSlot (166.0f), 1);
    EXPECT_EQ (strip.nearestSlot (166.5f), 2);
    // 486 is the tie between slots 5 and 6, at 446 and 526. The -50 below is nearest to BLOOM's
    // centre, 46, yet must give slot 1.
    EXPECT_EQ (strip.nearestSlot (486.0f), 5);
    EXPECT_EQ (strip.nearestSlot (-50.0f), 1);
    EXPECT_EQ (strip.nearestSlot (9000.0f), 6);

    strip.dragTile (0, 40.0f);   // HEAT from slot 1 to the middle of the gap
    EXPECT_EQ (processor.getLensOrder(), defaultLensOrder());
    // Past the midpoint HEAT takes slot 2 and LIFT moves down to slot 1.
    strip.dragTile (0, 41.0f);
    EXPECT_EQ (processor.getLensOrder(), orderOf ({ 1, 0, 2, 3, 4, 5 }));
    strip.endDrag();
}

TEST_F (StripTest, DraggingHazeToSlotTwoReordersBeforeTheRelease)
{
    SKIP_WITHOUT_DISPLAY();
    test::DesktopHost host (sheet);

    const auto from = bodyOf (5);
    // To 15 px right of slot 2's centre, still nearest to it.
    const auto to = from.withX (from.x - (strip.slotCentre (6) - strip.slotCentre (2)) + 15.0f);
    host.press (from);

    // Each of the ten moves is about 30 px, less than the 79 px from slot to slot, so the tile
    // passes slots 5, 4 and 3 in turn, as under a real pointer.
    for (int step = 1; step <= 10; ++step)
        host.dragTo (from + (to - from) * ((float) step / 10.0f));

    EXPECT_EQ (strip.getDraggedLens(), 5);
    EXPECT_EQ (processor.getLensOrder(), orderOf ({ 0, 5, 1, 2, 3, 4 })) << "heat haze lift iris flicker trails";
    EXPECT_EQ (lensOrderToText (processor.getLensOrder()), "heat haze lift iris flicker trails");
    EXPECT_NEAR (strip.getDragX(), strip.slotCentre (2) + 15.0f, 1.0f) << "under the pointer";
    EXPECT_EQ (tile (5).getBounds().getX(), juce::roundToInt (strip.getDragX() - strip.slotWidth() / 2.0f));
    // The destination is the end of a running glide, or the current bounds if none runs, so this
    // holds however far LIFT has moved.
    EXPECT_EQ (destinationOf (tile (1)), slotBounds (3)) << "LIFT makes room";
    EXPECT_EQ (&tile (5), strip.getChildren().getLast()) << "the dragged tile in front";

    // An order from elsewhere waits while the tile is held.
    const auto elsewhere = orderOf ({ 3, 2, 1, 0, 5, 4 });
    DravoProcessor::TestSeam::setPackedLensOrder (processor, packLensOrder (elsewhere));
    strip.refresh();
    EXPECT_EQ (strip.getOrder(), orderOf ({ 0, 5, 1, 2, 3, 4 }));
    // FLICKER is fifth in the held order and first in the new one, so slot 5 shows that refresh()
    // took nothing over.
    EXPECT_EQ (destinationOf (tile (3)), slotBounds (5));

    host.release();
    EXPECT_EQ (strip.getDraggedLens(), -1);
    // Checked before the next refresh(): the release settles HAZE by the strip's own order, and
    // the waiting order replaces that only at the following tick.
    EXPECT_EQ (destinationOf (tile (5)), slotBounds (2)) << "the released tile glides into its slot";
    // The 15 px offset above leaves HAZE some way to go, so a glide has to be running.
    EXPECT_TRUE (juce::Desktop::getInstance().getAnimator().isAnimating (&tile (5)));

    strip.refresh();
    EXPECT_EQ (strip.getOrder(), elsewhere);
    EXPECT_EQ (destinationOf (tile (3)), slotBounds (1));
}

TEST_F (StripTest, AnOrderFromElsewhereGlidesInAtTheNextTick)
{
    const auto reversed = orderOf ({ 5, 4, 3, 2, 1, 0 });
    DravoProcessor::TestSeam::setPackedLensOrder (processor, packLensOrder (reversed));
    EXPECT_EQ (tile (0).getBounds(), slotBounds (1)) << "nothing moves before the tick";

    strip.refresh();
    EXPECT_EQ (strip.getOrder(), reversed);
    auto& animator = juce::Desktop::getInstance().getAnimator();

    for (int lens = 0; lens < 6; ++lens)
    {
        // Reversed, lens n goes from slot n + 1 to slot 6 - n: HEAT from 1 to 6, HAZE from 6 to 1.
        EXPECT_EQ (destinationOf (tile (lens)), slotBounds (6 - lens)) << lens;
        EXPECT_TRUE (animator.isAnimating (&tile (lens))) << lens;
        // The animator moves components from a timer, and no messages have been pumped since
        // refresh(), so the old bounds still stand.
        EXPECT_EQ (tile (lens).getBounds(), slotBounds (lens + 1)) << "still where it was: it glides";
    }

    // A second tick with nothing new leaves the glides alone.
    strip.refresh();
    EXPECT_EQ (destinationOf (tile (0)), slotBounds (6));

    // The glide advances only while messages are dispatched. A timeout ends the test here, before
    // a tile still on its way is compared with its final slot.
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return ! animator.isAnimating (&tile (0)); }));
    EXPECT_EQ (tile (0).getBounds(), slotBounds (6));
    // The animator drives alpha along with the bounds, so a finished glide must also leave the
    // tile opaque.
    EXPECT_EQ (tile (0).getAlpha(), 1.0f);
}

TEST_F (StripTest, TheOpenCardMarksItsTileOnly)
{
    // Writes one character per tile, BLOOM first, so lens n stands at index n + 1: lens 3 has four
    // dots before its mark.
    const auto marked = [this]
    {
        juce::String s;
        for (int lens = -1; lens < 6; ++lens)
            s << (tile (lens).selected ? "x" : ".");
        return s;
    };

    EXPECT_EQ (strip.getOpenLens(), LightPathView::noCard);
    strip.openCard (bloom);
    EXPECT_EQ (strip.getOpenLens(), bloom);
    EXPECT_EQ (marked(), "x......");

    // Opens a second card without dismissing the first, so BLOOM's mark has to go as part of this
    // call.
    strip.openCard (3);
    EXPECT_EQ (strip.getOpenLens(), 3);
    EXPECT_EQ (marked(), "....x..");

    strip.cardDismissed();
    EXPECT_EQ (strip.getOpenLens(), LightPathView::noCard);
    EXPECT_EQ (marked(), ".......");

    // A strip on its own has nowhere to put a card.
    LightPathView alone (processor);
    alone.setSize (568, 156);
    // With no parent the call must leave no trace, neither an open lens nor a marked tile.
    alone.openCard (2);
    EXPECT_EQ (alone.getOpenLens(), LightPathView::noCard);
    EXPECT_FALSE (alone.getLensTile (2).selected);
}

//==============================================================================
TEST_F (StripTest, BadPackedOrdersAreDrawnClampedAndLoseNoTile)
{
    struct Case
    {
        const char* what;
        std::uint32_t packed;
        std::array<int, 6> slots;   // of lenses 0..5
    };

    // Each field is four bits, slot 1 in the lowest, and a value above 5 reads as 5. A lens takes
    // the first slot that names it; one that no field names takes its own, n + 1. So 0x963210
    // reads 0 1 2 3 5 5: HAZE takes slot 5, the first of its two, and TRAILS, unnamed, falls to
    // slot 5 as well.
    const Case cases[] {
        { "every field above 5", 0xffffff, { 1, 2, 3, 4, 5, 1 } },        // all read as haze
        { "fields of 9 and 6", 0x963210, { 1, 2, 3, 4, 5, 5 } },          // 0 1 2 3 5 5
        { "a repeated lens", 0x543200, { 1, 2, 3, 4, 5, 6 } },            // heat twice, lift unnamed
        { "repeats and gaps", 0x111111, { 1, 1, 3, 4, 5, 6 } },           // only lift named
        { "garbage above the six fields", 0xab012345, { 6, 5, 4, 3, 2, 1 } },
    };

    for (const auto& c : cases)
    {
        DravoProcessor::TestSeam::setPackedLensOrder (processor, c.packed);
        strip.refresh();

        for (int lens = 0; lens < 6; ++lens)
        {
            EXPECT_EQ (strip.slotOf (lens), c.slots[(size_t) lens]) << c.what << ", lens " << lens;
            EXPECT_EQ (destinationOf (tile (lens)), slotBounds (c.slots[(size_t) lens])) << c.what << ", lens " << lens;
        }

        EXPECT_EQ (processor.getPackedLensOrder(), c.packed) << "the strip only reads it";
    }

    // Dragging a lens the order does not name changes nothing and ends where it started.
    DravoProcessor::TestSeam::setPackedLensOrder (processor, 0x111111);
    strip.refresh();
    strip.dragTile (3, -200.0f);
    EXPECT_EQ (processor.getLensOrder(), orderOf ({ 1, 1, 1, 1, 1, 1 }));
    strip.endDrag();
    // No field names FLICKER, so it goes back to its own slot, 3 + 1.
    EXPECT_EQ (destinationOf (tile (3)), slotBounds (4));
}

TEST_F (StripTest, ATileDraggedFarOutsideTheWindowStopsAtTheLastSlot)
{
    SKIP_WITHOUT_DISPLAY();
    test::DesktopHost host (sheet);

    const auto from = bodyOf (0);
    host.press (from);
    host.dragTo (from + juce::Point<float> (-3000.0f, 2.0f));
    EXPECT_FLOAT_EQ (strip.getDragX(), strip.slotCentre (1));
    // This move also goes 900 px up, which would show in heatAmt below if height still counted
    // once a sideways drag has begun.
    host.dragTo (from + juce::Point<float> (5000.0f, -900.0f));
    EXPECT_FLOAT_EQ (strip.getDragX(), strip.slotCentre (6));
    // One jump across five slots still moves each other lens down by exactly one place.
    EXPECT_EQ (processor.getLensOrder(), orderOf ({ 1, 2, 3, 4, 5, 0 }));
    host.release();

    EXPECT_EQ (destinationOf (tile (0)), slotBounds (6));
    EXPECT_FLOAT_EQ (amount ("heatAmt"), 0.0f) << "a sideways drag never sets the amount";
}

//==============================================================================
TEST_F (StripTest, SnapshotAtRest)
{
    // Nothing is set beforehand, so the picture shows the default order and values, silent and
    // with no card open.
    EXPECT_TRUE (test::matchesSnapshot (test::snapshotOf (sheet), "ui/panels/LightPathAtRest"));
}

TEST_F (StripTest, SnapshotLitLockedSelectedAndMoving)
{
    // HEAT moves while the sound plays; IRIS's tile is marked; LIFT and BLOOM are locked.
    for (auto [id, value] : { std::pair { "heatAmt", 0.62f }, { "liftAmt", 0.35f }, { "irisAmt", 1.0f },
                              { "trailsAmt", 0.05f }, { "bloomAmt", 0.45f }, { "heatMoShape", 1.0f },
                              { "heatMoDepth", 0.6f } })
        processor.setParameterById (id, value);

    processor.setLocked ("liftAmt", true);
    processor.setLocked ("bloomAmt", true);
    DravoProcessor::TestSeam::setPackedLensOrder (processor, packLensOrder (orderOf ({ 2, 0, 1, 3, 4, 5 })));
    strip.refresh();
    // The refresh() above starts glides to the new order. Passing true puts the tiles at their
    // destinations, so the picture does not catch them halfway.
    juce::Desktop::getInstance().getAnimator().cancelAllAnimations (true);
    tile (2).selected = true;   // as with its card open; the card itself would cover this small sheet
    // Sets the beat after the block that starts the sound, so that HEAT's motion is drawn at the
    // same point on each run.
    playAt (1.5);

    EXPECT_TRUE (test::matchesSnapshot (test::snapshotOf (sheet), "ui/panels/LightPathInUse"));
}

//==============================================================================
TEST (LightPathInTheEditor, TheEditorsTickTakesOverTheOrder)
{
    test::EditorWithStrip window ({ 960, 780 });
    auto* strip = window.strip;
    // Ends the test if the editor holds no strip, before the pointer is used.
    ASSERT_NE (strip, nullptr);
    // The same 568 by 156 as the fixture's strip, so the slot figures tested above hold in the
    // editor too.
    EXPECT_EQ (strip->getBounds(), juce::Rectangle<int> (24, 570, 568, 156));

    const auto reversed = orderOf ({ 5, 4, 3, 2, 1, 0 });
    DravoProcessor::TestSeam::setPackedLensOrder (window.fixture.processor, packLensOrder (reversed));
    // No refresh() is called here: pumping messages lets the editor's own tick fetch the order,
    // the path that the direct calls in the other tests stand in for.
    EXPECT_TRUE (test::pumpMessagesUntil ([&] { return strip->getOrder() == reversed; }));
}
