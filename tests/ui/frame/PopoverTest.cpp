/*
 * Drives a popover card through a small subclass with two rows, covering its placement, clicks,
 * hover, dismissal, keyboard focus, lifetime and painting. The popover is an overlay that covers
 * its parent, with the card as a rectangle inside it: attachTo sets the overlay and the anchor,
 * setCard places the card within it, and show makes it visible. Where geometry and item logic are
 * enough, tests call the mouse handlers directly with made-up events; where it matters which
 * component gets a press, they use a window on the desktop. Closing goes through dismiss, which
 * reports to onDismiss once for each change from visible to hidden.
 */
#include "ui/frame/HostKeyboardFocus.h"
#include "ui/frame/LookAndFeel.h"
#include "ui/frame/Popover.h"
#include "ui/frame/Theme.h"

#include "support/DesktopHost.h"
#include "support/MouseEvents.h"
#include "support/PixelProbe.h"
#include "support/Snapshot.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace dravo;

/** A card with two rows (items 0 and 1) under a caption. */
struct TwoRowCard : Popover
{
    // Derived from the card's current place, and used for both painting and hit testing so that
    // the two cannot drift apart. Rows are 28 px high at a distance of 30. With the card from
    // open() at (40, 50), row 0 covers y from 84 to 112 and row 1 from 114 to 142.
    juce::Rectangle<float> row (int item) const
    {
        return { card.getX() + 12.0f, card.getY() + 34.0f + 30.0f * (float) item, card.getWidth() - 24.0f, 28.0f };
    }

    int itemAt (juce::Point<float> p) override
    {
        for (int item = 0; item < 2; ++item)
            if (row (item).contains (p))
                return item;

        // Stands for no item. The 2 px gap between the rows, the caption and the card's margins
        // all end up here.
        return -1;
    }

    void itemClicked (int item) override { clicked.push_back (item); }

    void paintContent (juce::Graphics& g) override
    {
        paintCaption (g, "Pick one", { card.getX() + 14.0f, card.getY() + 12.0f, 200.0f, 16.0f });
        // The last argument is the space kept free at the right end of the row. The second row
        // reserves 40 px and has a text too long for the rest, so the painting test can see where
        // it is cut.
        paintListRow (g, row (0), "The selected one", true, hoverItem == 0, 0.0f);
        paintListRow (g, row (1), "A row whose text is far too long to fit in the card", false, hoverItem == 1, 40.0f);
    }

    std::vector<int> clicked;
};

/** Records the presses that reach it. */
struct PressTarget : juce::Component
{
    void mouseDown (const juce::MouseEvent&) override { ++presses; }
    int presses = 0;
};

/** A window with a component filling it below the popover, and an opener control. */
struct PopoverTest : ::testing::Test
{
    PopoverTest()
    {
        // The window gets its size first because the component below copies its bounds. The opener
        // is added after that component and so lies above it, otherwise presses at its place would
        // land on the one below.
        window.setSize (400, 300);
        window.addAndMakeVisible (below);
        below.setBounds (window.getLocalBounds());
        window.addAndMakeVisible (opener);
        opener.setBounds (300, 10, 60, 24);
        popover.onDismiss = [this] { ++dismissals; };
    }

    void open()
    {
        // Attaching comes first, since it gives the overlay the parent's size and setCard fits the
        // card into that size. Placed beforehand, the card would be squeezed into an overlay of no
        // size.
        popover.attachTo (window, opener.getBounds().toFloat());
        popover.setCard ({ 40.0f, 50.0f, 240.0f, 110.0f });
        popover.show (true);
    }

    // Takes the place of the press apart from that of the event, so a release at a chosen distance
    // can be made without a real drag.
    juce::MouseEvent event (juce::Point<float> at, juce::Point<float> pressedAt, juce::ModifierKeys mods = {})
    {
        return test::makeMouseEvent (popover, at, mods, 1, pressedAt);
    }

    // Declared first and so destroyed last: the popover, the opener and the component below are
    // gone before the window that holds them.
    juce::Component window;
    PressTarget below, opener;
    TwoRowCard popover;
    int dismissals = 0;
};
} // namespace

