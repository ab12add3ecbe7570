/*
 * Checks a card menu at three levels: item positions worked out by layoutItems and cardWidth with
 * no parent at all, opening, choosing and closing on a plain parent component, and real clicks,
 * keys and painting through a desktop window. The fixture fills the menu, opens it, and collects
 * what the callbacks report as strings in one list, so a single comparison covers both the values
 * and their order. Changes that follow a key press or a closing are checked after the pending
 * messages have been pumped. Expected positions are written as plain numbers or simple sums, so a
 * change to the card's spacing has to be repeated here. Tests that go through a window are skipped
 * without a display.
 */
#include "ui/loopview/CardMenu.h"

#include "ui/frame/DravoEditor.h"
#include "ui/frame/HostKeyboardFocus.h"
#include "ui/frame/LookAndFeel.h"
#include "ui/frame/Theme.h"
#include "ui/loopview/LoopView.h"

#include "support/DesktopHost.h"
#include "support/MessagePump.h"
#include "support/MouseEvents.h"
#include "support/PixelProbe.h"
#include "support/Snapshot.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace
{
using namespace dravo;
using Kind = CardMenu::ItemKind;
using Rect = juce::Rectangle<float>;

// The width tests measure with these two fonts, so they have to stay equal to the ones the menu
// measures its rows and segments with; otherwise the expected card widths drift.
juce::Font rowFont() { return theme::font (13.0f, theme::extraBold); }
juce::Font segmentFont() { return theme::font (11.5f, theme::bold); }

/** The shortest start of a long sentence that is at least this wide in the font. */
juce::String textAtLeast (const juce::Font& font, float width)
{
    // Characters are added one at a time and the sentence starts over when used up, so any width
    // can be reached and the result overshoots by no more than its last character. A width of 0 or
    // less gives an empty string.
    const juce::String words ("Half time from the file name, doubled when it is too slow to dance to");
    juce::String text;

    for (int i = 0; font.getStringWidthFloat (text) < width; ++i)
        text += words[i % words.length()];

    return text;
}

std::vector<CardMenu::Choice> choices (int count, int firstId = 1)
{
    // Ids count up from firstId and double as the labels: choices (2, 10) gives ids 10 and 11,
    // labelled "10" and "11".
    std::vector<CardMenu::Choice> list;

    for (int i = 0; i < count; ++i)
        list.push_back ({ firstId + i, juce::String (firstId + i) });

    return list;
}

/** A menu on a parent of its own (no window), and what its callbacks saw. */
struct CardMenuTest : ::testing::Test
{
    CardMenuTest()
    {
        // The menu takes on the parent's whole area when it opens, so this size sets the limits in
        // the placement tests. The sibling below fills the same area and shows whether a click or
        // the keyboard focus gets past the menu.
        parent.setSize (600, 400);
        parent.addAndMakeVisible (below);
        below.setBounds (parent.getLocalBounds());
        menu.onDismiss = [this] { events.push_back ("dismissed"); };
    }

    /** Every kind of item: rows (ticked, plain, disabled), captions, a separator, a note, a
        segment group and the number field. Indices: 0 header, 1..3 rows, 4 separator, 5 note,
        6..9 segments, 10 header, 11 field. */
    void fillWithEveryKind()
    {
        // Starting from an empty menu keeps the indices listed above valid when a test fills it a
        // second time.
        menu.clear();
        menu.addHeader ("Tempo");
        menu.addItem (101, juce::String::fromUTF8 ("120 BPM  \xc2\xb7  2 bars"), true);
        menu.addItem (102, juce::String::fromUTF8 ("60 BPM  \xc2\xb7  1 bar"));
        menu.addItem (3, "Show the file", false, false);
        menu.addSeparator();
        menu.addNote ("Read from the file's name. Type a tempo or tap it in time to set another one.");
        // The current id 203 is the third choice, so the segment at index 8 is the ticked one; the
        // painting test relies on that.
        menu.addSegments ({ { 201, "1/4" }, { 202, "1/2" }, { 203, "1" }, { 204, "2" } }, 203, 4);
        menu.addHeader ("Type or tap");
        menu.addNumberField ("120", "BPM", "TAP", [this] (double v) { numberSeen (v); }, [this] { ++taps; });
    }

    // With the default anchor the card's top left lands at (40, 50): the anchor's left edge, and
    // its bottom at 44 plus a gap of 6.
    void open (Rect anchor = { 40, 20, 80, 24 })
    {
        menu.showAt (parent, anchor, [this] (int id) { chosenSeen (id); });
    }

    void chosenSeen (int id)
    {
        // The suffix turns a wrong order into a failed comparison: if the callback ran before the
        // card was hidden, the entry would read "chosen 102 while shown" and no longer match.
        events.push_back ("chosen " + juce::String (id) + (menu.isVisible() ? " while shown" : ""));
    }

    void numberSeen (double value)
    {
        events.push_back ("number " + juce::String (value) + (menu.isVisible() ? " while shown" : ""));
    }

    int indexOf (Kind kind) const
    {
        // Gives the first item of that kind, or -1 if there is none. bounds() does not check its
        // index, so the result must not be passed on to it unseen.
        const auto& items = menu.getItems();
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].kind == kind)
                return (int) i;
        return -1;
    }

    // Valid only after a layout. The open menu covers its parent from (0, 0), so these coordinates
    // also serve as positions in the parent, in the test window and in the painted image.
    Rect bounds (int index) const { return menu.getItems()[(size_t) index].bounds; }

    // Members are destroyed in reverse order, so the menu goes before the parent it was added to.
    juce::Component parent, below;
    CardMenu menu;
    std::vector<juce::String> events;
    int taps = 0;
};
} // namespace

