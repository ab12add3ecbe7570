/*
 * Checks the card that a lens tile opens above itself: its place and size, knobs, toggle, motion
 * rows, graph, padlocks and the ways it closes. The CardTest fixture puts a strip at the bottom of
 * a tall sheet and recomputes the expected geometry by hand, so that the tests do not lean on the
 * card's own arithmetic. One card object serves all lenses of a strip, and each opening rebuilds
 * its knobs and toggle, so references to those last only until the next opening. Pointer tests go
 * through a DesktopHost, while the geometry and snapshot tests run without a display.
 */
#include "ui/panels/LensCard.h"

#include "core/ParameterLayout.h"
#include "ui/frame/DravoEditor.h"
#include "ui/frame/LookAndFeel.h"
#include "ui/panels/LensGlyph.h"

#include "support/DesktopHost.h"
#include "support/GestureRecorder.h"
#include "support/MouseEvents.h"
#include "support/PixelProbe.h"
#include "support/Snapshot.h"
#include "ui/panels/LightPathFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace dravo;

// The loops below run from here to 5 and index with lens + 1, so they rely on this being -1, next
// to HEAT's 0.
constexpr int bloom = LightPathView::bloom;

/** The strip at the bottom of a sheet tall enough for BLOOM's card, as in the editor: the
    cards open upwards from 6 px above the tiles. */
struct CardTest : test::LightPathFixture
{
    // The card's bottom is at 440 + 24 = 464, so BLOOM's 410 px card starts at 54 and fits uncut.
    CardTest() : LightPathFixture ({ 16, 440, 568, 156 }, { 600, 620 }) { sheet.setLookAndFeel (&lookAndFeel); }

    // lookAndFeel is a member of this struct and is destroyed before the sheet in the base, so the
    // sheet has to let go of it first.
    ~CardTest() override { sheet.setLookAndFeel (nullptr); }

    void set (const char* id, float value) { processor.setParameterById (id, value); }

    /** Where the card of a lens goes: centred over its slot, its bottom 6 px above the tiles,
        moved sideways to stay 8 px inside the sheet. */
    juce::Rectangle<float> placedCard (int lens, juce::Point<float> size) const
    {
        // BLOOM is not one of the lenses that change places, so it has the fixed slot 0 and
        // slotOf() is not asked.
        const auto slot = lens < 0 ? 0 : strip.slotOf (lens);
        const auto centreX = (float) strip.getX() + strip.slotCentre (slot);
        // 24 px below the strip's top; the tiles start 6 px further down, at 30.
        const auto bottom = (float) strip.getY() + 24.0f;
        // On this 600 px sheet a 400 px card can start between 8 and 600 - 8 - 400 = 192. One
        // centred at 300 starts at 100, while one centred at 60 is pushed right to 8.
        const auto x = juce::jlimit (8.0f, (float) sheet.getWidth() - 8.0f - size.x, centreX - size.x / 2.0f);
        return { x, bottom - size.y, size.x, size.y };
    }

    /** An area given relative to the card's top left, where a child placed there lands. */
    juce::Rectangle<int> onCard (juce::Rectangle<float> offset) const
    {
        // The card component shares the sheet's origin, so getCard() gives the same numbers in
        // both, and the bounds of the card's children can be compared with the result directly.
        return (offset + card.getCard().getPosition()).toNearestInt();
    }

    // One character per tile, BLOOM first, with an x where the tile is selected: "...x..." is lens
    // 2.
    juce::String marked()
    {
        juce::String s;
        for (int lens = bloom; lens < 6; ++lens)
            s << (tile (lens).selected ? "x" : ".");
        return s;
    }

    /** The card's area of the sheet, with a little of its shadow. */
    juce::Image cardSnapshot()
    {
        // Cut to the sheet, because the added 14 px can reach past its edge where a card is pushed
        // to 8 px from it.
        const auto area = card.getCard().expanded (14.0f).getSmallestIntegerContainer().getIntersection (sheet.getLocalBounds());
        return test::snapshotOf (sheet).getClippedImage (area);
    }

    theme::LookAndFeel lookAndFeel;
    // The strip keeps this one card through all openings, so the reference stays good for the
    // whole test.
    LensCard& card = strip.getCard();
};