//==============================================================================
TEST (PopoverCard, PlacedEightPixelsInsideTheOverlay)
{
    struct Case
    {
        const char* name;
        int w, h;
        juce::Rectangle<float> wanted, card;
    };

    // The card keeps 8 px to each edge. It is shifted if it fits and shrunk only if it does not:
    // at the far right x becomes 400 - 8 - 100 = 292, and a width of 500 becomes 400 - 16 = 384.
    // An overlay narrower than both margins yields an empty card and not a negative size.
    const Case cases[] {
        { "fits", 400, 300, { 20, 30, 100, 50 }, { 20, 30, 100, 50 } },
        { "left of the margin", 400, 300, { 2, 30, 100, 50 }, { 8, 30, 100, 50 } },
        { "far right", 400, 300, { 390, 30, 100, 50 }, { 292, 30, 100, 50 } },
        { "far down", 400, 300, { 20, 280, 100, 50 }, { 20, 242, 100, 50 } },
        { "too wide", 400, 300, { 50, 20, 500, 50 }, { 8, 20, 384, 50 } },
        { "too tall", 400, 300, { 20, 100, 100, 400 }, { 20, 8, 100, 284 } },
        { "wider than the room, left of it", 400, 300, { -30, -30, 900, 900 }, { 8, 8, 384, 284 } },
        { "just fits", 400, 300, { 8, 8, 384, 284 }, { 8, 8, 384, 284 } },
        { "overlay smaller than the margins", 10, 12, { 20, 3, 50, 50 }, { 8, 8, 0, 0 } },
    };

    for (const auto& c : cases)
    {
        TwoRowCard popover;
        // A size of its own is enough for placing the card; no parent is involved.
        popover.setSize (c.w, c.h);
        popover.setCard (c.wanted);
        EXPECT_EQ (popover.getCard(), c.card) << c.name;
    }
}

TEST_F (PopoverTest, AttachingCoversTheParentAndRemembersTheAnchor)
{
    open();
    EXPECT_EQ (popover.getParentComponent(), &window);
    EXPECT_EQ (popover.getBounds(), window.getLocalBounds());
    EXPECT_EQ (popover.getAnchor(), juce::Rectangle<float> (300, 10, 60, 24));
    // The last child is the topmost one, so the popover lies above the opener although both belong
    // to the same window.
    EXPECT_EQ (window.getChildComponent (window.getNumChildComponents() - 1), &popover) << "on top";
    EXPECT_TRUE (popover.isVisible());

    // Attached again: the same child, not a second one.
    const auto children = window.getNumChildComponents();
    popover.attachTo (window, { 1, 2, 3, 4 });
    EXPECT_EQ (window.getNumChildComponents(), children);
    EXPECT_EQ (popover.getAnchor(), juce::Rectangle<float> (1, 2, 3, 4));
}

TEST_F (PopoverTest, AClickIsAReleaseWithinThreePixels)
{
    open();
    const auto at = popover.row (1).getCentre();

    struct Case
    {
        float dx, dy;
        bool clicks;
    };

    // The distance is measured in a straight line and 3 px still counts. (2.1, 2.1) is 2.97 px
    // away and clicks, while (2.5, 2.5) is 3.54 px away and does not. The sideways cases stay
    // within the row, so it is the distance that rejects them and not a missed item.
    for (const auto c : { Case { 0, 0, true }, Case { 3, 0, true }, Case { 0, -3, true }, Case { 2.1f, 2.1f, true },
                          Case { 4, 0, false }, Case { 3.5f, 0, false }, Case { 2.5f, 2.5f, false }, Case { 0, 40, false } })
    {
        popover.clicked.clear();
        popover.mouseUp (event (at.translated (c.dx, c.dy), at));
        EXPECT_EQ (popover.clicked.size(), c.clicks ? 1u : 0u) << c.dx << ", " << c.dy;
    }

    // A release on no item, and any release while hidden, click nothing.
    popover.clicked.clear();
    // 2 px in from the corner is on the card but on neither row, and press and release coincide,
    // so it is the missing item that prevents the click.
    popover.mouseUp (event (popover.getCard().getTopLeft().translated (2, 2), popover.getCard().getTopLeft().translated (2, 2)));
    popover.setVisible (false);
    popover.mouseUp (event (at, at));
    EXPECT_TRUE (popover.clicked.empty());
}