//==============================================================================
TEST (CardMenuLayout, ItemsStepDownTheCard)
{
    CardMenu menu;
    // With no items only the padding is left, 10 above and 10 below.
    EXPECT_EQ (menu.layoutItems (0, 0, 220), 20.0f) << "an empty menu";

    menu.addHeader ("Tempo");
    menu.addItem (1, "One");
    menu.addSeparator();
    menu.addHeader ("Two");
    menu.addNote ("Short");
    menu.addNumberField ("120", "BPM", "TAP", {}, {});

    // Card at (5, 7), 300 wide: inner left 19, inner width 272; the running top starts at 17.
    const auto height = menu.layoutItems (5, 7, 300);
    const auto& items = menu.getItems();

    // Each top follows from the one before: the header at 17 moves the running top on by 18 to 35,
    // the row by its 26 to 61, and the separator sits 5 below that at 66 and ends its share at 72.
    // The later header then starts at 72 + 8 = 80.
    EXPECT_EQ (items[0].bounds, Rect (23, 17, 272, 12)) << "the first header without the extra 8";
    EXPECT_EQ (items[1].bounds, Rect (13, 35, 284, 26));
    EXPECT_EQ (items[2].bounds, Rect (19, 66, 272, 1));
    EXPECT_EQ (items[3].bounds, Rect (23, 80, 272, 12)) << "a later header 8 further down";
    // The note starts 2 below the running top of 98 and leaves 4 after its 18, which gives 122;
    // the field starts 3 further down, at 125.
    EXPECT_EQ (items[4].bounds, Rect (23, 100, 264, 18));
    EXPECT_EQ (items[5].bounds, Rect (19, 125, 272, 30));
    EXPECT_EQ (menu.getFieldBox(), Rect (19, 125, 76, 30));
    // The button is aligned to the inner right edge: 237 + 54 = 291 = 19 + 272.
    EXPECT_EQ (menu.getButtonBox(), Rect (237, 125, 54, 30));
    EXPECT_EQ (menu.getField()->getBounds(), juce::Rectangle<int> (21, 127, 73, 27)) << "(20.5, 126.5) rounded";
    // The height does not include the card's own top of 7: the field ends at 155, 5 more and the
    // bottom padding of 10 give 170, and 170 - 7 = 163.
    EXPECT_EQ (height, 163.0f);
}

TEST (CardMenuLayout, NotesTakeOneOrTwoLines)
{
    const auto noteFont = theme::font (11.5f, theme::semiBold);

    for (const auto width : { 220.0f, 300.0f })
    {
        CardMenu menu;
        // A note has the card's width less 36 for its text. One pixel more than that forces the
        // second line, for example at least 185 in the 184 available on a 220 card.
        menu.addNote (textAtLeast (noteFont, width - 36.0f + 1.0f));
        menu.addNote ("Fits");
        menu.addItem (1, "After");
        const auto height = menu.layoutItems (0, 0, width);
        const auto& items = menu.getItems();

        EXPECT_EQ (items[0].bounds, Rect (18, 12, width - 36, 32)) << width;
        EXPECT_EQ (items[1].bounds, Rect (18, 50, width - 36, 18)) << width;
        EXPECT_EQ (items[2].bounds.getY(), 72.0f) << width;
        // 10 + (2 + 32 + 4) + (2 + 18 + 4) + 26 + 10 = 108: a two-line note costs 14 more than a
        // one-line note.
        EXPECT_EQ (height, 108.0f) << width;
    }
}