/** The knob grid written out: knob k of n in a card at cardX, its box's top left. */
juce::Point<int> knobTopLeft (juce::Rectangle<float> cardArea, int k, int n, bool motion)
{
    // Up to four columns of 60 px cells, 6 px apart, centred as a block. Four columns are 3 * 6 +
    // 4 * 60 = 258 px wide and start 129 px left of the card's centre. Knob 5 of 7 is in column 1
    // of row 1, so 66 px right of and 80 px below knob 0.
    const auto c = juce::jlimit (1, 4, n);
    const auto gx = cardArea.getCentreX() - ((float) (c - 1) * 6.0f + 60.0f * (float) c) / 2.0f;
    // The motion rows take 166 px, which puts the first row of knobs 206 px below the card's top.
    const auto top = cardArea.getY() + 40.0f + (motion ? 166.0f : 0.0f);
    // The centre is rounded before the box is taken off it, so every box keeps whole pixels, 3 px
    // in from each side of its cell.
    const auto centreX = juce::roundToInt (gx + 66.0f * (float) (k % c) + 30.0f);
    const auto centreY = juce::roundToInt (top + 80.0f * (float) (k / c) + 36.0f);
    return { centreX - 27, centreY - 36 };
}
} // namespace

//==============================================================================
TEST_F (CardTest, EachCardOpensAboveItsTileSizedAndLaidOutFromItsRecord)
{
    SKIP_WITHOUT_DISPLAY();
    test::DesktopHost host (sheet);

    const char* hints[] { "bloom", "heat", "lift", "iris", "flicker", "trails", "haze" };

    for (int lens = bloom; lens < 6; ++lens)
    {
        const auto& record = strip.getLens (lens);
        host.click (nameOf (lens));
        host.wait (1000);

        ASSERT_TRUE (card.isVisible()) << record.title;
        EXPECT_EQ (card.getParentComponent(), &sheet);
        EXPECT_EQ (strip.getOpenLens(), lens);
        // lens + 1 dots, the x, then 5 - lens dots: always seven characters, with just the opened
        // tile marked.
        EXPECT_EQ (marked(), juce::String::repeatedString (".", lens + 1) + "x" + juce::String::repeatedString (".", 5 - lens))
            << record.title;
        EXPECT_EQ (card.getProperties()["hint"].toString(), hints[lens + 1]);

        // One row of knobs ends at 206 + 72 = 278, 12 px above the bottom of a 290 px card.
        // BLOOM's second row ends at 358 and its band runs from 364 to 398, again 12 px short of
        // the bottom at 410.
        const juce::Point<float> size (400.0f, lens == bloom ? 410.0f : 290.0f);
        EXPECT_EQ (LensCard::sizeFor (record), size) << record.title;
        EXPECT_EQ (card.getCard(), placedCard (lens, size)) << record.title;
        EXPECT_EQ (card.getAnchor(), tile (lens).getBounds().toFloat() + strip.getPosition().toFloat());

        // The knobs: labels from the record, tips, a 54 x 72 box each in the centred grid.
        const auto& knobs = card.getKnobs();
        // Has to stop the test on a mismatch, because the loop below indexes both lists with one
        // counter.
        ASSERT_EQ (knobs.size(), record.knobs.size()) << record.title;

        for (size_t k = 0; k < knobs.size(); ++k)
        {
            auto& knob = *knobs[k];
            EXPECT_EQ (knob.getLabel(), record.knobs[k].label.toUpperCase());
            EXPECT_EQ (knob.slider.getTooltip(), record.knobs[k].tip);
            EXPECT_EQ (knob.size, 42);
            EXPECT_EQ (knob.getBounds(), juce::Rectangle<int> (54, 72).withPosition (
                                             knobTopLeft (card.getCard(), (int) k, (int) knobs.size(), true)))
                << record.title << " knob " << k;
            EXPECT_TRUE (knob.isVisible());
        }

        EXPECT_EQ (card.columns(), lens == bloom ? 4 : (int) knobs.size());
        EXPECT_EQ (card.getToggle() != nullptr, lens == 3) << record.title;
        EXPECT_EQ (card.getBand().isVisible(), lens == bloom) << record.title;
        EXPECT_TRUE (card.getGraph().isVisible());
        EXPECT_EQ (card.getGraph().getBounds(), onCard ({ 12.0f, 40.0f, 376.0f, 80.0f }));
        EXPECT_EQ (card.getGraph().getMotionIndex(), record.motionIndex);
    }

    // BLOOM's seven knobs: four, then three from the left of the centred grid; the band below.
    strip.openCard (bloom);
    const auto& knobs = card.getKnobs();

    for (size_t k = 4; k < 7; ++k)
    {
        EXPECT_EQ (knobs[k]->getX(), knobs[k - 4]->getX());
        EXPECT_EQ (knobs[k]->getY(), knobs[k - 4]->getY() + 80);
    }

    // The middle between the first knob's left and the fourth's right is the card's centre, so the
    // full row is centred and the three knobs below hang from its left.
    EXPECT_NEAR ((float) (knobs[0]->getX() + knobs[3]->getRight()) / 2.0f, card.getCard().getCentreX(), 0.5f);
    EXPECT_EQ (card.getBand().getBounds(), onCard ({ 16.0f, 364.0f, 368.0f, 34.0f }));
}

