/*
 * Builds a popover card from a flat list of items and turns clicks and typed numbers into
 * callbacks. A caller clears the menu, appends items and calls showAt, which measures the card,
 * places it by its anchor and writes each item's bounds into the list; hit testing and painting
 * then read those same bounds, so neither is valid before a layout. Items are addressed by index
 * inside the card and by id towards the caller. The text editor lives apart from the list: it is
 * created on demand, shown when the menu opens and deleted by a posted message once the menu is
 * hidden or has no number field.
 */
#include "ui/loopview/CardMenu.h"

#include "ui/frame/HostKeyboardFocus.h"
#include "ui/frame/ThemeDrawing.h"

#include <algorithm>
#include <cmath>

namespace dravo
{
namespace
{
// The card's width.
constexpr float minWidth = 220.0f, maxRowWidth = 340.0f;
constexpr float rowTextReserve = 68.0f;      // the row's dot, indents and a little air
// The group reserve is the card's two side margins (2 x 14), which layoutItems takes off again, so
// each cell gets back the width cardWidth measured for it.
constexpr float segmentTextReserve = 16.0f, segmentGap = 4.0f, segmentGroupReserve = 28.0f;

// The layout, top down.
constexpr float padding = 10.0f, side = 14.0f;
constexpr float rowHeight = 26.0f, headerGap = 8.0f, headerStep = 18.0f, separatorStep = 11.0f;
constexpr float noteLine = 18.0f, noteTwoLines = 32.0f, noteGap = 6.0f;
// A line is the 24 px pill plus the 4 px gap; the end step is the last line's pill plus 6 px of
// air.
constexpr float segmentHeight = 24.0f, segmentLine = 28.0f, segmentGroupEnd = 30.0f;
constexpr float fieldHeight = 30.0f, fieldStep = 38.0f, fieldBoxWidth = 76.0f, buttonWidth = 54.0f;

// Placement.
constexpr float anchorGap = 6.0f, overlayMargin = 8.0f;

const juce::Colour segmentTicked { 0xffefe9fb };
const juce::Colour segmentRing { 0xffb79cff };
const juce::Colour segmentHovered { 0xffede8f6 };
const juce::Colour segmentPlain { 0xfff5f2fa };
const juce::Colour fieldFill { 0xfffbfafe };
const juce::Colour fieldFocused { 0xffb79cff };
const juce::Colour fieldPlain { 0xffdcd6e8 };

// The same characters readFieldNumber accepts; one added here alone would make the whole text read
// as 0.
const char* const fieldCharacters = "0123456789.";
constexpr int fieldMaxLength = 6;

/** Halves round up, so the field sits alike wherever the card lies. */
int nearestPixel (float v)
{
    // A cast alone would cut towards zero. With floor, 2.5 gives 3 and -2.5 gives -2, so a card at
    // a negative position rounds the same way.
    return (int) std::floor (v + 0.5f);
}

juce::Font rowFont() { return theme::font (13.0f, theme::extraBold); }
// Measures in cardWidth and draws in paintSegment; with two different fonts the text would no
// longer match the cell made for it.
juce::Font segmentFont() { return theme::font (11.5f, theme::bold); }
juce::Font noteFont() { return theme::font (11.5f, theme::semiBold); }

/** The field's text as a number: digits with at most one point and at least one digit;
    anything else reads as 0. */
double readFieldNumber (const juce::String& text)
{
    int digits = 0, points = 0;

    for (const auto c : text)
    {
        if (c == '.')
            ++points;
        else if (juce::CharacterFunctions::isDigit (c))
            ++digits;
        else
            return 0.0;
    }

    // The character filter still lets "." and "1.2.3" through, and both end here as 0; "5." and
    // ".5" pass as 5 and 0.5.
    if (digits == 0 || points > 1)
        return 0.0;

    const auto value = text.getDoubleValue();
    return std::isfinite (value) ? value : 0.0;
}
} // namespace

CardMenu::CardMenu() = default;

CardMenu::~CardMenu()
{
    onButton = nullptr;
    onNumber = nullptr;
}

//==============================================================================
void CardMenu::append (ItemKind kind, const juce::String& text, int id, bool ticked, bool enabled)
{
    Item item;
    item.kind = kind;
    item.text = text;
    item.id = id;
    item.ticked = ticked;
    item.enabled = enabled;
    items.push_back (std::move (item));
}

void CardMenu::clear()
{
    // The items go first because the posted release looks at them when it runs. If the menu is
    // refilled with a number field and visible by then, the existing editor is kept. The onChosen
    // callback stays until the next showAt replaces it.
    items.clear();

    if (field != nullptr)
        field->setVisible (false);

    releaseFieldLater();
    onNumber = nullptr;
    onButton = nullptr;
}

// Does nothing when the editor already exists, so addNumberField and settleFocus can both call it.
// A new editor takes its text from the number field's item and its place from the last layout,
// which is why the item must be appended first.
void CardMenu::makeField()
{
    if (field != nullptr)
        return;

    field = std::make_unique<juce::TextEditor>();
    field->setInputRestrictions (fieldMaxLength, fieldCharacters);
    field->setJustification (juce::Justification::centredLeft);
    field->setFont (theme::font (14.0f, theme::extraBold));
    field->setIndents (8, 0);
    field->setSelectAllWhenFocused (true);

    // The editor draws only its text and caret; paintNumberField draws the box and the focus ring
    // behind it.
    for (const auto colourId : { juce::TextEditor::backgroundColourId, juce::TextEditor::outlineColourId,
                                 juce::TextEditor::focusedOutlineColourId })
        field->setColour (colourId, juce::Colours::transparentBlack);

    field->setColour (juce::TextEditor::textColourId, theme::ink);
    field->onReturnKey = [this] { onFieldReturn(); };
    field->onEscapeKey = [this] { onFieldEscape(); };
    field->onFocusLost = [this] { onFieldFocusLost(); };
    field->setBounds (fieldBounds);

    for (const auto& item : items)
        if (item.kind == ItemKind::numberField)
            field->setText (item.text, juce::dontSendNotification);

    // Added hidden; settleFocus makes it visible once the card has been placed and shown.
    addChildComponent (*field);
}

void CardMenu::releaseFieldLater()
{
    // Later, not now: this may run inside one of the field's own callbacks.
    if (field == nullptr)
        return;

    // The SafePointer covers a card deleted before the message arrives. The condition is tested on
    // arrival, not when posting, so several posted releases do no harm and a menu reopened with a
    // number field keeps its editor.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<CardMenu> (this)]
    {
        if (safe != nullptr && (! safe->isVisible() || ! safe->hasNumberField()))
            safe->field.reset();
    });
}