TEST (CardMenuLayout, SegmentGroupsFillTheirColumnsLineByLine)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, int>> groups;   // (segments, columns)
        float height;
    };

    // A line of segments that has another below it takes 28 (24 and a gap of 4), and the last line
    // of a group takes 30. So 25 segments in 5 columns need 4 * 28 + 30 = 142, plus 20 of padding.
    const Case cases[] {
        { "7 in 7 columns: one line", { { 7, 7 } }, 10 + 30 + 10 },
        { "25 in 5 columns: five lines", { { 25, 5 } }, 10 + 4 * 28 + 30 + 10 },
        { "two groups back to back", { { 3, 3 }, { 2, 2 } }, 10 + 30 + 30 + 10 },
        { "columns below 1 count as 1", { { 2, 0 } }, 10 + 28 + 30 + 10 },
    };

    for (const auto& c : cases)
    {
        CardMenu menu;
        int id = 1;

        for (const auto& [count, columns] : c.groups)
        {
            // Ids run on across the groups and the first id of each group is passed as the current
            // one, so exactly its first segment should be ticked.
            menu.addSegments (choices (count, id), id, columns);
            id += count;
        }

        EXPECT_EQ (menu.layoutItems (0, 0, 300), c.height) << c.name;

        // Cell by cell: (272 - gaps) / columns wide, 24 high, a new line every `columns`.
        const auto& items = menu.getItems();
        // This index runs on through all groups, since the menu keeps their segments in one flat
        // list; k starts again in each group.
        size_t i = 0;
        float lineTop = 10;

        for (size_t g = 0; g < c.groups.size(); ++g)
        {
            // The stored column count is already raised to 1, which also keeps the divisions below
            // from dividing by zero in the case with 0 columns.
            const auto columns = juce::jmax (c.groups[g].second, 1);
            // Only the gaps between cells are taken off: 5 columns give (272 - 4 * 4) / 5 = 51.2
            // for each cell.
            const auto cell = (272.0f - 4.0f * (float) (columns - 1)) / (float) columns;

            for (int k = 0; k < c.groups[g].first; ++k, ++i)
            {
                const auto& item = items[i];
                EXPECT_EQ (item.group, (int) g + 1) << c.name;
                EXPECT_EQ (item.columns, columns) << c.name;
                EXPECT_EQ (item.ticked, k == 0) << c.name;
                EXPECT_EQ (item.bounds, Rect (14 + (cell + 4) * (float) (k % columns), lineTop + 28.0f * (float) (k / columns), cell, 24))
                    << c.name << ", segment " << i;
            }

            // Taking 1 off the count keeps a full last line from counting as one more: 7 segments
            // in 7 columns give 6 / 7 = 0 earlier lines, so the next group starts 30 further down.
            lineTop += 28.0f * (float) ((c.groups[g].first - 1) / columns) + 30.0f;
        }
    }

    // A group numbers on from the highest group in the menu; a current id that matches nothing ticks nothing.
    CardMenu menu;
    // Indices 0 and 1 are this group, 2 is the header, and 3 and 4 are the second group. The
    // header in between does not restart the group numbers.
    menu.addSegments (choices (2), 1, 2);
    menu.addHeader ("Between");
    menu.addSegments (choices (2, 10), 99, 2);
    EXPECT_EQ (menu.getItems()[3].group, 2);
    EXPECT_FALSE (menu.getItems()[3].ticked || menu.getItems()[4].ticked);
    menu.layoutItems (0, 0, 300);
    EXPECT_EQ (menu.getItems()[2].bounds.getY(), 10 + 30 + 8.0f) << "the header after a group's 30";
}

TEST (CardMenuLayout, RowsAndSegmentGroupsSetTheWidth)
{
    CardMenu menu;
    EXPECT_EQ (menu.cardWidth(), 220.0f);

    menu.addItem (1, "Fit");
    menu.addHeader (textAtLeast (rowFont(), 500));
    menu.addNote (textAtLeast (rowFont(), 500));
    menu.addNumberField ("120", textAtLeast (rowFont(), 500), "TAP", {}, {});
    EXPECT_EQ (menu.cardWidth(), 220.0f) << "headers, notes and the field do not widen it";

    const auto middle = textAtLeast (rowFont(), 200);
    menu.addItem (2, middle);
    // The text is only just over 200 wide, so adding 68 gives a width between the minimum of 220
    // and the row limit of 340, and the sum itself can be seen.
    EXPECT_FLOAT_EQ (menu.cardWidth(), rowFont().getStringWidthFloat (middle) + 68.0f);

    menu.addItem (3, textAtLeast (rowFont(), 400));
    // 400 + 68 would be 468, so this shows the upper limit for rows.
    EXPECT_EQ (menu.cardWidth(), 340.0f) << "a 400 px row";

    // A 7-column group of texts about 40 px wide asks 7 x (40 + 16 + 4) - 4 + 28, about 444, uncapped.
    const auto widest = textAtLeast (segmentFont(), 40);
    menu.addSegments ({ { 1, "a" }, { 2, widest }, { 3, "b" }, { 4, "c" }, { 5, "d" }, { 6, "e" }, { 7, "f" } }, 1, 7);
    // Every cell is as wide as the widest text plus 16, with a gap of 4 after it. One gap too many
    // is taken off again and the 28 of side insets are added, so a single long label widens the
    // whole group.
    const auto expected = 7.0f * (segmentFont().getStringWidthFloat (widest) + 20.0f) - 4.0f + 28.0f;
    EXPECT_FLOAT_EQ (menu.cardWidth(), expected);
    EXPECT_NEAR (expected, 444.0f, 20.0f);
}