TEST_F (CardTest, FlickersToggleSwitchesInvertAndHeatsCardHasNone)
{
    SKIP_WITHOUT_DISPLAY();
    test::DesktopHost host (sheet);

    strip.openCard (3);
    auto* toggle = card.getToggle();
    ASSERT_NE (toggle, nullptr);
    EXPECT_TRUE (card.isToggleBound());
    EXPECT_EQ (toggle->getButtonText(), "Invert");
    EXPECT_EQ (toggle->getColour(), lensColour (3));
    EXPECT_EQ (toggle->getBounds(), onCard ({ 300.0f, 13.0f, 64.0f, 18.0f }));

    const auto centre = toggle->getBounds().getCentre().toFloat();
    host.click (centre);
    EXPECT_FLOAT_EQ (amount ("flickerInvert"), 1.0f);
    host.wait (1000);
    host.click (centre);
    EXPECT_FLOAT_EQ (amount ("flickerInvert"), 0.0f);

    set ("flickerInvert", 1.0f);
    EXPECT_TRUE (toggle->getToggleState()) << "automation reaches it";

    strip.openCard (0);
    EXPECT_EQ (card.getToggle(), nullptr);
    EXPECT_FALSE (card.isToggleBound());
    EXPECT_EQ (card.getKnobs().size(), 2u);
    EXPECT_FALSE (card.getBand().isVisible());

    // A long description stops 6 px before the toggle, or 34 px before the card's edge.
    for (auto withToggle : { true, false })
    {
        // A copy, so the long description stays out of the strip's own record. The card is then
        // opened directly, past the strip.
        auto record = strip.getLens (withToggle ? 3 : 0);
        record.description = juce::String::repeatedString ("A description far too long for its row. ", 4);
        card.open (sheet, record, 300.0f, 400.0f, {});
        const auto end = withToggle ? card.getToggle()->getX() - 6 : juce::roundToInt (card.getCard().getRight()) - 34;
        const auto image = test::snapshotOf (sheet);
        const juce::Rectangle<int> header (0, juce::roundToInt (card.getCard().getY()) + 12, 0, 20);
        // The header is white, so any other colour in the strip of pixels counts as text.
        const auto inked = [] (juce::Colour c) { return ! test::nearColour (c, theme::white, 6); };
        // Two checks that belong together: text in the last 30 px shows that it uses the room it
        // has, and the 6 px after the end must be empty.
        EXPECT_FALSE (test::boundsOfPixels (image, header.withLeft (end - 30).withRight (end), inked).isEmpty());
        EXPECT_TRUE (test::boundsOfPixels (image, header.withLeft (end).withRight (end + 6), inked).isEmpty())
            << (withToggle ? "with" : "without") << " a toggle";
    }

    // The toggle is the one the record names, and only that one.
    auto record = strip.getLens (3);
    // The rest of the record stays FLICKER's, so only the parameter named here can decide what the
    // toggle is bound to.
    record.toggleId = ParamId::stutterPost;
    card.open (sheet, record, 300.0f, 400.0f, {});
    ASSERT_NE (card.getToggle(), nullptr);
    EXPECT_TRUE (card.getToggle()->isVisible());
    EXPECT_TRUE (card.isToggleBound());
    EXPECT_TRUE (card.getToggle()->getToggleState()) << "POST is on by default";
    host.wait (1000);
    host.click (card.getToggle()->getBounds().getCentre().toFloat());
    EXPECT_FALSE (card.getToggle()->getToggleState());
    EXPECT_FLOAT_EQ (amount ("stutterPost"), 0.0f);
    // Still 1 from the automation step above: the click went to the other parameter alone.
    EXPECT_FLOAT_EQ (amount ("flickerInvert"), 1.0f);
}