TEST_F (PopoverTest, EscapeAloneDismissesOnce)
{
    open();
    using K = juce::KeyPress;
    // Returning false leaves the key to others, so combinations with Escape can still be used
    // elsewhere.
    for (const auto mods : { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier })
        EXPECT_FALSE (popover.keyPressed (K (K::escapeKey, mods, 0))) << mods;
    EXPECT_FALSE (popover.keyPressed (K ('a')));
    EXPECT_TRUE (popover.isVisible());
    EXPECT_EQ (dismissals, 0);

    EXPECT_TRUE (popover.keyPressed (K (K::escapeKey)));
    EXPECT_FALSE (popover.isVisible());
    EXPECT_EQ (dismissals, 1);

    // Hidden: neither another Escape nor a dismiss calls onDismiss again.
    popover.keyPressed (K (K::escapeKey));
    popover.dismiss();
    EXPECT_EQ (dismissals, 1);

    // Shown again, it closes again: once per visible-to-hidden change.
    open();
    popover.dismiss();
    popover.dismiss();
    EXPECT_EQ (dismissals, 2);
}

TEST_F (PopoverTest, APopoverDeletedWhileItHidesCallsNothing)
{
    // The owner deletes the card as soon as it hides: onDismiss must not run on a dead object.
    auto owned = std::make_unique<TwoRowCard>();
    int calls = 0;
    owned->onDismiss = [&calls] { ++calls; };
    owned->attachTo (window, {});
    owned->setCard ({ 10, 10, 100, 100 });
    owned->show (false);

    struct DeleteOnHide : juce::ComponentListener
    {
        std::unique_ptr<TwoRowCard>* card;
        void componentVisibilityChanged (juce::Component&) override { card->reset(); }
    } deleter;
    deleter.card = &owned;
    // The listener is added after show(), since becoming visible is reported to it as well and
    // would delete the card too early.
    owned->addComponentListener (&deleter);

    // The listener runs while the card is being hidden, so the object is destroyed in the middle
    // of this call. From then on dismiss() must not touch its members, onDismiss included.
    owned->dismiss();
    EXPECT_EQ (owned, nullptr);
    EXPECT_EQ (calls, 0);
}

TEST_F (PopoverTest, HitsTheCardAndTheAnchorUnlessModal)
{
    open();
    // The right and bottom edges are exclusive. The card spans x from 40 to 280 and y from 50 to
    // 160, so (279, 159) hits and (280, 50) does not. The anchor counts as part of the popover,
    // which is why (310, 20) hits.
    const auto card = popover.getCard().toNearestInt();

    struct Case
    {
        juce::Point<int> p;
        bool hit;
    };

    for (const auto c : { Case { card.getTopLeft(), true }, Case { card.getBottomRight() - juce::Point<int> (1, 1), true },
                          Case { { card.getRight(), card.getY() }, false }, Case { { card.getX(), card.getBottom() }, false },
                          Case { { 310, 20 }, true }, Case { { 5, 5 }, false }, Case { { 200, 250 }, false } })
    {
        EXPECT_EQ (popover.hitTest (c.p.x, c.p.y), c.hit) << c.p.toString();
    }

    popover.modal = true;
    EXPECT_TRUE (popover.hitTest (5, 5));
    EXPECT_TRUE (popover.hitTest (200, 250));
}

TEST_F (PopoverTest, PressesOutsideTheCard)
{
    SKIP_WITHOUT_DISPLAY();
    test::DesktopHost host (window);

    // Not modal: the press reaches what is below, and the popover closes all the same.
    open();
    // This point is left of the card and outside the anchor, so the hit test lets the press
    // through to the component below. The popover closes although the press never arrives at it as
    // its own.
    host.click ({ 20.0f, 250.0f });
    EXPECT_EQ (below.presses, 1);
    EXPECT_FALSE (popover.isVisible());
    EXPECT_EQ (dismissals, 1);

    // Modal: the overlay swallows the press.
    popover.modal = true;
    open();
    host.wait (1000);
    host.click ({ 20.0f, 250.0f });
    EXPECT_EQ (below.presses, 1);
    EXPECT_FALSE (popover.isVisible());
    EXPECT_EQ (dismissals, 2);

    // A press inside the card keeps it open (and reaches the card only).
    popover.modal = false;
    open();
    host.wait (1000);
    // 40 px below the card's centre is y = 145, under the last row and above the card's bottom at
    // 160. The press hits no item, so staying open is owed to the card itself.
    host.click (popover.getCard().getCentre().translated (0, 40));
    EXPECT_TRUE (popover.isVisible());
    EXPECT_EQ (below.presses, 1);

    // The anchor: the press closes the popover and never reaches the opener, which would open it again.
    host.wait (1000);
    host.click (opener.getBounds().toFloat().getCentre());
    EXPECT_FALSE (popover.isVisible());
    EXPECT_EQ (opener.presses, 0);
    EXPECT_EQ (dismissals, 3);

    // Hidden, it lets every press through and dismisses nothing.
    host.wait (1000);
    host.click (opener.getBounds().toFloat().getCentre());
    EXPECT_EQ (opener.presses, 1);
    EXPECT_EQ (dismissals, 3);
}