//==============================================================================
TEST_F (CardMenuTest, OpensUnderItsAnchorOrAboveWhenItDoesNotFit)
{
    menu.addItem (1, "One");
    menu.addItem (2, "Two");
    // Three rows of 26 and 20 of padding make the 98; the short texts leave the width at its
    // minimum.
    menu.addItem (3, "Three");   // 98 high, 220 wide

    struct Case
    {
        const char* name;
        Rect anchor, card;
    };

    // The card keeps 6 from its anchor and 8 from the parent's edges. In "just fits under" it ends
    // at 188 + 100 + 6 + 98 = 392 = 400 - 8. With the anchor at 330 it would end at 458, so it
    // goes above: 330 - 6 - 98 = 226. On the right, x stops at 600 - 8 - 220 = 372.
    const Case cases[] {
        { "under", { 100, 50, 80, 24 }, { 100, 80, 220, 98 } },
        { "just fits under", { 100, 188, 80, 100 }, { 100, 294, 220, 98 } },
        { "above", { 100, 330, 80, 24 }, { 100, 226, 220, 98 } },
        { "kept 8 px inside on the right", { 500, 50, 80, 24 }, { 372, 80, 220, 98 } },
        { "and on the left", { 2, 50, 80, 24 }, { 8, 80, 220, 98 } },
    };

    for (const auto& c : cases)
    {
        // The menu is not dismissed between the cases, so each call also has to move a card that
        // is already open.
        open (c.anchor);
        EXPECT_EQ (menu.getCard(), c.card) << c.name;
        EXPECT_EQ (bounds (0), Rect (c.card.getX() + 8, c.card.getY() + 10, 204, 26)) << c.name << ": laid out on the card";
        EXPECT_EQ (menu.getAnchor(), c.anchor) << c.name;
    }

    EXPECT_TRUE (menu.isVisible());
    EXPECT_TRUE (menu.modal);
    EXPECT_EQ (menu.getParentComponent(), &parent);
    EXPECT_EQ (menu.getBounds(), parent.getLocalBounds());
}

TEST_F (CardMenuTest, OnlyEnabledRowsSegmentsAndTheButtonAreItems)
{
    fillWithEveryKind();
    open();

    const auto fieldIndex = indexOf (Kind::numberField);

    for (int i = 0; i < (int) menu.getItems().size(); ++i)
    {
        const auto& item = menu.getItems()[(size_t) i];

        // The number field's bounds span the box and the button, but only the button counts as an
        // item, so it is checked on its own further down.
        if (item.kind == Kind::numberField)
            continue;

        const auto clickable = (item.kind == Kind::row && item.enabled) || item.kind == Kind::segment;
        const auto expected = clickable ? i : -1;

        EXPECT_EQ (menu.itemAt (item.bounds.getTopLeft()), expected) << "top left of " << i;
        EXPECT_EQ (menu.itemAt (item.bounds.getCentre()), expected) << "centre of " << i;
        // Left and top edges belong to an item, right and bottom edges do not. That is why two
        // rows that touch never both claim a point.
        EXPECT_EQ (menu.itemAt ({ item.bounds.getRight(), item.bounds.getCentreY() }), -1) << "right edge of " << i;
    }

    // A row's bottom edge is the next row's top.
    EXPECT_EQ (menu.itemAt ({ bounds (1).getCentreX(), bounds (1).getBottom() }), 2);
    EXPECT_EQ (menu.itemAt (menu.getFieldBox().getCentre()), -1) << "the field box";
    EXPECT_EQ (menu.itemAt (menu.getButtonBox().getCentre()), fieldIndex) << "its button";
    EXPECT_EQ (menu.itemAt (menu.getButtonBox().getTopLeft()), fieldIndex);
    EXPECT_EQ (menu.itemAt (menu.getButtonBox().getBottomRight()), -1);
    EXPECT_EQ (menu.itemAt ({ -5, -5 }), -1);
}

