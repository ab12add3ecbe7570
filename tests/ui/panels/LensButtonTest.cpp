/*
 * Drives the lens tiles of a LightPathView strip with mouse input and checks the amounts, host
 * gestures, padlocks, cards and painted bars that result. Tests that need real pointer handling
 * send it through a DesktopHost and skip without a display, while the others call mouse methods,
 * parameters and snapshots directly. Amounts are set through the processor before a
 * GestureRecorder is made, so the recorder counts what the mouse does afterwards. The tile, the
 * strip and the processor share one state, which is why a test often checks all three after a
 * single action.
 */
#include "ui/panels/LensButton.h"

#include "playback/Motion.h"
#include "ui/frame/Theme.h"

#include "support/DesktopHost.h"
#include "support/GestureRecorder.h"
#include "support/MouseEvents.h"
#include "support/PixelProbe.h"
#include "support/Snapshot.h"
#include "ui/panels/LightPathFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using namespace dravo;
using TileTest = test::LightPathFixture;

// Lens numbers as the fixture's helpers take them. BLOOM's -1 is also what getDraggedLens()
// returns when nothing is dragged, so a check of that value alone cannot tell the two apart.
constexpr int heat = 0, iris = 2, haze = 5, bloom = -1;

/** How far the amount bar of a tile is filled: its lit pixels along the bar's middle row. */
int barPixels (const juce::Image& sheetImage, juce::Component& sheet, LensButton& tile)
{
    // The image shows the whole sheet, so the tile's own coordinates are converted first. The area
    // counted is one pixel high, which makes the number of matching pixels a width that two
    // snapshots can be compared by.
    const auto row = sheet.getLocalPoint (&tile, juce::Point<int> (0, tile.getHeight() - 9)).y;
    const auto left = sheet.getLocalPoint (&tile, juce::Point<int> (0, 0)).x;
    return test::countPixelsNear (sheetImage, { left, row, tile.getWidth(), 1 }, tile.getColour(), 12);
}
} // namespace

//==============================================================================
TEST_F (TileTest, AClickPutsTheLensOutAndBringsItsAmountBack)
{
    SKIP_WITHOUT_DISPLAY();
    // Set before the recorder exists, so the counts below hold the clicks and nothing else.
    processor.setParameterById ("heatAmt", 0.62f);
    test::DesktopHost host (sheet);
    test::GestureRecorder gestures (processor);

    host.click (bodyOf (heat));
    EXPECT_FLOAT_EQ (amount ("heatAmt"), 0.0f);
    EXPECT_EQ (tile (heat).valueText(), "off");
    EXPECT_FALSE (tile (heat).isOn());
    // The first click stores the amount before it writes 0; the second click has only this stored
    // value to go back to.
    EXPECT_FLOAT_EQ (tile (heat).getRememberedAmount(), 0.62f);

    // JUCE counts quick presses on one spot as a multiple click. The pause keeps these two
    // separate.
    host.wait (1000);
    host.click (bodyOf (heat));
    EXPECT_FLOAT_EQ (amount ("heatAmt"), 0.62f);
    EXPECT_EQ (tile (heat).valueText(), "62%");

    // Three views of one rule: each click opens a gesture, changes the value inside it and closes
    // it again, with no change sent outside a gesture.
    EXPECT_EQ (gestures.gestures ("heatAmt"), 2) << "one host gesture per click";
    EXPECT_EQ (gestures.gesturesWithChanges ("heatAmt"), 2);
    EXPECT_EQ (gestures.changesOutsideGestures ("heatAmt"), 0);
    EXPECT_EQ (gestures.problems(), "");

    // A tile never lit by a click lights at half; so does BLOOM's.
    for (auto [lens, id] : { std::pair { haze, "hazeAmt" }, { bloom, "bloomAmt" } })
    {
        host.wait (1000);
        host.click (bodyOf (lens));
        EXPECT_FLOAT_EQ (amount (id), 0.5f) << id;
        EXPECT_EQ (tile (lens).valueText(), "50%") << id;
    }

    // A drag or automation that puts the lens out does not change what a click brings back.
    processor.setParameterById ("heatAmt", 0.0f);
    // The click finds the lens at 0 and so turns it on, with the 0.62 kept from the first click
    // rather than the 0 just written from outside.
    host.wait (1000);
    host.click (bodyOf (heat));
    EXPECT_FLOAT_EQ (amount ("heatAmt"), 0.62f);
}