TEST_F (PopoverTest, HoverFollowsTheItemUnderTheMouse)
{
    open();
    // Moves to row 1 first, as an item number of 0 would be harder to tell from a value that was
    // never set.
    popover.mouseMove (event (popover.row (1).getCentre(), popover.row (1).getCentre()));
    EXPECT_EQ (popover.getHoverItem(), 1);
    EXPECT_EQ (popover.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    popover.mouseMove (event (popover.getCard().getTopLeft(), popover.getCard().getTopLeft()));
    EXPECT_EQ (popover.getHoverItem(), -1);
    EXPECT_EQ (popover.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));

    popover.mouseMove (event (popover.row (0).getCentre(), popover.row (0).getCentre()));
    popover.mouseExit (event ({ -5, -5 }, { -5, -5 }));
    EXPECT_EQ (popover.getHoverItem(), -1);

    // Every opening starts without a hover.
    popover.mouseMove (event (popover.row (0).getCentre(), popover.row (0).getCentre()));
    // Opened again while still visible, so clearing the hover cannot depend on having been hidden
    // in between.
    open();
    EXPECT_EQ (popover.getHoverItem(), -1);
}

// Needs the display's keyboard focus: runs alone (tests/CMakeLists.txt).
using PopoverFocusTest = PopoverTest;

TEST_F (PopoverFocusTest, TakesTheKeyboardOnlyWhenTheHostDoesNotKeepIt)
{
    SKIP_WITHOUT_DISPLAY();
    test::DesktopHost host (window);

    open();
    EXPECT_TRUE (popover.hasKeyboardFocus (false)) << "so that Escape reaches it";
    popover.dismiss();

    below.setWantsKeyboardFocus (true);
    below.grabKeyboardFocus();
    ASSERT_TRUE (below.hasKeyboardFocus (false));

    // Set on the window but asked for through the popover, which is still its child after the
    // dismissal. The flag is therefore found through the parents, and one setting on the window
    // serves the components inside it.
    window.getProperties().set (hostTransportKeysProperty(), true);
    EXPECT_TRUE (hostTransportKeysActive (&popover));
    open();
    EXPECT_TRUE (popover.isVisible());
    EXPECT_FALSE (popover.getWantsKeyboardFocus());
    EXPECT_TRUE (below.hasKeyboardFocus (false)) << "the focus stays where it was";

    // Without grabbing, no focus either way.
    window.getProperties().remove (hostTransportKeysProperty());
    popover.dismiss();
    popover.attachTo (window, {});
    popover.show (false);
    EXPECT_TRUE (below.hasKeyboardFocus (false));
}

TEST_F (PopoverTest, ClickElsewhereFollowsANewTopLevel)
{
    SKIP_WITHOUT_DISPLAY();
    juce::Component otherWindow;
    otherWindow.setSize (300, 200);
    PressTarget inOther;
    otherWindow.addAndMakeVisible (inOther);
    inOther.setBounds (otherWindow.getLocalBounds());

    test::DesktopHost host (window, { 10, 10 });
    // The first window takes y from 10 to 310, so starting at 320 keeps the two from overlapping,
    // and a click meant for one cannot land on the other.
    test::DesktopHost otherHost (otherWindow, { 10, 320 });

    popover.attachTo (inOther, {});
    popover.setCard ({ 10, 10, 100, 60 });
    popover.show (false);

    // Presses in the first window no longer concern it.
    host.click ({ 20.0f, 250.0f });
    EXPECT_TRUE (popover.isVisible());

    // Outside the card, which ends at (110, 70). The popover closes, and the press also reaches
    // the component it covers, as it is not modal.
    otherHost.click ({ 250.0f, 150.0f });
    EXPECT_FALSE (popover.isVisible());
    EXPECT_EQ (inOther.presses, 1);
}