TEST_F (CardMenuTest, AChosenIdIsReportedAfterTheCardHides)
{
    fillWithEveryKind();
    open();
    menu.itemClicked (2);
    EXPECT_EQ (events, (std::vector<juce::String> { "dismissed", "chosen 102" }));

    // A segment the same way.
    events.clear();
    // Nothing is filled in again here: the items outlive the closing, and index 7 is still the
    // segment with id 202.
    open();
    menu.itemClicked (7);
    EXPECT_EQ (events, (std::vector<juce::String> { "dismissed", "chosen 202" }));

    // The field's button keeps the menu open.
    events.clear();
    open();
    menu.itemClicked (indexOf (Kind::numberField));
    EXPECT_EQ (taps, 1);
    EXPECT_TRUE (menu.isVisible());
    EXPECT_TRUE (events.empty());

    // A callback that refills and reopens the menu: the old items are gone by then.
    menu.showAt (parent, { 40, 20, 80, 24 }, [this] (int id)
    {
        events.push_back ("chosen " + juce::String (id));
        menu.clear();
        menu.addItem (7, "Again");
        open();
    });
    menu.itemClicked (1);
    EXPECT_EQ (events, (std::vector<juce::String> { "dismissed", "chosen 101" }));
    ASSERT_EQ (menu.getItems().size(), 1u);
    // The menu hides before it calls back, so a card reopened from inside the callback must still
    // be there after itemClicked returns. Hiding it after the call would close the new card.
    EXPECT_TRUE (menu.isVisible());
    EXPECT_TRUE (menu.getField() == nullptr || ! menu.getField()->isVisible()) << "cleared: no field";

    menu.itemClicked (0);
    EXPECT_EQ (events.back(), "chosen 7");
}

TEST_F (CardMenuTest, TheFieldTakesSixDigitsOrPoints)
{
    fillWithEveryKind();
    open();
    ASSERT_NE (menu.getField(), nullptr);
    auto& field = *menu.getField();

    struct Case
    {
        const char* typed;
        const char* text;
    };

    // Characters other than digits and points are dropped and the rest closes up, so "1e308"
    // becomes "1308". The number of points is not limited here; whether the text is a number is
    // decided on Return.
    for (const auto c : { Case { "128.5", "128.5" }, Case { "1234567", "123456" }, Case { "9a0", "90" },
                          Case { "nan", "" }, Case { "1e308", "1308" }, Case { "-5", "5" }, Case { "1.2.3", "1.2.3" },
                          Case { "......", "......" }, Case { " 42 ", "42" } })
    {
        menu.setFieldText ({});
        field.insertTextAtCaret (c.typed);
        EXPECT_EQ (field.getText(), c.text) << c.typed;
    }

    // Text set by the program is left selected, so the "1" replaces it. The limit of six then
    // counts the whole text: "1" and "2.3456" would make seven characters, and the last one is
    // cut.
    menu.setFieldText ("128.5");
    field.insertTextAtCaret ("1");   // replaces the selection
    field.insertTextAtCaret ("2.3456");
    EXPECT_EQ (field.getText(), "12.345");
}

TEST_F (CardMenuTest, ReturnTakesOnlyAFiniteNumberAboveZero)
{
    struct Case
    {
        const char* text;
        bool typed;   // through the field's input rules, else set by the program
        std::optional<double> number;
    };

    // The last five go around the input rules. Return is expected to refuse them even where the
    // text could be read as a usable number, as with " 7" and "1e308", so reading a number out of
    // the text is not enough to accept it.
    const Case cases[] {
        { "90", true, 90.0 }, { "128.5", true, 128.5 }, { ".5", true, 0.5 }, { "5.", true, 5.0 },
        { "", true, {} }, { "0", true, {} }, { ".", true, {} }, { "000.00", true, {} },
        { "nan", true, {} }, { "1e308", true, 1308.0 }, { "-5", true, 5.0 }, { "1.2.3", true, {} }, { "......", true, {} },
        { "nan", false, {} }, { "inf", false, {} }, { "1e308", false, {} }, { "-5", false, {} }, { " 7", false, {} },
    };

    // One filling serves all the cases. An accepted number closes the menu and its field is
    // dropped, so the next open() has to make the field again from the items that were kept.
    fillWithEveryKind();

    for (const auto& c : cases)
    {
        events.clear();
        // After a refused text the menu is still open at this point. Opening it again must not
        // report a dismissal, or the next accepted case would find an extra entry in the list.
        open();

        if (c.typed)
        {
            menu.setFieldText ({});
            menu.getField()->insertTextAtCaret (c.text);
        }
        else
        {
            menu.setFieldText (c.text);
        }

        const auto before = menu.getField()->getText();
        menu.getField()->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        // Anything the key left in the message queue has to run first; without this an empty list
        // would not prove that the text was refused.
        test::pumpPendingMessages();

        if (c.number)
        {
            // The expected text is made with the same conversion as in numberSeen, so the way a
            // double is written out does not matter.
            EXPECT_EQ (events, (std::vector<juce::String> { "dismissed", "number " + juce::String (*c.number) })) << c.text;
        }
        else
        {
            EXPECT_TRUE (events.empty()) << c.text << ": " << juce::StringArray (events.data(), (int) events.size()).joinIntoString (", ");
            EXPECT_TRUE (menu.isVisible()) << c.text;
            EXPECT_EQ (menu.getField()->getText(), before) << c.text << ": the text stays";
        }
    }

    // Escape in the field closes the menu.
    events.clear();
    open();
    menu.getField()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    test::pumpPendingMessages();
    EXPECT_EQ (events, (std::vector<juce::String> { "dismissed" }));
}