void CardMenu::visibilityChanged()
{
    if (! isVisible())
        releaseFieldLater();
}

void CardMenu::addItem (int id, const juce::String& text, bool ticked, bool enabled)
{
    append (ItemKind::row, text, id, ticked, enabled);
}

void CardMenu::addHeader (const juce::String& text)
{
    append (ItemKind::header, text, 0, false, false);
}

void CardMenu::addSeparator()
{
    append (ItemKind::separator, {}, 0, false, false);
}

void CardMenu::addNote (const juce::String& text)
{
    append (ItemKind::note, text, 0, false, false);
}

void CardMenu::addSegments (const std::vector<Choice>& choices, int current, int columns)
{
    // The new group gets the highest number in use plus one: after groups 1 and 2 it is 3.
    // Distinct numbers let two groups added back to back be laid out as separate blocks. An empty
    // choice list adds nothing and uses up no number.
    int group = 0;

    for (const auto& item : items)
        group = juce::jmax (group, item.group);

    for (const auto& [id, text] : choices)
    {
        append (ItemKind::segment, text, id, id == current, true);
        items.back().columns = juce::jmax (columns, 1);
        items.back().group = group + 1;
    }
}

void CardMenu::addNumberField (const juce::String& text, const juce::String& label, const juce::String& button,
                               std::function<void (double)> numberCallback, std::function<void()> buttonCallback)
{
    jassert (! hasNumberField());   // the field exists once
    append (ItemKind::numberField, text, 0, false, true);

    // An editor left over from the previous menu, whose release has not run yet, is reused with
    // the new text.
    if (field != nullptr)
        field->setText (text, juce::dontSendNotification);
    else
        makeField();
    fieldLabel = label;
    buttonLabel = button;
    onNumber = std::move (numberCallback);
    onButton = std::move (buttonCallback);
}