TEST_F (PopoverTest, OutlivesItsTopLevel)
{
    auto top = std::make_unique<juce::Component>();
    juce::Component parent;
    top->addAndMakeVisible (parent);
    popover.attachTo (parent, {});
    // The parent survives its top level and still holds the popover. What could be left behind is
    // the popover's link to the window it watched for presses, and the next attachment has to let
    // go of that link without using it.
    top.reset();

    // The old top level is gone: attaching elsewhere and destruction must not touch it.
    popover.attachTo (window, {});
    EXPECT_EQ (popover.getParentComponent(), &window);
}

TEST_F (PopoverTest, PaintsAShadowedWhiteCard)
{
    theme::LookAndFeel lookAndFeel;
    window.setLookAndFeel (&lookAndFeel);
    open();
    // Row 0 is drawn as selected, so hovering row 1 puts both backgrounds into the same picture.
    popover.mouseMove (event (popover.row (1).getCentre(), popover.row (1).getCentre()));

    juce::Image image (juce::Image::ARGB, 400, 300, true);
    {
        juce::Graphics g (image);
        g.fillAll (theme::paper);
        // Paints the popover without the window, straight onto the paper colour, so the components
        // below it cannot disturb the pixel counts.
        popover.paintEntireComponent (g, false);
    }

    EXPECT_TRUE (test::matchesSnapshot (image, "ui/frame/PopoverCard"));

    const auto card = popover.getCard().toNearestInt();
    // 4 px below the card's top edge is above the caption, which starts at 12 px, so the plain
    // card colour shows there.
    EXPECT_EQ (image.getPixelAt (card.getCentreX(), card.getY() + 4), theme::white);
    // 4 px from the right end and 3 px from the top of the row, away from its text, so the probe
    // reads the background. The dot checked further down lies 11 px from the left end at half the
    // row's height.
    EXPECT_TRUE (test::nearColour (image.getPixelAt (popover.row (0).toNearestInt().getRight() - 4, popover.row (0).toNearestInt().getY() + 3),
                                   juce::Colour (0xffefe9fb), 2)) << "the selected row";
    EXPECT_TRUE (test::nearColour (image.getPixelAt (popover.row (1).toNearestInt().getRight() - 4, popover.row (1).toNearestInt().getY() + 3),
                                   juce::Colour (0xfff6f3fb), 2)) << "the hovered row";
    const auto dot = popover.row (0).getTopLeft().translated (11.0f, popover.row (0).getHeight() / 2.0f);
    EXPECT_TRUE (test::nearColour (image.getPixelAt ((int) dot.x, (int) dot.y), juce::Colour (0xffb79cff), 8));

    // The shadow falls below the card, darker than the paper; nothing further than 42 px.
    const auto under = image.getPixelAt (card.getCentreX(), card.getBottom() + 10);
    EXPECT_LT (under.getBrightness(), theme::paper.getBrightness() - 0.02f);
    EXPECT_EQ (test::countPixels (image, { 0, card.getBottom() + 43, 400, 300 },
                                  [] (juce::Colour c) { return c != theme::paper; }), 0);

    // A long row ends in an ellipsis before the reserve on the right.
    const auto row1 = popover.row (1).toNearestInt();
    // The region covers the 40 px reserve and 6 px more, x from 222 to 268. Counting dark pixels
    // ignores the row's pale background and finds letters only.
    EXPECT_EQ (test::countPixels (image, row1.withLeft (row1.getRight() - 46), [] (juce::Colour c)
                                  { return c.getBrightness() < 0.5f; }), 0);

    // Hidden or without a card, nothing at all.
    TwoRowCard empty;
    // This card was never attached, placed or shown. The zero tolerance below means that not even
    // a faint shadow may be painted.
    empty.setSize (100, 100);
    const auto blank = test::paintedImage (100, 100, theme::paper, [&] (juce::Graphics& g) { empty.paint (g); });
    EXPECT_EQ (test::countPixelsNear (blank, blank.getBounds(), theme::paper, 0), 100 * 100);

    // The look and feel is local to this test while the window belongs to the fixture and lives
    // longer, so the pointer has to be cleared before the end of the scope.
    window.setLookAndFeel (nullptr);
}