TEST_F (CardMenuTest, ClearingDropsTheFieldAndItsCallbacks)
{
    fillWithEveryKind();
    open();
    EXPECT_TRUE (menu.getField()->isVisible());

    menu.clear();
    EXPECT_TRUE (menu.getItems().empty());
    // The field may be gone at once or only hidden until the next messages run, so both are
    // accepted here; after the pump below it has to be gone.
    EXPECT_TRUE (menu.getField() == nullptr || ! menu.getField()->isVisible());

    // A stale field is gone, so nothing can report through it.
    menu.addItem (1, "One");
    open();
    test::pumpPendingMessages();
    EXPECT_EQ (menu.getField(), nullptr);
    // Neither clearing a menu that is shown nor opening it again counts as a dismissal.
    EXPECT_TRUE (events.empty());
}

TEST_F (CardMenuTest, ATextFieldLivesOnlyWhileACardShowsOne)
{
    // A live text field keeps the framework polling the mouse, also while nothing is open.
    fillWithEveryKind();
    open();
    ASSERT_NE (menu.getField(), nullptr);
    test::pumpPendingMessages();
    EXPECT_NE (menu.getField(), nullptr) << "shown with its card";

    menu.dismiss();
    test::pumpPendingMessages();
    EXPECT_EQ (menu.getField(), nullptr) << "hidden";

    fillWithEveryKind();
    open();
    ASSERT_NE (menu.getField(), nullptr);
    // The field closes the menu from inside its own key handler and must not be deleted before
    // that handler returns, so its removal is checked only after the pump.
    menu.getField()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    test::pumpPendingMessages();
    EXPECT_EQ (menu.getField(), nullptr) << "closed from its own key";

    fillWithEveryKind();
    open();
    // The menu is refilled and reopened before any messages run, so the old field must go even
    // though the card is visible again by then.
    menu.clear();
    menu.addItem (1, "One");
    open();
    test::pumpPendingMessages();
    EXPECT_EQ (menu.getField(), nullptr) << "refilled without a field";
}

TEST_F (CardMenuTest, ClicksThroughTheWindow)
{
    SKIP_WITHOUT_DISPLAY();
    test::DesktopHost host (parent);
    fillWithEveryKind();

    // A row: hidden, then reported.
    open();
    host.click (bounds (2).getCentre());
    EXPECT_EQ (events, (std::vector<juce::String> { "dismissed", "chosen 102" }));

    // TAP, a disabled row, a caption, the field box: the menu stays open.
    events.clear();
    open();
    host.wait (1000);
    host.click (menu.getButtonBox().getCentre());
    host.wait (1000);
    host.click (bounds (3).getCentre());
    host.wait (1000);
    host.click (bounds (0).getCentre());
    EXPECT_EQ (taps, 1);
    EXPECT_TRUE (events.empty());
    EXPECT_TRUE (menu.isVisible());

    // A press outside the card closes it and reaches nothing: the menu is modal.
    struct Presses : juce::MouseListener
    {
        void mouseDown (const juce::MouseEvent&) override { ++count; }
        int count = 0;
    } presses;
    below.addMouseListener (&presses, false);
    host.wait (1000);
    // The card starts at x = 40 and its rows let it grow to no more than 340, so it ends by 380
    // and this point is well outside it.
    host.click ({ 590, 390 });
    EXPECT_EQ (events, (std::vector<juce::String> { "dismissed" }));
    EXPECT_EQ (presses.count, 0);
    // The listener is a local object while the component belongs to the fixture, so it has to be
    // taken off before it goes out of scope.
    below.removeMouseListener (&presses);
}