TEST_F (CardTest, PillsSetTheShapeAndTheRate)
{
    SKIP_WITHOUT_DISPLAY();
    test::DesktopHost host (sheet);
    strip.openCard (0);
    test::GestureRecorder gestures (processor);

    // Pins the last name of each list, since the item numbers below are written out. Ten shapes
    // are items 100 to 109, nine rates are 120 to 128.
    EXPECT_EQ (motionShapeNames[9], "Rnd");
    EXPECT_EQ (motionRateNames[8], "16 bars");

    host.moveTo (card.itemRect (102).getCentre());
    EXPECT_EQ (card.getHoverItem(), 102);
    // An item's number less the first of its row is the value it sets: 109 - 100 = 9 for the
    // shape, and 128 - 120 = 8 for the rate further down.
    host.click (card.itemRect (109).getCentre());
    EXPECT_FLOAT_EQ (amount ("heatMoShape"), 9.0f);
    host.wait (1000);
    host.click (card.itemRect (128).getCentre());
    EXPECT_FLOAT_EQ (amount ("heatMoRate"), 8.0f);
    EXPECT_EQ (gestures.gestures ("heatMoShape"), 1);
    EXPECT_EQ (gestures.gestures ("heatMoRate"), 1);

    // The rows fill the card between their captions and the right margin.
    const auto cardArea = card.getCard();
    EXPECT_FLOAT_EQ (card.itemRect (100).getX() - cardArea.getX(), 58.0f);
    // 388 is the 400 px card less a 12 px margin. Both rows end there although they hold ten and
    // nine pills.
    EXPECT_NEAR (card.itemRect (109).getRight() - cardArea.getX(), 388.0f, 1.0e-3f);
    EXPECT_NEAR (card.itemRect (128).getRight() - cardArea.getX(), 388.0f, 1.0e-3f);
    // 110 and 129 are one past the last pill of their rows and have no area to hit.
    EXPECT_TRUE (card.itemRect (110).isEmpty());
    EXPECT_TRUE (card.itemRect (129).isEmpty());

    // Between two pills, and on a gap, nothing.
    const auto gap = juce::Point<float> (card.itemRect (100).getRight() + 1.0f, card.itemRect (100).getCentreY());
    EXPECT_EQ (card.itemAt (gap), -1);
    // Called directly, as no pointer could reach numbers without a pill. Both lie outside the two
    // rows and must change neither value.
    card.itemClicked (115);
    card.itemClicked (140);
    EXPECT_FLOAT_EQ (amount ("heatMoShape"), 9.0f);
    EXPECT_FLOAT_EQ (amount ("heatMoRate"), 8.0f);

    host.wait (1000);
    host.click (card.closeBox().getCentre());
    EXPECT_FALSE (card.isVisible());
    EXPECT_EQ (marked(), ".......");
}