void CardMenu::setFieldText (const juce::String& text)
{
    // Without an editor the call is dropped. The item's own text is not changed either, so an
    // editor made anew starts from the text given to addNumberField.
    if (field == nullptr)
        return;

    field->setText (text, juce::dontSendNotification);
    field->selectAll();
}

bool CardMenu::hasNumberField() const
{
    return std::any_of (items.begin(), items.end(), [] (const Item& item) { return item.kind == ItemKind::numberField; });
}

//==============================================================================
float CardMenu::cardWidth() const
{
    auto width = minWidth;

    for (const auto& item : items)
    {
        if (item.kind == ItemKind::row)
        {
            // The cap applies to the row's own demand, not to the card: a wide segment group can
            // still push the card past 340.
            width = juce::jmax (width, juce::jmin (rowFont().getStringWidthFloat (item.text) + rowTextReserve, maxRowWidth));
        }
        else if (item.kind == ItemKind::segment)
        {
            float widest = 0.0f;

            for (const auto& other : items)
                if (other.kind == ItemKind::segment && other.group == item.group)
                    widest = juce::jmax (widest, segmentFont().getStringWidthFloat (other.text));

            const auto cell = widest + segmentTextReserve;
            // Every cell is as wide as the group's widest text needs. With a widest text of 40 and
            // 4 columns, a cell is 56 and the card 4 x 60 - 4 + 28 = 264; layoutItems then gets
            // (236 - 12) / 4 = 56 back.
            width = juce::jmax (width, (float) item.columns * (cell + segmentGap) - segmentGap + segmentGroupReserve);
        }
    }

    return width;
}

// Walks the items once with top as the running edge. While a segment group is open, top stays at
// the upper edge of its current line, and the group's height is only added when it closes. Besides
// the item bounds this sets the field's box, its button and the editor's bounds. The result is a
// height, independent of y.
float CardMenu::layoutItems (float x, float y, float width)
{
    const auto left = x + side, inner = width - 2.0f * side;
    auto top = y + padding;
    int openGroup = 0, column = 0;

    for (size_t i = 0; i < items.size(); ++i)
    {
        auto& item = items[i];

        // A segment group ends with the first item that is not one of its segments.
        if (openGroup != 0 && ! (item.kind == ItemKind::segment && item.group == openGroup))
        {
            top += segmentGroupEnd;
            openGroup = 0;
        }

        switch (item.kind)
        {
            case ItemKind::row:
                item.bounds = { x + 8.0f, top, width - 16.0f, rowHeight };
                top += rowHeight;
                break;

            case ItemKind::header:
                // The extra air separates a section from what is above it, so a header that comes
                // first goes without.
                if (i > 0)
                    top += headerGap;

                item.bounds = { x + 18.0f, top, inner, 12.0f };
                top += headerStep;
                break;

            case ItemKind::separator:
                item.bounds = { left, top + 5.0f, inner, 1.0f };
                top += separatorStep;
                break;

            case ItemKind::note:
            {
                const auto textWidth = width - 36.0f;
                // Measured in the font paintContent draws with, which also allows two lines at
                // most; a longer text still gets only the two-line height.
                const auto h = noteFont().getStringWidthFloat (item.text) <= textWidth ? noteLine : noteTwoLines;
                item.bounds = { x + 18.0f, top + 2.0f, textWidth, h };
                top += h + noteGap;
                break;
            }

            case ItemKind::segment:
            {
                const auto columns = juce::jmax (item.columns, 1);
                const auto cell = (inner - (float) (columns - 1) * segmentGap) / (float) columns;

                if (openGroup == 0)
                {
                    openGroup = item.group;
                    column = 0;
                }
                else if (column >= columns)
                {
                    top += segmentLine;
                    column = 0;
                }

                item.bounds = { left + (cell + segmentGap) * (float) column, top, cell, segmentHeight };
                ++column;
                break;
            }

            case ItemKind::numberField:
                item.bounds = { left, top + 3.0f, inner, fieldHeight };
                fieldBox = { left, top + 3.0f, fieldBoxWidth, fieldHeight };
                buttonBox = { left + inner - buttonWidth, top + 3.0f, buttonWidth, fieldHeight };
                // The editor sits 1.5 px inside the 76 x 30 box, leaving room for the ring.
                // Component bounds are whole pixels, hence the rounding and the fixed 73 x 27.
                fieldBounds = { nearestPixel (left + 1.5f), nearestPixel (top + 4.5f), 73, 27 };

                if (field != nullptr)
                    field->setBounds (fieldBounds);

                top += fieldStep;
                break;
        }
    }

    // A group that ends the list meets no following item to close it, so its last line is added
    // here.
    if (openGroup != 0)
        top += segmentGroupEnd;

    return top + padding - y;
}