TEST (CardMenuOnTheLoopView, GoesOnTheScaledSurfaceWithTheOtherCards)
{
    DravoProcessor processor (true);
    DravoEditor editor (processor);
    // This size gives the surface a scale of 1.5, the factor in the checks below.
    editor.setSize (1440, 1170);
    auto& view = editor.getLoopView();
    auto& menu = view.getCardMenu();
    menu.addItem (1, "One");

    int chosen = 0;
    view.showCardMenu ({ 10, 5, 60, 20 }, [&chosen] (int id) { chosen = id; });

    // On the loop view's parent, scaled with it; the anchor in that parent's coordinates.
    EXPECT_EQ (menu.getParentComponent(), &editor.getSurface());
    EXPECT_EQ (menu.getAnchor(), Rect (10, 5, 60, 20) + view.getPosition().toFloat());
    const auto inEditor = editor.getLocalArea (&menu, menu.getCard());
    EXPECT_NEAR (inEditor.getWidth(), 1.5f * menu.getCard().getWidth(), 0.01f);
    // The 6 is the gap under the anchor. It is scaled along with everything else, so it appears as
    // 9 pixels in the editor.
    EXPECT_NEAR (inEditor.getY(), 1.5f * (view.getY() + 5 + 20 + 6), 0.01f);

    menu.itemClicked (0);
    EXPECT_EQ (chosen, 1);

    // A loop view on its own carries the card itself.
    LoopView lone (processor);
    lone.setSize (400, 300);
    lone.getCardMenu().addItem (1, "One");
    lone.showCardMenu ({ 10, 5, 60, 20 }, {});
    EXPECT_EQ (lone.getCardMenu().getParentComponent(), &lone);
    EXPECT_EQ (lone.getCardMenu().getAnchor(), Rect (10, 5, 60, 20));
}

//==============================================================================
// Needs the display's keyboard focus: runs alone (tests/CMakeLists.txt).
using CardMenuFocusTest = CardMenuTest;

// The alias gives these tests a suite name of their own on the same fixture, so they can be
// selected separately.
TEST_F (CardMenuFocusTest, TheFieldTakesTheKeyboardEvenFromTheHost)
{
    SKIP_WITHOUT_DISPLAY();
    test::DesktopHost host (parent);
    below.setWantsKeyboardFocus (true);

    for (const auto hostKeeps : { false, true })
    {
        // The flag is set on the parent, so the menu has to look it up outside itself. A card with
        // a field ignores it, because typing needs the keyboard; a card without one leaves the
        // focus where it was.
        parent.getProperties().set (hostTransportKeysProperty(), hostKeeps);
        below.grabKeyboardFocus();

        fillWithEveryKind();
        open();
        EXPECT_TRUE (menu.getField()->hasKeyboardFocus (false)) << hostKeeps;
        EXPECT_EQ (menu.getField()->getHighlightedRegion(), juce::Range<int> (0, 3)) << "all of \"120\" selected";
        menu.dismiss();

        // Without a field the card takes it for Escape, unless the host keeps the keyboard.
        below.grabKeyboardFocus();
        menu.clear();
        menu.addItem (1, "One");
        open();
        EXPECT_EQ (menu.hasKeyboardFocus (false), ! hostKeeps) << hostKeeps;
        EXPECT_EQ (below.hasKeyboardFocus (false), hostKeeps) << hostKeeps;
        menu.dismiss();
    }

    parent.getProperties().remove (hostTransportKeysProperty());
}