TEST_F (TileTest, AVerticalDragSetsTheAmountAsOneHostGesture)
{
    SKIP_WITHOUT_DISPLAY();
    processor.setParameterById ("heatAmt", 0.3f);
    test::DesktopHost host (sheet);
    test::GestureRecorder gestures (processor);

    const auto from = bodyOf (heat);
    // The drag counts from the amount at the press, and up is more: 0.3 + 80 / 160 = 0.8.
    host.drag (from, from - juce::Point<float> (0.0f, 80.0f));
    EXPECT_NEAR (amount ("heatAmt"), 0.8f, 1.0e-6f) << "80 px of 160 for the whole range";
    EXPECT_EQ (gestures.gestures ("heatAmt"), 1);
    // More than one change within the one gesture shows that the amount follows the pointer during
    // the drag, not just at the release.
    EXPECT_GT (gestures.valueChanges ("heatAmt"), 1);

    // Further up clamps at 1, far below the window at 0; each drag one gesture.
    host.wait (1000);
    // Unclamped, this would be 0.8 + 120 / 160 = 1.55, and the next drag 1 - 2000 / 160 = -11.5.
    // That drag's 3 px sideways must not turn it into a reorder.
    host.drag (from, from - juce::Point<float> (0.0f, 120.0f));
    EXPECT_FLOAT_EQ (amount ("heatAmt"), 1.0f);
    host.wait (1000);
    host.drag (from, from + juce::Point<float> (3.0f, 2000.0f));
    EXPECT_FLOAT_EQ (amount ("heatAmt"), 0.0f);

    EXPECT_EQ (gestures.gestures ("heatAmt"), 3);
    EXPECT_EQ (gestures.changesOutsideGestures ("heatAmt"), 0);
    EXPECT_EQ (gestures.problems(), "");
    // Three vertical drags have neither left a tile picked up nor moved one in the path.
    EXPECT_EQ (strip.getDraggedLens(), -1);
    EXPECT_EQ (processor.getLensOrder(), defaultLensOrder());
    EXPECT_FLOAT_EQ (tile (heat).getRememberedAmount(), 0.0f) << "drags are not remembered";
}