//==============================================================================
void CardMenu::showAt (juce::Component& parent, juce::Rectangle<float> anchorArea, std::function<void (int)> chosen)
{
    modal = true;
    // Attaching comes before placing, because placeCard measures against this component's own
    // height. Focus comes last, since settleFocus only grabs the keyboard for an editor that is
    // showing.
    attachTo (parent, anchorArea);
    onChosen = std::move (chosen);
    placeCard (anchorArea);
    show (true);
    settleFocus();
}

void CardMenu::placeCard (juce::Rectangle<float> anchorArea)
{
    const auto width = cardWidth();
    // A first pass at the origin, only for the height, which decides the side the card goes on.
    const auto height = layoutItems (0.0f, 0.0f, width);

    // Under the opener, or above it when the card would pass the overlay's bottom margin.
    auto top = anchorArea.getBottom() + anchorGap;

    // With an overlay 600 high, an anchor from 560 to 584 and a card of 120, the lower edge would
    // be 710, past 592, so the card goes to 560 - 6 - 120 = 434.
    if (top + height > (float) getHeight() - overlayMargin)
        top = anchorArea.getY() - anchorGap - height;

    setCard ({ anchorArea.getX(), top, width, height });
    // The second pass gives the items their final places, read back from the card rather than from
    // the values passed in, so they agree with what setCard stored.
    layoutItems (card.getX(), card.getY(), card.getWidth());
}

void CardMenu::settleFocus()
{
    // The field is for typing, so it takes the keyboard even from the host; the card takes
    // it only for Escape, which the host's transport keys come before.
    if (hasNumberField())
    {
        // The editor may be gone by now: a release posted earlier can run between addNumberField
        // and showAt, while the card is still hidden.
        makeField();
        field->setVisible (true);

        if (field->isShowing())
            field->grabKeyboardFocus();

        field->selectAll();
        return;
    }

    if (field != nullptr)
        field->setVisible (false);
}

//==============================================================================
int CardMenu::itemAt (juce::Point<float> position)
{
    for (size_t i = 0; i < items.size(); ++i)
    {
        const auto& item = items[i];

        if ((item.kind == ItemKind::row || item.kind == ItemKind::segment) && item.enabled && item.bounds.contains (position))
            return (int) i;

        if (item.kind == ItemKind::numberField && buttonBox.contains (position))
            return (int) i;
    }

    return -1;
}

void CardMenu::itemClicked (int index)
{
    // Also turns away the -1 that itemAt gives for a miss.
    if (! juce::isPositiveAndBelow (index, (int) items.size()))
        return;

    if (items[(size_t) index].kind == ItemKind::numberField)
    {
        if (onButton)
            onButton();

        repaintCard();
        return;
    }

    // The callback may refill or reopen this menu: it runs from a copy, after the card hid.
    const auto id = items[(size_t) index].id;
    // The id is read before the card hides as well, since a refill would leave the index pointing
    // at another item.
    const auto chosen = onChosen;
    dismiss();

    if (chosen)
        chosen (id);
}

void CardMenu::onFieldReturn()
{
    const auto value = readFieldNumber (field != nullptr ? field->getText() : juce::String());

    // An empty, unreadable or zero entry leaves the menu open for another try.
    if (value <= 0.0)
        return;

    // The value and the callback are both taken before dismissing: hiding leads to the editor's
    // release, and a callback that refills the menu calls clear, which empties onNumber.
    const auto number = onNumber;
    dismiss();

    if (number)
        number (value);
}

void CardMenu::onFieldEscape()
{
    dismiss();
}

void CardMenu::onFieldFocusLost()
{
    // Repaints so that the ring, whose colour paintNumberField picks from the editor's focus, goes
    // back to plain.
    repaintCard();
}

