/*
 * Checks the theme's look and feel by asking it for colours, fonts and sizes and by painting menu
 * items and tooltips into images. Menus and tooltips are never opened: the tests call the
 * measuring methods first and pass their results to the drawing methods, the order in which the
 * framework uses them. Exact values are compared for metrics and flat areas, near matches for
 * antialiased text, and stored pictures for the appearance as a whole.
 */
#include "ui/frame/LookAndFeel.h"
#include "ui/frame/ThemeDrawing.h"

#include "support/PixelProbe.h"
#include "support/Snapshot.h"

#include <gtest/gtest.h>

namespace
{
using namespace dravo;

// Long enough to wrap over several lines, which the tooltip tests depend on for their height and
// for the flipping cases.
const juce::String longTip ("Drag up or down to change the value; double-click or Alt-click returns it to its default, "
                            "and the padlock keeps it from random changes.");

struct LookAndFeelTest : ::testing::Test
{
    theme::LookAndFeel lookAndFeel;

    /** One pop-up menu as the framework lays it out: border, then each item's ideal height. */
    juce::Image menuSheet()
    {
        // One row per state of an item. Besides the usual ones, the list holds an item that is
        // highlighted and ticked yet inactive, and a text wider than the menu, where the drawing
        // has to settle which state wins and how to shorten the text.
        struct Item { const char* text; bool separator, header, active, highlighted, ticked, subMenu; };
        const Item items[] {
            { "Slicing", false, true, true, false, false, false },
            { "Equal slices", false, false, true, false, true, false },
            { "Attacks", false, false, true, true, false, false },
            { "By hand", false, false, false, false, false, false },
            { "", true, false, true, false, false, false },
            { "Direction", false, false, true, false, false, true },
            { "Ticked but unavailable", false, false, false, true, true, false },
            { "A very long item name that does not fit in the menu's width at all", false, false, true, false, false, false },
        };

        const int border = lookAndFeel.getPopupMenuBorderSize(), width = 240;
        // The image needs its height before anything is painted, so the items are measured once
        // here and again while drawing. With a border of 8, seven rows of 28 and a separator of 9,
        // it comes to 16 + 196 + 9 = 221.
        auto height = 2 * border;
        for (const auto& item : items)
        {
            int w = 0, h = 0;
            lookAndFeel.getIdealPopupMenuItemSize (item.text, item.separator, 20, w, h);
            height += h;
        }

        return test::paintedImage (width, height, juce::Colours::transparentBlack, [&] (juce::Graphics& g)
        {
            lookAndFeel.drawPopupMenuBackground (g, width, height);
            auto y = border;

            for (const auto& item : items)
            {
                int w = 0, h = 0;
                lookAndFeel.getIdealPopupMenuItemSize (item.text, item.separator, 20, w, h);
                // Rows are inset by the border on both sides, 240 - 16 = 224 px wide. The ideal
                // width from the measuring call is ignored, so that the overlong name really has
                // to be cut.
                const juce::Rectangle<int> area (border, y, width - 2 * border, h);

                if (item.header)
                    lookAndFeel.drawPopupMenuSectionHeader (g, area, item.text);
                else
                    lookAndFeel.drawPopupMenuItem (g, area, item.separator, item.active, item.highlighted, item.ticked,
                                                   item.subMenu, item.text, {}, nullptr, nullptr);
                y += h;
            }
        });
    }
};
} // namespace