// Sets out the borders between click, amount drag and reorder. A move of 4.2 px is still a click,
// 5 and 6 px do nothing, and the moves of 7.6 px and more are drags, whose direction then decides.
// BLOOM has an amount to drag but no place to change, so a sideways drag on it does nothing.
TEST_F (TileTest, SmallMovesTellTheGesturesApart)
{
    SKIP_WITHOUT_DISPLAY();

    struct Case
    {
        const char* what;
        int lens;
        // In pixels from the press, y growing downwards. Hence 4 down lowers the amount by 4 / 160
        // = 0.025, from 0.4 to 0.375.
        juce::Point<float> move;
        bool reorders;
        float amountAfter;   // from 0.4; -1 for a click's toggle to 0
    };

    const Case cases[] {
        { "7 across, 3 down: reorders", heat, { 7.0f, 3.0f }, true, 0.4f },
        { "7 across, 4 down: the amount", heat, { 7.0f, 4.0f }, false, 0.4f - 4.0f / 160.0f },
        { "7 left, 3 up: reorders", haze, { -7.0f, -3.0f }, true, 0.4f },
        { "BLOOM, 7 across, 3 down: nothing", bloom, { 7.0f, 3.0f }, false, 0.4f },
        { "BLOOM, 7 across, 4 down: the amount", bloom, { 7.0f, 4.0f }, false, 0.4f - 4.0f / 160.0f },
        { "3 and 3: still a click (4.2 px)", heat, { 3.0f, 3.0f }, false, -1.0f },
        { "4 and 3: 5 px, neither click nor drag", heat, { 4.0f, 3.0f }, false, 0.4f },
        { "6 across: neither", heat, { 6.0f, 0.0f }, false, 0.4f },
    };

    test::DesktopHost host (sheet);

    for (const auto& c : cases)
    {
        const auto id = tile (c.lens).getAmountId();
        processor.setParameterById (id, 0.4f);
        // A new recorder for each case starts its counts from zero, after the amount has been put
        // back to 0.4.
        test::GestureRecorder gestures (processor);
        host.wait (1000);

        const auto from = bodyOf (c.lens);
        // Press, move and release are sent one by one, because the kind of gesture can only be
        // read while the button is held.
        host.press (from);
        host.dragTo (from + c.move);
        EXPECT_EQ (strip.getDraggedLens(), c.reorders ? c.lens : -1) << c.what;
        // For BLOOM the check above would pass either way, since its number is -1 too. The tile's
        // own gesture settles it.
        EXPECT_EQ (tile (c.lens).getGesture() == LensButton::Gesture::reorder, c.reorders) << c.what;
        host.release();

        EXPECT_EQ (strip.getDraggedLens(), -1) << c.what;
        EXPECT_NEAR (amount (rowOf (id).id), c.amountAfter < 0.0f ? 0.0f : c.amountAfter, 1.0e-6f) << c.what;
        // Comparing floats exactly works here because the table holds the same 0.4f literal
        // wherever the amount stays. Such cases must open no gesture at all; a click or an amount
        // drag makes exactly one.
        EXPECT_EQ (gestures.gestures (rowOf (id).id), c.amountAfter == 0.4f ? 0 : 1) << c.what;
        EXPECT_EQ (gestures.problems(), "") << c.what;
        EXPECT_EQ (processor.getLensOrder(), defaultLensOrder()) << c.what << ": too small to change places";
    }
}

TEST_F (TileTest, ARightClickTogglesThePadlockAndNothingElse)
{
    SKIP_WITHOUT_DISPLAY();
    processor.setParameterById ("liftAmt", 0.7f);
    test::DesktopHost host (sheet);
    test::GestureRecorder gestures (processor);
    auto& lift = tile (1);
    // Tile positions are relative to the strip but the snapshot shows the sheet, so the 10s add
    // the strip's offset; 6 and 5 are the distances inside the tile.
    const juce::Rectangle<int> padlock (lift.getX() + 10 + 6, lift.getY() + 10 + 5, 13, 15);
    // No rose here beforehand, so the rose counted after the click must come from the padlock.
    EXPECT_EQ (test::countPixelsNear (test::snapshotOf (sheet), padlock, theme::rose, 12), 0);

    // The press, and the drag and release that follow it, in both directions.
    const auto from = bodyOf (1);
    // With the left button, 60 px up would add 60 / 160 to the amount and 200 px sideways would be
    // a reorder. With the right button the press toggles the padlock once, and the moves and the
    // release after it do nothing more.
    host.press (from, juce::ModifierKeys::rightButtonModifier);
    host.dragTo (from + juce::Point<float> (0.0f, -60.0f));
    host.dragTo (from + juce::Point<float> (200.0f, -60.0f));
    host.release();

    EXPECT_TRUE (processor.isLocked ("liftAmt"));
    EXPECT_EQ (processor.getPadlocks().getIds(), juce::StringArray ("liftAmt"));
    EXPECT_FLOAT_EQ (amount ("liftAmt"), 0.7f);
    EXPECT_EQ (gestures.valueChanges ("liftAmt"), 0);
    EXPECT_EQ (processor.getLensOrder(), defaultLensOrder());
    EXPECT_EQ (strip.getOpenLens(), LightPathView::noCard);
    EXPECT_GT (test::countPixelsNear (test::snapshotOf (sheet), padlock, theme::rose, 12), 20) << "closed, at the top left";

    host.wait (1000);
    // The second right-click lands on the name, where a left click would open the card. It has to
    // unlock and leave the card closed.
    host.click (nameOf (1), juce::ModifierKeys::rightButtonModifier);
    EXPECT_FALSE (processor.isLocked ("liftAmt"));
    EXPECT_TRUE (processor.getPadlocks().getIds().isEmpty());
    EXPECT_EQ (strip.getOpenLens(), LightPathView::noCard) << "not a click on the name";
    EXPECT_FLOAT_EQ (amount ("liftAmt"), 0.7f);
}