TEST_F (CardTest, TheDepthBarJumpsToThePressAndFollowsTheDrag)
{
    SKIP_WITHOUT_DISPLAY();
    test::DesktopHost host (sheet);
    strip.openCard (0);
    set ("heatMoShape", 1.0f);

    const auto bar = card.depthBar();
    // 130 + 258 = 388, the same right margin as the pills above it.
    EXPECT_EQ (bar - card.getCard().getPosition(), juce::Rectangle<float> (130.0f, 174.0f, 258.0f, 20.0f));
    const auto y = bar.getCentreY();

    host.click ({ bar.getX(), y });
    EXPECT_FLOAT_EQ (amount ("heatMoDepth"), 0.0f) << "its left end";
    host.wait (1000);
    // Slightly inside the right edge so that the press still hits the bar: 257.9 / 258 is 0.9996,
    // within the tolerance of 1.
    host.click ({ bar.getRight() - 0.1f, y });
    EXPECT_NEAR (amount ("heatMoDepth"), 1.0f, 1.0e-3f) << "its right end";
    host.wait (1000);

    // Pressed 30 px in and dragged to the centre, the depth is 0.5: it follows where the pointer
    // is, not how far it has moved.
    host.press ({ bar.getX() + 30.0f, y });
    host.dragTo ({ bar.getCentreX(), y });
    EXPECT_NEAR (amount ("heatMoDepth"), 0.5f, 1.0e-3f);
    // 80 px past the bar is also outside the 400 px card. The held drag stays with the bar and
    // clamps, and leaving the card this way does not dismiss it.
    host.dragTo ({ bar.getRight() + 80.0f, y - 40.0f });
    EXPECT_FLOAT_EQ (amount ("heatMoDepth"), 1.0f);
    host.dragTo ({ bar.getX() - 80.0f, y });
    EXPECT_FLOAT_EQ (amount ("heatMoDepth"), 0.0f);
    host.release();
    EXPECT_TRUE (card.isVisible());

    // The graph's drag sets the same depth.
    auto& graph = card.getGraph();
    const auto graphCentre = graph.getBounds().getCentre().toFloat();
    host.wait (1000);
    host.drag (graphCentre, graphCentre.translated (0.0f, -30.0f), 3);
    // The graph's drag is relative: from the 0 left by the bar, 30 px up gives 0.3, so 100 px
    // cover the whole range.
    EXPECT_NEAR (amount ("heatMoDepth"), 0.3f, 1.0e-5f);

    // Shape 0 reads "off" whatever the depth. For other shapes the depth is clamped and rounded,
    // so 7 gives 100% and not a number gives 0%.
    EXPECT_EQ (LensCard::depthText (0, 0.5f), "DEPTH  off");
    EXPECT_EQ (LensCard::depthText (1, 0.5f), "DEPTH  50%");
    EXPECT_EQ (LensCard::depthText (9, 0.004f), "DEPTH  0%");
    EXPECT_EQ (LensCard::depthText (2, 7.0f), "DEPTH  100%");
    EXPECT_EQ (LensCard::depthText (2, std::nanf ("")), "DEPTH  0%");
}

TEST_F (CardTest, TheDepthFillIsPaleWhileTheShapeIsOffAndKeepsTheDepth)
{
    strip.openCard (0);
    set ("heatMoDepth", 0.5f);
    const auto bar = card.depthBar();
    // At depth 0.5 the fill is 129 of the bar's 258 px. One probe sits 24 px in, the other 40 px
    // past the fill's end.
    const juce::Point<int> inFill (juce::roundToInt (bar.getX()) + 24, juce::roundToInt (bar.getY()) + 4);
    const juce::Point<int> pastFill (juce::roundToInt (bar.getCentreX()) + 40, inFill.y);

    for (auto [shape, alpha] : { std::pair { 0.0f, 0.14f }, { 1.0f, 0.35f } })
    {
        // Only the shape changes between the two passes. The fill must keep its length and change
        // its strength alone.
        set ("heatMoShape", shape);
        const auto image = test::snapshotOf (sheet);
        EXPECT_TRUE (test::nearColour (image.getPixelAt (inFill.x, inFill.y),
                                       theme::white.overlaidWith (lensColour (0).withAlpha (alpha)), 3))
            << "shape " << shape;
        EXPECT_TRUE (test::nearColour (image.getPixelAt (pastFill.x, pastFill.y), theme::white, 3)) << shape;
    }
}

//==============================================================================
TEST_F (CardTest, ItsRefreshFollowsTheMotionValues)
{
    SKIP_WITHOUT_DISPLAY();
    test::DesktopHost host (sheet);
    strip.openCard (0);
    // Opening clears the signature, so it stays empty until the first refresh().
    EXPECT_EQ (card.getSignature(), "");

    card.refresh();
    // Shape, rate and depth in that order, here with the values the parameters start at.
    EXPECT_EQ (card.getSignature(), "0 4 0.5");
    EXPECT_NE (card.getGraph().getSignature(), "") << "the graph refreshes with it";

    set ("heatMoShape", 5.0f);
    set ("heatMoRate", 2.0f);
    card.refresh();
    EXPECT_EQ (card.getSignature(), "5 2 0.5");

    // BLOOM's card reads BLOOM's motion; a reopening starts afresh.
    strip.openCard (bloom);
    EXPECT_EQ (card.getSignature(), "");
    set ("bloomMoDepth", 0.25f);
    // The strip's refresh() reaches the card too, so the card needs no call of its own while it is
    // open.
    strip.refresh();
    EXPECT_EQ (card.getSignature(), "0 4 0.25");

    // Hidden, it does nothing.
    card.dismiss();
    set ("bloomMoShape", 3.0f);
    strip.refresh();
    // The new shape 3 would have made this start with "3"; the old text shows that the hidden card
    // was left alone.
    EXPECT_EQ (card.getSignature(), "0 4 0.25");
}