//==============================================================================
void CardMenu::paintContent (juce::Graphics& g)
{
    for (size_t i = 0; i < items.size(); ++i)
    {
        const auto& item = items[i];
        const auto hovered = hoverItem == (int) i;

        switch (item.kind)
        {
            case ItemKind::row:
                paintRow (g, item, hovered);
                break;

            case ItemKind::header:
                paintCaption (g, item.text, item.bounds);
                break;

            case ItemKind::separator:
                g.setColour (theme::hairline);
                g.fillRect (item.bounds);
                break;

            case ItemKind::note:
                g.setColour (theme::dim);
                g.setFont (noteFont());
                g.drawFittedText (item.text, item.bounds.toNearestInt(), juce::Justification::centredLeft, 2, 1.0f);
                break;

            case ItemKind::segment:
                paintSegment (g, item, hovered);
                break;

            case ItemKind::numberField:
                paintNumberField (g, hovered);
                break;
        }
    }
}

void CardMenu::paintRow (juce::Graphics& g, const Item& item, bool hovered) const
{
    if (item.enabled)
    {
        paintListRow (g, item.bounds, item.text, item.ticked, hovered, 0.0f);
        return;
    }

    // A disabled row is drawn without tick or hover, in dim text cut off 6 px before the row's
    // right edge.
    const auto left = item.bounds.getX() + 20.0f;
    g.setColour (theme::dim);
    g.setFont (theme::font (13.0f, theme::semiBold));
    g.drawText (item.text, item.bounds.withLeft (left).withWidth (juce::jmax (item.bounds.getRight() - 6.0f - left, 0.0f)),
                juce::Justification::centredLeft, true);
}

void CardMenu::paintSegment (juce::Graphics& g, const Item& item, bool hovered) const
{
    const auto& area = item.bounds;
    // Half the shorter side gives fully round ends. A ticked segment looks the same hovered or
    // not.
    const auto corner = juce::jmin (area.getWidth(), area.getHeight()) * 0.5f;

    if (item.ticked)
    {
        g.setColour (segmentTicked);
        g.fillRoundedRectangle (area, corner);
        g.setColour (segmentRing);
        g.drawRoundedRectangle (area, corner, 1.5f);
    }
    else
    {
        g.setColour (hovered ? segmentHovered : segmentPlain);
        g.fillRoundedRectangle (area, corner);
    }

    g.setColour (item.ticked || hovered ? theme::ink : theme::dim);
    g.setFont (segmentFont());
    g.drawText (item.text, area, juce::Justification::centred, true);
}

// Here hovered means the button, since itemAt reports this item only for a point inside buttonBox.
void CardMenu::paintNumberField (juce::Graphics& g, bool hovered)
{
    g.setColour (fieldFill);
    g.fillRoundedRectangle (fieldBox, 6.0f);
    g.setColour (field != nullptr && field->hasKeyboardFocus (true) ? fieldFocused : fieldPlain);
    g.drawRoundedRectangle (fieldBox.reduced (0.5f), 6.0f, 1.5f);

    const auto labelLeft = fieldBox.getRight() + 8.0f;
    const auto labelRight = buttonBox.getX() - 4.0f;
    g.setColour (theme::dim);
    g.setFont (theme::font (12.0f, theme::bold));
    // The label gets what lies between box and button. In a 220 card that is 50 px (from 84 to 134
    // past the left margin); longer text ends in an ellipsis.
    g.drawText (fieldLabel, juce::Rectangle<float> (labelLeft, fieldBox.getY(), juce::jmax (labelRight - labelLeft, 0.0f), fieldBox.getHeight()),
                juce::Justification::centredLeft, true);

    const auto pillCorner = buttonBox.getHeight() * 0.5f;
    g.setColour (hovered ? segmentHovered : theme::white);
    g.fillRoundedRectangle (buttonBox, pillCorner);
    g.setColour (hovered ? segmentRing : fieldPlain);
    g.drawRoundedRectangle (buttonBox, pillCorner, 1.5f);

    g.setColour (theme::ink);
    g.setFont (theme::font (10.5f, theme::extraBold));
    theme::drawSpacedText (g, buttonLabel, buttonBox, juce::Justification::centred, 0.1f);
}
} // namespace dravo