TEST_F (TileTest, AClickOnTheNameOpensTheCardWithoutToggling)
{
    SKIP_WITHOUT_DISPLAY();
    processor.setParameterById ("irisAmt", 0.25f);
    test::DesktopHost host (sheet);

    host.moveTo (bodyOf (iris));
    EXPECT_FALSE (tile (iris).isNameHovered());
    // The cursor tells what a press will do: up and down over the body, which drags the amount,
    // and a hand over the name, which opens the card.
    EXPECT_EQ (tile (iris).getMouseCursor(), juce::MouseCursor (juce::MouseCursor::UpDownResizeCursor));

    host.moveTo (nameOf (iris));
    EXPECT_TRUE (tile (iris).isNameHovered());
    EXPECT_EQ (tile (iris).getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    host.click (nameOf (iris));
    EXPECT_EQ (strip.getOpenLens(), iris);
    EXPECT_TRUE (tile (iris).selected);
    EXPECT_FLOAT_EQ (amount ("irisAmt"), 0.25f);

    host.wait (1000);
    host.click (nameOf (bloom));
    EXPECT_EQ (strip.getOpenLens(), bloom);
    EXPECT_TRUE (tile (bloom).selected);
    // One card is open at a time, so marking BLOOM has to unmark IRIS.
    EXPECT_FALSE (tile (iris).selected);
    // A click on the body would have lit BLOOM at 0.5; the unchanged 0 shows that the name took
    // the click.
    EXPECT_FLOAT_EQ (amount ("bloomAmt"), 0.0f);

    host.leave();
    EXPECT_FALSE (tile (bloom).isNameHovered());
}

//==============================================================================
TEST_F (TileTest, TheBarFollowsTheMotionOfTheAmountWhilePlaying)
{
    // HEAT and IRIS get identical motion values, so any difference between their bars comes from
    // what the motion acts on.
    for (auto [id, value] : { std::pair { "heatAmt", 0.5f }, { "heatMoShape", 1.0f }, { "heatMoDepth", 0.8f },
                              { "heatMoRate", 2.0f }, { "irisAmt", 0.5f }, { "irisMoShape", 1.0f },
                              { "irisMoDepth", 0.8f }, { "irisMoRate", 2.0f } })
        processor.setParameterById (id, value);

    // Stopped: both show their plain amount, and both count as moving (the wave mark).
    EXPECT_TRUE (tile (heat).isMoving());
    EXPECT_TRUE (tile (iris).isMoving());
    EXPECT_FLOAT_EQ (tile (heat).shownValue(), 0.5f);
    const auto stopped = test::snapshotOf (sheet);

    playAt (0.5);   // the sine's top: a period of one beat
    // The expected value comes from the playback code itself, fed the numbers set above: amount,
    // shape, rate, depth, then the position in beats.
    const auto moved = applyMotion (0.5f, 1, 2, 0.8f, 0.5);
    // Guards the comparison below. Were the motion near its middle here, a bar that never moves
    // would pass too.
    ASSERT_GT (moved, 0.85f);
    EXPECT_FLOAT_EQ (tile (heat).shownValue(), moved);
    EXPECT_FLOAT_EQ (tile (iris).shownValue(), 0.5f) << "IRIS's motion moves its cut";

    const auto playing = test::snapshotOf (sheet);
    EXPECT_GT (barPixels (playing, sheet, tile (heat)), barPixels (stopped, sheet, tile (heat)) + 10);
    EXPECT_EQ (barPixels (playing, sheet, tile (iris)), barPixels (stopped, sheet, tile (iris)));

    // Moving needs the lens on, a shape and some depth.
    processor.setParameterById ("heatMoDepth", 0.0f);
    // One condition is taken away at a time and put back before the next, so each check fails for
    // a single reason.
    EXPECT_FALSE (tile (heat).isMoving());
    EXPECT_FLOAT_EQ (tile (heat).shownValue(), 0.5f);
    processor.setParameterById ("heatMoDepth", 0.8f);
    processor.setParameterById ("heatMoShape", 0.0f);
    EXPECT_FALSE (tile (heat).isMoving());
    processor.setParameterById ("heatMoShape", 1.0f);
    processor.setParameterById ("heatAmt", 0.0f);
    EXPECT_FALSE (tile (heat).isMoving());
    EXPECT_FALSE (tile (haze).isMoving());
}

TEST_F (TileTest, ValueTextsAndAmountsFromOutsideTheRange)
{
    // "off" is for 0 and below, or not a number; anything above 0 is a rounded percentage. So
    // 0.004 gives 0.4, shown as "0%", and 0.626 gives 62.6, shown as "63%".
    struct Case
    {
        float amount;
        const char* text;
    };

    for (auto c : { Case { 0.0f, "off" }, Case { 0.004f, "0%" }, Case { 0.62f, "62%" }, Case { 0.626f, "63%" },
                    Case { 1.0f, "100%" }, Case { 1.5f, "100%" }, Case { -0.2f, "off" },
                    Case { std::numeric_limits<float>::quiet_NaN(), "off" } })
        EXPECT_EQ (LensButton::valueTextFor (c.amount), c.text) << c.amount;

    // A host handing the parameter something outside 0..1, or not a number: drawn clamped.
    auto* parameter = processor.getHostParameters().getParameter ("trailsAmt");
    struct HostCase
    {
        float value;
        float shown;
    };

    for (auto c : { HostCase { 1.7f, 1.0f }, HostCase { -3.0f, 0.0f },
                    HostCase { std::numeric_limits<float>::quiet_NaN(), 0.0f },
                    HostCase { std::numeric_limits<float>::infinity(), 1.0f } })
    {
        // setValue() does not notify listeners the way setValueNotifyingHost() does. The amounts
        // are right at once because they are read from the parameter, while the painted bar gets
        // an explicit refresh() first.
        parameter->setValue (c.value);
        auto& trails = tile (4);
        EXPECT_FLOAT_EQ (trails.getAmount(), c.shown) << c.value;
        EXPECT_FLOAT_EQ (trails.shownValue(), c.shown) << c.value;
        EXPECT_TRUE (std::isfinite (trails.getAmount()));
        trails.refresh();
        const auto image = test::snapshotOf (sheet);
        // Both sides are booleans: the bar must be nearly the tile's full width when 1 is shown,
        // and must not be when 0 is shown.
        EXPECT_EQ (barPixels (image, sheet, trails) > trails.getWidth() - 30, c.shown == 1.0f) << c.value;
    }
}

TEST_F (TileTest, BadInputInTheMiddleOfADrag)
{
    SKIP_WITHOUT_DISPLAY();
    processor.setParameterById ("hazeAmt", 0.2f);
    test::DesktopHost host (sheet);
    test::GestureRecorder gestures (processor);
    auto* parameter = processor.getHostParameters().getParameter ("hazeAmt");

    // Automation while the amount is held: shown at the next tick, overruled by the next step.
    const auto from = bodyOf (haze);
    host.press (from);
    host.dragTo (from - juce::Point<float> (0.0f, 16.0f));
    // From 0.2 at the press, 16 px up adds 16 / 160 = 0.1.
    EXPECT_NEAR (amount ("hazeAmt"), 0.3f, 1.0e-6f);
    parameter->setValueNotifyingHost (0.9f);
    strip.refresh();
    EXPECT_EQ (tile (haze).valueText(), "90%");

    // A right-click while the left button is held is not a new press.
    host.press (from - juce::Point<float> (0.0f, 16.0f), juce::ModifierKeys::rightButtonModifier);
    host.dragTo (from - juce::Point<float> (0.0f, 32.0f));
    // 0.2 + 32 / 160 = 0.4. The drag still counts from the amount at its press, so the 0.9 written
    // in between leaves no trace.
    EXPECT_NEAR (amount ("hazeAmt"), 0.4f, 1.0e-6f);
    host.release();

    EXPECT_FALSE (processor.isLocked ("hazeAmt"));
    EXPECT_EQ (gestures.gestures ("hazeAmt"), 1);
    EXPECT_EQ (gestures.problems(), "");

    // Should a second press reach the tile anyway, the gesture the first one opened is closed.
    auto& t = tile (haze);
    const juce::Point<float> pressAt (20.0f, 30.0f);
    // Called on the tile directly, since the desktop route does not deliver a second press while a
    // button is down, as shown above.
    t.mouseDown (test::makeMouseEvent (t, pressAt));
    t.mouseDrag (test::makeMouseEvent (t, pressAt.translated (0.0f, -20.0f), juce::ModifierKeys::leftButtonModifier,
                                       1, pressAt, true));
    ASSERT_EQ (t.getGesture(), LensButton::Gesture::amount);
    t.mouseDown (test::makeMouseEvent (t, pressAt, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (t.getGesture(), LensButton::Gesture::padlock);
    EXPECT_TRUE (processor.isLocked ("hazeAmt"));
    t.mouseUp (test::makeMouseEvent (t, pressAt));
    // One gesture from the drag above and one from here. The release after the padlock press must
    // not close the second one again.
    EXPECT_EQ (gestures.gestures ("hazeAmt"), 2);
    EXPECT_EQ (gestures.problems(), "");

    // And a reorder left open by a second press lets its tile glide home.
    t.mouseDown (test::makeMouseEvent (t, pressAt));
    t.mouseDrag (test::makeMouseEvent (t, pressAt.translated (-100.0f, 0.0f), juce::ModifierKeys::leftButtonModifier,
                                       1, pressAt, true));
    EXPECT_EQ (strip.getDraggedLens(), haze);
    t.mouseDown (test::makeMouseEvent (t, pressAt, juce::ModifierKeys::rightButtonModifier));
    // No mouseUp was sent for the reorder, so the second press itself has to make the strip let go
    // of the tile.
    EXPECT_EQ (strip.getDraggedLens(), -1);
}

TEST_F (TileTest, ClosingInTheMiddleOfADragEndsTheHostGesture)
{
    test::GestureRecorder gestures (processor);
    // A strip of its own, held by pointer so that it can be destroyed in mid-drag. The recorder is
    // declared before it and so is still there to see the gesture end.
    auto doomed = std::make_unique<LightPathView> (processor);
    doomed->setSize (568, 156);
    sheet.addAndMakeVisible (*doomed);

    auto& t = doomed->getLensTile (heat);
    const juce::Point<float> pressAt (20.0f, 30.0f);
    t.mouseDown (test::makeMouseEvent (t, pressAt));
    t.mouseDrag (test::makeMouseEvent (t, pressAt.translated (0.0f, -40.0f), juce::ModifierKeys::leftButtonModifier,
                                       1, pressAt, true));
    // 40 px up from 0 is 40 / 160 = 0.25, so the amount gesture is open when the strip goes.
    EXPECT_NEAR (amount ("heatAmt"), 0.25f, 1.0e-6f);
    doomed.reset();

    EXPECT_EQ (gestures.gestures ("heatAmt"), 1);
    EXPECT_EQ (gestures.problems(), "");
}
