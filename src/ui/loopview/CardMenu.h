#pragma once

#include "ui/frame/Popover.h"

#include <functional>
#include <utility>
#include <vector>

namespace dravo
{
/** The loop view's menus (tempo, fit, direction, slicing, per-slice): one card refilled for
    every menu. A menu is built item by item (rows, section headers, separators, notes, groups
    of segment buttons in columns, and at most one number field with a button), laid out top
    down, placed under the control that opened it (above it when it does not fit there) and
    reports the chosen item's id through a callback, after the card has hidden.

    The number field is a real text editor: at most 6 characters of "0123456789.", and Return
    with a value above 0 closes the menu and hands the value on. Its button (TAP) leaves the
    menu open. The menu is modal: a press outside the card closes it and reaches nothing.

    Item numbers of the popover base (hover, itemAt, itemClicked) are indices into the
    items, not ids. Message thread only.
*/
class CardMenu : public Popover
{
public:
    enum class ItemKind : int
    {
        row = 0,          // a line of text; clickable when enabled
        header = 1,       // a section caption
        separator = 2,    // a 1 px line
        note = 3,         // dim explanation, one or two lines
        segment = 4,      // a pill of a segment group laid out in columns
        numberField = 5   // the text field, its label and its button (only the button is clickable)
    };

    struct Item
    {
        ItemKind kind = ItemKind::row;
        juce::String text;                 // empty for a separator; the field's first text
        int id = 0;                        // reported when chosen; 0 for what cannot be chosen
        bool ticked = false;               // rows: selected; segments: the group's current value
        bool enabled = false;
        int columns = 0;                   // segments: columns of the group (at least 1)
        int group = 0;                     // segments: 1, 2, 3 ... in order of creation
        juce::Rectangle<float> bounds;     // overlay coordinates, set by layoutItems
    };

    /** One segment of a group: its id and its text. */
    using Choice = std::pair<int, juce::String>;

    CardMenu();
    ~CardMenu() override;

    //==============================================================================
    // Building a menu: clear, then add the items in display order.

    /** Removes every item, hides the field and drops its callbacks. */
    void clear();
    void addItem (int id, const juce::String& text, bool ticked = false, bool enabled = true);
    void addHeader (const juce::String& text);
    void addSeparator();
    void addNote (const juce::String& text);

    /** A group of segments in `columns` columns (at least 1); the one whose id is `current`
        is ticked (none when no id matches). */
    void addSegments (const std::vector<Choice>& choices, int current, int columns);

    /** The number field with its first text, the label to its right and its button. A menu
        holds one at most. onNumber gets a finite value above 0; onButton runs with the menu
        left open. */
    void addNumberField (const juce::String& text, const juce::String& label, const juce::String& buttonLabel,
                         std::function<void (double)> onNumber, std::function<void()> onButton);

    /** Replaces the field's text (no change notification) and selects all of it. */
    void setFieldText (const juce::String& text);

    //==============================================================================
    /** Opens the menu over parent (which it covers) for the opener's area (parent
        coordinates): sized, placed under or above the anchor, laid out and shown. The field,
        when there is one, takes the keyboard; otherwise the card does, unless the host keeps
        the keyboard. onChosen gets the id of a chosen row or segment. */
    void showAt (juce::Component& parent, juce::Rectangle<float> anchorArea, std::function<void (int)> chosen);

    /** The card's width for the items: 220 at least, a row's text + 68 up to 340, a segment
        group as wide as its columns need (not capped). */
    float cardWidth() const;

    /** Places every item in a card of the given width whose top left is (x, y), the field
        and its button included; returns the card's height (20 for an empty menu). */
    float layoutItems (float x, float y, float width);

    const std::vector<Item>& getItems() const noexcept { return items; }
    /** The number field while the menu has one; nullptr otherwise. A live text field keeps the
        framework polling the mouse 50 times a second, so it is made with the number field and
        released soon after the menu drops it or hides. */
    juce::TextEditor* getField() noexcept { return field.get(); }
    juce::Rectangle<float> getFieldBox() const noexcept { return fieldBox; }
    juce::Rectangle<float> getButtonBox() const noexcept { return buttonBox; }

    /** The item under a point: an enabled row or segment (half-open bounds), or the field's
        button; -1 for anything else. */
    int itemAt (juce::Point<float> position) override;

    /** A row or segment hides the card, then reports its id; the field's button runs
        onButton and keeps the menu open. */
    void itemClicked (int index) override;

protected:
    void paintContent (juce::Graphics& g) override;

private:
    void append (ItemKind kind, const juce::String& text, int id, bool ticked, bool enabled);
    void placeCard (juce::Rectangle<float> anchorArea);
    void settleFocus();
    bool hasNumberField() const;
    void makeField();
    void releaseFieldLater();
    void visibilityChanged() override;

    void onFieldReturn();
    void onFieldEscape();
    void onFieldFocusLost();

    void paintRow (juce::Graphics& g, const Item& item, bool hovered) const;
    void paintSegment (juce::Graphics& g, const Item& item, bool hovered) const;
    void paintNumberField (juce::Graphics& g, bool hovered);

    std::vector<Item> items;
    std::function<void (int)> onChosen;
    std::unique_ptr<juce::TextEditor> field;
    juce::Rectangle<int> fieldBounds;
    juce::String fieldLabel, buttonLabel;
    std::function<void (double)> onNumber;
    std::function<void()> onButton;
    juce::Rectangle<float> fieldBox, buttonBox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CardMenu)
};
} // namespace dravo