TEST_F (CardTest, CardPadlocksAreTheProcessorsList)
{
    SKIP_WITHOUT_DISPLAY();
    test::DesktopHost host (sheet);

    processor.setLocked ("blur", true);
    strip.openCard (bloom);
    const auto& knobs = card.getKnobs();
    EXPECT_TRUE (knobs[1]->getPadlock().locked);
    // A closed padlock shows without the pointer being near. An open one appears only while its
    // knob is hovered, hence the move before the click below.
    EXPECT_TRUE (knobs[1]->getPadlock().isVisible());
    EXPECT_FALSE (knobs[0]->getPadlock().locked);

    // Locked on the card, the tile shows it too.
    host.moveTo (knobs[0]->getBounds().getCentre().toFloat());
    ASSERT_TRUE (knobs[0]->getPadlock().isVisible());
    // The padlock is a child of the knob, so its centre is converted to the sheet's coordinates,
    // which the host clicks in.
    host.click (sheet.getLocalPoint (&knobs[0]->getPadlock(), knobs[0]->getPadlock().getLocalBounds().getCentre()).toFloat());
    EXPECT_TRUE (processor.isLocked ("bloomAmt"));
    EXPECT_TRUE (knobs[0]->getPadlock().locked);
    EXPECT_TRUE (card.isVisible());

    // Locked on a tile (its right-click closes the card), the card shows it when it opens.
    host.wait (1000);
    // One press does two things: it falls outside the card and dismisses it, and it still reaches
    // the tile and locks the lens.
    host.click (bodyOf (0), juce::ModifierKeys::rightButtonModifier);
    EXPECT_FALSE (card.isVisible());
    EXPECT_TRUE (processor.isLocked ("heatAmt"));
    strip.openCard (0);
    EXPECT_TRUE (card.getKnobs()[0]->getPadlock().locked);
    EXPECT_FALSE (card.getKnobs()[1]->getPadlock().locked);

    processor.setLocked ("heatAmt", false);
    strip.openCard (0);
    EXPECT_FALSE (card.getKnobs()[0]->getPadlock().locked);
}

TEST_F (CardTest, APressOutsideDismissesItAndUnmarksTheTiles)
{
    SKIP_WITHOUT_DISPLAY();
    test::DesktopHost host (sheet);

    host.click (nameOf (2));
    ASSERT_TRUE (card.isVisible());
    EXPECT_EQ (marked(), "...x...");

    // Inside the card, off its items: it stays.
    host.wait (1000);
    // A point in the header, where there is neither a pill nor a knob.
    host.click (card.getCard().getPosition().translated (200.0f, 30.0f));
    EXPECT_TRUE (card.isVisible());

    for (auto outside :
         { juce::Point<float> (4.0f, 4.0f), juce::Point<float> (300.0f, 467.0f), juce::Point<float> (590.0f, 300.0f) })
    {
        // Opened again on each pass, because the press of the pass before has closed it.
        strip.openCard (2);
        host.wait (1000);
        host.click (outside);
        EXPECT_FALSE (card.isVisible()) << outside.toString();
        EXPECT_EQ (strip.getOpenLens(), LightPathView::noCard);
        EXPECT_EQ (marked(), ".......");
    }

    // A press on another tile's name closes this card and opens that one.
    strip.openCard (2);
    host.wait (1000);
    host.click (nameOf (4));
    EXPECT_TRUE (card.isVisible());
    EXPECT_EQ (card.getLens().title, "TRAILS");
    EXPECT_EQ (marked(), ".....x.");
}