TEST_F (LookAndFeelTest, ColourIds)
{
    struct Case { int id; juce::uint32 argb; const char* name; };
    // Values include the alpha. The selection colour is the translucent one, with 0x99 being 153
    // of 255, or 60 percent, so what lies beneath it shows through; the others are opaque.
    const Case cases[] {
        { juce::PopupMenu::backgroundColourId, 0xffffffff, "menu background" },
        { juce::PopupMenu::textColourId, 0xff221e33, "menu text" },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xfff1ecf8, "menu highlight" },
        { juce::PopupMenu::highlightedTextColourId, 0xff221e33, "menu highlighted text" },
        { juce::AlertWindow::backgroundColourId, 0xffffffff, "alert background" },
        { juce::AlertWindow::textColourId, 0xff221e33, "alert text" },
        { juce::AlertWindow::outlineColourId, 0xffe7e2f0, "alert outline" },
        { juce::TextEditor::backgroundColourId, 0xfffbf8f4, "editor background" },
        { juce::TextEditor::textColourId, 0xff221e33, "editor text" },
        { juce::TextEditor::outlineColourId, 0xffe7e2f0, "editor outline" },
        { juce::TextEditor::focusedOutlineColourId, 0xff7b5cf5, "editor focus" },
        { juce::TextEditor::highlightColourId, 0x99c9b6ff, "editor selection" },
        { juce::TextEditor::highlightedTextColourId, 0xff221e33, "editor selected text" },
        { juce::CaretComponent::caretColourId, 0xff7b5cf5, "caret" },
        { juce::TextButton::buttonColourId, 0xfffbf8f4, "button" },
        { juce::TextButton::textColourOffId, 0xff221e33, "button text off" },
        { juce::TextButton::textColourOnId, 0xff221e33, "button text on" },
        { juce::ComboBox::outlineColourId, 0xffe7e2f0, "combo outline" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (lookAndFeel.findColour (c.id).getARGB(), c.argb) << c.name;
}

TEST_F (LookAndFeelTest, FontsOfTheFrameworksWidgets)
{
    struct Case { juce::Font font; float height; int face; const char* name; };
    // Needed just as an argument. The height of 30 passed with it does not scale the font, which
    // stays at 13.
    juce::TextButton button;
    const Case cases[] {
        { lookAndFeel.getTextButtonFont (button, 30), 13.0f, theme::bold, "text button" },
        { lookAndFeel.getAlertWindowTitleFont(), 16.0f, theme::extraBold, "alert title" },
        { lookAndFeel.getAlertWindowMessageFont(), 13.0f, theme::semiBold, "alert message" },
        { lookAndFeel.getAlertWindowFont(), 13.0f, theme::semiBold, "alert" },
        { lookAndFeel.getPopupMenuFont(), 14.0f, theme::semiBold, "pop-up menu" },
    };

    for (const auto& c : cases)
    {
        EXPECT_FLOAT_EQ (c.font.getHeight(), c.height) << c.name;
        // Compares typeface pointers, so the font has to use the very object held in the theme's
        // table. A system fallback of the same height would pass the check above and fail here.
        EXPECT_EQ (c.font.getTypefacePtr(), theme::typefaces()[(size_t) c.face]) << c.name;
    }
}

TEST_F (LookAndFeelTest, PopupMenuItemSizes)
{
    EXPECT_EQ (lookAndFeel.getPopupMenuBorderSize(), 8);

    struct Case { const char* text; bool separator; int standardHeight; };
    // The standard height is given as both 20 and 44 to show that it has no influence: a separator
    // is 9 px high and any other item 28.
    for (const auto& c : { Case { "", true, 20 }, Case { "A", false, 20 }, Case { "A", false, 44 },
                           Case { "Ticked items keep their width when they are ticked", false, 20 } })
    {
        // Starts at -1, so a method that left an output untouched could not pass by accident.
        int w = -1, h = -1;
        lookAndFeel.getIdealPopupMenuItemSize (c.text, c.separator, c.standardHeight, w, h);
        EXPECT_EQ (h, c.separator ? 9 : 28) << c.text;

        // Items are measured in the extra bold face whether ticked or not, so ticking one cannot
        // widen the menu. The text gets 56 px on top and the result is at least 180: "A" gives
        // 180, and a text of 200 px would give 256.
        const auto textWidth = juce::roundToInt (theme::font (14.0f, theme::extraBold).getStringWidthFloat (c.text));
        EXPECT_EQ (w, juce::jmax (180, textWidth + 56)) << c.text;
    }

    int w = 0, h = 0;
    lookAndFeel.getIdealPopupMenuItemSize ("Ticked items keep their width when they are ticked", false, 20, w, h);
    EXPECT_GT (w, 180) << "the long item is measured, not the minimum";
}

TEST_F (LookAndFeelTest, TooltipBounds)
{
    const juce::Rectangle<int> parent (0, 0, 800, 600);
    // The tip's corner is 12 px right of the pointer and 18 px below it, so (100, 100) gives (112,
    // 118). Its height serves as the measure of a single line for the wrapped tip.
    const auto plain = lookAndFeel.getTooltipBounds ("Tap tempo", { 100, 100 }, parent);
    const auto oneLineHeight = plain.getHeight();

    // Plain: below right of the pointer, as wide as its text in the tooltip font.
    EXPECT_EQ (plain.getPosition(), juce::Point<int> (112, 118));
    EXPECT_NEAR (plain.getWidth(), theme::font (11.0f, theme::semiBold).getStringWidthFloat ("Tap tempo") + 21.0f, 1.5f);

    // The text is held by reference, which is fine here because the strings it refers to outlive
    // the array.
    struct Case { juce::Point<int> mouse; const juce::String& text; int x, y; const char* name; };
    const juce::String shortTip ("Tap tempo");
    const auto longBounds = lookAndFeel.getTooltipBounds (longTip, { 100, 100 }, parent);
    const auto w = longBounds.getWidth(), h = longBounds.getHeight();

    EXPECT_LE (w, 260) << "wrapped at 240 px of text, at most 260 wide";
    EXPECT_GE (w, 240);
    EXPECT_GT (h, 2 * oneLineHeight - 14) << "several lines";

    // A tip that would run past the bottom ends 10 px above the pointer instead, and one that
    // would pass the right edge is moved to leave 4 px there. The two corrections are independent,
    // as the "both" case shows. Near the top nothing flips: 5 + 18 = 23.
    const Case cases[] {
        { { 100, 100 }, longTip, 112, 118, "plain" },
        { { 100, 590 }, longTip, 112, 590 - h - 10, "near the bottom: above the pointer" },
        { { 700, 100 }, longTip, 800 - w - 4, 118, "near the right edge: left of it" },
        { { 700, 590 }, longTip, 800 - w - 4, 590 - h - 10, "both" },
        { { 100, 5 }, longTip, 112, 23, "near the top, room below" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (lookAndFeel.getTooltipBounds (c.text, c.mouse, parent),
                   juce::Rectangle<int> (c.x, c.y, w, h)) << c.name;

    // Flipped above a pointer near the top of a parent lower than the tip: cut to the parent.
    ASSERT_GT (h, 40);
    const juce::Rectangle<int> low (0, 0, 300, 40);
    const auto constrained = lookAndFeel.getTooltipBounds (longTip, { 250, 20 }, low);
    EXPECT_EQ (constrained, juce::Rectangle<int> (300 - w - 4, 0, w, 40));
}

TEST_F (LookAndFeelTest, TooltipIsARoundedInkCardWithWhiteText)
{
    // The image is given the measured size, so the text must wrap in the drawing as it did in the
    // measurement. If the two disagreed, lines would be lost at the lower edge.
    const auto bounds = lookAndFeel.getTooltipBounds (longTip, { 100, 100 }, { 0, 0, 800, 600 });
    const auto image = test::paintedImage (bounds.getWidth(), bounds.getHeight(), juce::Colours::transparentBlack,
                                           [&] (juce::Graphics& g)
    {
        lookAndFeel.drawTooltip (g, longTip, bounds.getWidth(), bounds.getHeight());
    });

    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << "rounded corner";
    // x = 5 lies within the 10 px margin beside the text, so the pixel is plain background and can
    // be compared exactly.
    EXPECT_EQ (image.getPixelAt (5, bounds.getHeight() / 2), theme::ink);
    EXPECT_GT (test::countPixelsNear (image, image.getBounds().reduced (10, 7), juce::Colours::white, 40), 50) << "text";
    EXPECT_EQ (test::countPixelsNear (image, { 0, 0, 10, bounds.getHeight() }, juce::Colours::white, 40), 0)
        << "a 10 px margin left of the text";

    EXPECT_TRUE (test::matchesSnapshot (image, "ui/frame/Tooltip"));
}

TEST_F (LookAndFeelTest, PopupMenuItems)
{
    const juce::Rectangle<int> area (0, 0, 240, 28);
    // Paints one 28 px item on white. The text is the same each time, so a difference between two
    // images comes from the flags alone.
    const auto item = [&] (bool active, bool highlighted, bool ticked, bool subMenu)
    {
        return test::paintedImage (240, 28, juce::Colours::white, [&] (juce::Graphics& g)
        {
            lookAndFeel.drawPopupMenuItem (g, area, false, active, highlighted, ticked, subMenu, "Reverse", {}, nullptr, nullptr);
        });
    };
    // Antialiasing mixes the edges of the letters with the background, so no fixed pixel is sure
    // to have the text colour. The darkest one in the region lies inside a stroke and comes
    // closest to it.
    const auto darkest = [] (const juce::Image& image, juce::Rectangle<int> region)
    {
        auto best = juce::Colours::white;
        for (int y = region.getY(); y < region.getBottom(); ++y)
            for (int x = region.getX(); x < region.getRight(); ++x)
                if (image.getPixelAt (x, y).getBrightness() < best.getBrightness())
                    best = image.getPixelAt (x, y);
        return best;
    };
    // x from 22 to 142: right of the tick dot, which is probed at x = 13, and left of the sub-menu
    // mark from 210 on, so neither can pass for text.
    const juce::Rectangle<int> text (22, 1, 120, 26);

    EXPECT_TRUE (test::nearColour (darkest (item (true, false, false, false), text), theme::ink, 6));
    EXPECT_TRUE (test::nearColour (darkest (item (false, false, false, false), text), theme::dim, 6)) << "inactive: dim";
    EXPECT_TRUE (test::nearColour (darkest (item (false, true, true, false), text), theme::ink, 6))
        << "ticked but inactive: ink";

    // The highlight only for an active item; the tick dot; the sub-menu mark at the right.
    const juce::Colour highlight (0xfff1ecf8);
    // x = 200 lies between the text and the mark, where there is nothing but the item's
    // background.
    EXPECT_EQ (item (true, true, false, false).getPixelAt (200, 14), highlight);
    EXPECT_EQ (item (false, true, false, false).getPixelAt (200, 14), juce::Colours::white);
    EXPECT_EQ (item (true, false, true, false).getPixelAt (13, 14), juce::Colour (0xffb79cff));
    const auto mark = [] (juce::Colour c) { return c.getBrightness() < 0.9f; };
    EXPECT_GT (test::countPixels (item (true, false, false, true), { 210, 0, 20, 28 }, mark), 3);
    // The same region without a sub-menu has to be empty, which shows that the pixels counted
    // above are the mark and not the end of the text.
    EXPECT_EQ (test::countPixels (item (true, false, false, false), { 210, 0, 20, 28 }, mark), 0);
}

TEST_F (LookAndFeelTest, PopupMenuSnapshot)
{
    // Covers what the pixel probes leave out: the border, the section header, the separator and
    // the shortened name, in one picture.
    EXPECT_TRUE (test::matchesSnapshot (menuSheet(), "ui/frame/PopupMenu"));
}