TEST_F (CardMenuFocusTest, KeysTypedIntoTheField)
{
    SKIP_WITHOUT_DISPLAY();
    test::DesktopHost host (parent);

    struct Case
    {
        const char* typed;
        const char* text;
        std::optional<double> number;
    };

    // The first key replaces the selected "120".
    for (const auto c : { Case { "128.5x", "128.5", 128.5 }, Case { "1234567", "123456", 123456.0 }, Case { "9a0", "90", 90.0 },
                          Case { "0", "0", {} }, Case { ".", ".", {} }, Case { "1.2.3", "1.2.3", {} } })
    {
        events.clear();
        // A new filling puts "120" back for each case, whatever the previous one typed.
        fillWithEveryKind();
        open();
        host.type (c.typed);
        EXPECT_EQ (menu.getField()->getText(), c.text) << c.typed;

        host.key (juce::KeyPress (juce::KeyPress::returnKey));
        test::pumpPendingMessages();

        if (c.number)
        {
            EXPECT_EQ (events, (std::vector<juce::String> { "dismissed", "number " + juce::String (*c.number) })) << c.typed;
        }
        else
        {
            EXPECT_TRUE (events.empty()) << c.typed;
            EXPECT_TRUE (menu.getField()->hasKeyboardFocus (false)) << c.typed << ": still typing";
            // A refused number leaves the card open, so it is closed by hand; the entry this adds
            // is cleared at the start of the next case.
            menu.dismiss();
        }
    }

    // An emptied field: Return leaves the menu open; Escape closes it.
    events.clear();
    // The items from the last case are still in the menu. Opening selects the whole text again, so
    // one backspace empties the field.
    open();
    host.key (juce::KeyPress (juce::KeyPress::backspaceKey));
    host.key (juce::KeyPress (juce::KeyPress::returnKey));
    test::pumpPendingMessages();
    EXPECT_EQ (menu.getField()->getText(), "");
    EXPECT_TRUE (menu.isVisible());

    host.key (juce::KeyPress (juce::KeyPress::escapeKey));
    test::pumpPendingMessages();
    EXPECT_EQ (events, (std::vector<juce::String> { "dismissed" }));

    // Escape on a menu without a field reaches the card.
    events.clear();
    menu.clear();
    menu.addItem (1, "One");
    open();
    // The card has the focus itself here and handles the key directly, so the dismissal is
    // expected without pumping messages.
    EXPECT_TRUE (host.key (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (events, (std::vector<juce::String> { "dismissed" }));
}

TEST_F (CardMenuFocusTest, PaintsEveryKindOfItem)
{
    SKIP_WITHOUT_DISPLAY();
    theme::LookAndFeel lookAndFeel;
    parent.setLookAndFeel (&lookAndFeel);
    test::DesktopHost host (parent);

    fillWithEveryKind();
    open ({ 40, 20, 80, 24 });
    ASSERT_TRUE (menu.getField()->hasKeyboardFocus (false));
    // The hover is set by calling the handler directly, so the result does not depend on where the
    // real pointer is.
    menu.mouseMove (test::makeMouseEvent (menu, bounds (2).getCentre()));

    // The image has the parent's size, which the menu fills, so item bounds can be used as pixel
    // positions without converting them.
    const auto image = test::paintedImage (600, 400, theme::paper, [this] (juce::Graphics& g)
    {
        menu.paintEntireComponent (g, false);
    });
    EXPECT_TRUE (test::matchesSnapshot (image, "ui/loopview/CardMenu"));

    const auto pixel = [&image] (juce::Point<float> p) { return image.getPixelAt ((int) p.x, (int) p.y); };

    // Rows: the ticked one tinted, the hovered one lighter, the disabled one bare.
    EXPECT_TRUE (test::nearColour (pixel (bounds (1).getTopRight().translated (-4, 4)), juce::Colour (0xffefe9fb)));
    EXPECT_TRUE (test::nearColour (pixel (bounds (2).getTopRight().translated (-4, 4)), juce::Colour (0xfff6f3fb)));
    EXPECT_EQ (pixel (bounds (3).getTopRight().translated (-4, 4)), theme::white);

    // The separator's hairline, the ticked segment's ring and fill, a plain segment.
    EXPECT_LT (pixel (bounds (4).getCentre().translated (30, 0)).getBrightness(), 0.99f);
    // Cells are 24 high, so 8 above the centre is 4 below the top edge. On the narrowest card four
    // columns are (192 - 12) / 4 = 45 wide, so 12 to the left is still inside the cell.
    EXPECT_TRUE (test::nearColour (pixel (bounds (8).getCentre().translated (-12, -8)), juce::Colour (0xffefe9fb)));
    // The ring is thin, so it is sampled half a pixel below the cell's top edge, while the fill is
    // sampled further in.
    EXPECT_TRUE (test::nearColour (pixel ({ bounds (8).getCentreX(), bounds (8).getY() + 0.5f }), juce::Colour (0xffb79cff), 40));
    EXPECT_TRUE (test::nearColour (pixel (bounds (6).getCentre().translated (-12, -8)), juce::Colour (0xfff5f2fa)));

    // The focused field's violet outline, its pale box, the TAP pill.
    const auto box = menu.getFieldBox();
    EXPECT_TRUE (test::nearColour (pixel ({ box.getCentreX(), box.getY() + 0.75f }), juce::Colour (0xffb79cff), 40));
    EXPECT_TRUE (test::nearColour (pixel (box.getBottomRight().translated (-8, -5)), juce::Colour (0xfffbfafe)));
    EXPECT_TRUE (test::nearColour (pixel (menu.getButtonBox().getTopLeft().translated (27, 0.75f)), juce::Colour (0xffdcd6e8), 40));
    // The look and feel is local to this test but the parent outlives it in the fixture, so it
    // must be detached before the test ends.
    parent.setLookAndFeel (nullptr);
}