TEST_F (CardTest, EveryOpeningMakesNewKnobsBoundToTheParameters)
{
    SKIP_WITHOUT_DISPLAY();
    test::DesktopHost host (sheet);

    strip.openCard (0);
    // A SafePointer turns null when its component is deleted, so it can show that the old knob is
    // gone without touching it.
    juce::Component::SafePointer<Knob> heatKnob (card.getKnobs()[0].get());
    strip.openCard (2);
    EXPECT_EQ (heatKnob.getComponent(), nullptr) << "the last lens's knobs are gone";
    ASSERT_EQ (card.getKnobs().size(), 3u);

    // Valid only until the next openCard(), which replaces the knobs.
    auto& cut = *card.getKnobs()[1];
    set ("irisCut", 0.5f);
    // From parameter to slider; the drag below checks the other direction, as one host gesture.
    EXPECT_DOUBLE_EQ (cut.slider.getValue(), 0.5);

    test::GestureRecorder gestures (processor);
    const auto face = sheet.getLocalPoint (&cut.slider, cut.slider.getLocalBounds().getCentre()).toFloat();
    host.drag (face, face.translated (0.0f, -44.0f), 4);
    EXPECT_GT (amount ("irisCut"), 0.6f) << "a drag up raises it";
    EXPECT_EQ (gestures.gestures ("irisCut"), 1);

    // The toggle too: a new one each time, bound, its attachment gone first.
    strip.openCard (3);
    // Reopening the same lens must also build a new toggle, not keep the old one.
    juce::Component::SafePointer<LensToggle> firstToggle (card.getToggle());
    strip.openCard (3);
    EXPECT_EQ (firstToggle.getComponent(), nullptr);
    ASSERT_NE (card.getToggle(), nullptr);
    set ("flickerInvert", 1.0f);
    EXPECT_TRUE (card.getToggle()->getToggleState());
    strip.openCard (5);
    EXPECT_EQ (card.getToggle(), nullptr);
}

//==============================================================================
TEST_F (CardTest, ASmallWindowShrinksTheCardAndTheKnobsKeepTheirOffsets)
{
    strip.openCard (bloom);
    // Measured in the tall sheet, relative to the card's top left, so they can be compared with
    // those of a card somewhere else.
    std::vector<juce::Rectangle<float>> offsets;
    const auto offsetOf = [] (const juce::Component& c, const LensCard& on)
    { return c.getBounds().toFloat() - on.getCard().getPosition(); };

    for (const auto& knob : card.getKnobs())
        offsets.push_back (offsetOf (*knob, card));

    const auto graphOffset = offsetOf (card.getGraph(), card);

    // The sheet of the strip tests: 176 px high, the card cut to fit 8 px inside it.
    juce::Component small;
    small.setSize (588, 176);
    LightPathView smallStrip (processor);
    small.addAndMakeVisible (smallStrip);
    smallStrip.setBounds (10, 10, 568, 156);
    smallStrip.openCard (bloom);

    auto& smallCard = smallStrip.getCard();
    const auto area = smallCard.getCard();
    // The 410 px card is cut to 176 - 16 = 160 px and set 8 px from the top, so it covers the
    // tiles instead of ending above them.
    EXPECT_EQ (area, juce::Rectangle<float> (8.0f, 8.0f, 400.0f, 160.0f));

    for (size_t k = 0; k < offsets.size(); ++k)
        EXPECT_EQ (offsetOf (*smallCard.getKnobs()[k], smallCard), offsets[k]) << k;

    EXPECT_EQ (offsetOf (smallCard.getGraph(), smallCard), graphOffset);
    // The band is placed from the bottom, 46 px above it: 160 - 46 = 114 here, 410 - 46 = 364 in
    // the full card.
    EXPECT_EQ (offsetOf (smallCard.getBand(), smallCard), juce::Rectangle<float> (16.0f, 114.0f, 368.0f, 34.0f))
        << "the band keeps to the bottom";

    // A parent too narrow for the motion rows: no pills and no DEPTH bar, and a press where
    // it would be sets nothing.
    juce::Component narrow;
    narrow.setSize (158, 400);
    LensCard narrowCard (processor);
    narrowCard.open (narrow, strip.getLens (0), 79.0f, 392.0f, {});
    EXPECT_FLOAT_EQ (narrowCard.getCard().getWidth(), 142.0f);
    // The card is 158 - 16 = 142 px wide. The bar would run from 130 to 142 - 12 = 130, which
    // leaves it no width.
    EXPECT_FLOAT_EQ (narrowCard.depthBar().getWidth(), 0.0f);
    const auto at = narrowCard.depthBar().getPosition();
    set ("heatMoDepth", 0.4f);
    // A bar without width has no fraction to turn a press into, so the press and the drag must
    // leave the 0.4 as it is.
    narrowCard.mouseDown (test::makeMouseEvent (narrowCard, at));
    narrowCard.mouseDrag (test::makeMouseEvent (narrowCard, at.translated (30.0f, 0.0f), {}, 1, at, true));
    EXPECT_FLOAT_EQ (amount ("heatMoDepth"), 0.4f);
    EXPECT_TRUE (narrowCard.isVisible());
    // The image is not looked at; painting such a card just has to get through.
    test::snapshotOf (narrow);

    // No room at all.
    juce::Component none;
    none.setSize (10, 10);
    LensCard noneCard (processor);
    noneCard.open (none, strip.getLens (bloom), 5.0f, 5.0f, {});
    // 10 px cannot hold a margin of 8 on both sides, so the card must come out empty rather than
    // with a negative size.
    EXPECT_TRUE (noneCard.getCard().isEmpty());
    EXPECT_TRUE (noneCard.depthBar().isEmpty());
    test::snapshotOf (none);
}

TEST (LensCardInTheEditor, OpensWholeInTheSmallestWindow)
{
    test::EditorWithStrip window ({ 672, 546 });
    auto& editor = window.editor;
    auto* strip = window.strip;
    ASSERT_NE (strip, nullptr);
    strip->openCard (bloom);
    auto& card = strip->getCard();
    ASSERT_TRUE (card.isVisible());
    EXPECT_EQ (card.getParentComponent(), &editor.getSurface());
    EXPECT_EQ (card.getCard(), juce::Rectangle<float> (8.0f, 184.0f, 400.0f, 410.0f)) << "kept 8 px inside on the left";

    // In its parent the card ends at 184 + 410 = 594, more than the window's height of 546. The
    // two do not share a scale, so the area is converted to the window's coordinates before the
    // check.
    const auto inWindow = editor.getLocalArea (&card, card.getCard());
    EXPECT_TRUE (editor.getLocalBounds().toFloat().contains (inWindow)) << inWindow.toString();
    EXPECT_EQ (card.getKnobs().size(), 7u);
    EXPECT_FALSE (test::snapshotOf (editor).isNull());
}

//==============================================================================
TEST_F (CardTest, SnapshotHeatMovingWhilePlaying)
{
    for (auto [id, value] : { std::pair { "heatAmt", 0.55f },
                              { "heatColor", -0.3f },
                              { "heatMoShape", 1.0f },
                              { "heatMoRate", 4.0f },
                              { "heatMoDepth", 0.6f } })
        set (id, value);

    strip.openCard (0);
    // A fixed position in beats, so the moving parts are painted in the same place on every run.
    playAt (5.5);
    EXPECT_TRUE (test::matchesSnapshot (cardSnapshot(), "ui/panels/LensCardHeat"));
}

TEST_F (CardTest, SnapshotFlickerShowingItsGate)
{
    for (auto [id, value] : { std::pair { "flickerAmt", 0.8f },
                              { "flickerRate", 2.0f },
                              { "flickerShape", 0.3f },
                              { "flickerInvert", 1.0f },
                              { "flickerMoDepth", 0.4f } })
        set (id, value);

    strip.openCard (3);
    // No motion shape is set above, only a depth. The mode is checked first, so that a wrong one
    // is named here and not just seen as a picture that differs.
    EXPECT_TRUE (card.getGraph().isGateMode());
    EXPECT_TRUE (test::matchesSnapshot (cardSnapshot(), "ui/panels/LensCardFlicker"));
}

TEST_F (CardTest, SnapshotBloomWithItsBand)
{
    for (auto [id, value] : { std::pair { "bloomAmt", 0.45f },
                              { "focus", -0.4f },
                              { "bloomMoShape", 2.0f },
                              { "bloomMoRate", 5.0f },
                              { "bloomMoDepth", 0.35f },
                              { "lowCut", 120.0f },
                              { "highCut", 4500.0f } })
        set (id, value);

    // Locked before the opening, so that the picture includes a closed padlock.
    processor.setLocked ("swell", true);
    strip.openCard (bloom);
    EXPECT_TRUE (test::matchesSnapshot (cardSnapshot(), "ui/panels/LensCardBloom"));
}
