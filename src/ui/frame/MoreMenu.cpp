/*
 * Runs a one-row modal menu on top of Popover, which supplies the card, mouse tracking and
 * dismissal. open places the card and derives the row from it; after that the base asks itemAt
 * what lies under the mouse and hands clicks to itemClicked, which closes the menu and then calls
 * the handler. Painting and hit testing share resetRow, so the drawn row and the clickable one are
 * the same rectangle.
 */
#include "ui/frame/MoreMenu.h"

#include "ui/frame/ThemeDrawing.h"

namespace dravo
{
namespace
{
constexpr float anchorGap = 6.0f, margin = 8.0f, rowHeight = 32.0f;
constexpr float rowCorner = 6.0f, textLeft = 34.0f;
constexpr float aboutLeft = 18.0f, separatorInset = 14.0f, separatorBelowRow = 4.0f;
constexpr float wordmarkBelowRow = 19.0f, wordmarkHeight = 10.0f;
constexpr float aboutLineBelowRow = 29.0f, aboutLineHeight = 12.0f;

const juce::Colour rowHovered (0xfff6f3fb);
const juce::String resetText ("Reset to Init");
} // namespace

MoreMenu::MoreMenu() = default;

MoreMenu::~MoreMenu()
{
    // Drops the handler, and whatever it captured, while the menu is still whole.
    onReset = nullptr;
}

juce::String MoreMenu::aboutLine()
{
    // The separator goes through CharPointer_UTF8 because a String made from a plain char pointer
    // expects ASCII.
    return juce::String (JucePlugin_Manufacturer) + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) + "version "
         + JucePlugin_VersionString;
}

void MoreMenu::open (juce::Component& parent, juce::Rectangle<float> anchorArea)
{
    modal = true;
    // Must come before setCard, which clamps against the overlay size that attachTo sets.
    attachTo (parent, anchorArea);
    // An anchor ending at x 500 and y 40 wants the card at (280, 46), which puts the row at (288,
    // 54), 204 px wide.
    setCard ({ anchorArea.getRight() - cardWidth, anchorArea.getBottom() + anchorGap, cardWidth, cardHeight });

    // From the card as placed: setCard may have moved it to keep it inside the window.
    resetRow = { card.getX() + margin, card.getY() + margin, cardWidth - 2.0f * margin, rowHeight };
    show (true);
}

int MoreMenu::itemAt (juce::Point<float> position)
{
    return resetRow.contains (position) ? resetItem : -1;
}

void MoreMenu::itemClicked (int item)
{
    if (item != resetItem)
        return;

    // The handler may delete the menu with its owner: keep a copy and touch nothing after it.
    auto reset = onReset;
    // Runs onDismiss too, so the order is hidden, onDismiss, reset.
    dismiss();

    if (reset)
        reset();
}

void MoreMenu::paintContent (juce::Graphics& g)
{
    const auto hovered = hoverItem == resetItem;
    const auto row = resetRow;

    if (hovered)
    {
        g.setColour (rowHovered);
        g.fillRoundedRectangle (row, rowCorner);
    }

    paintResetIcon (g, { row.getX() + 18.0f, row.getCentreY() }, hovered);

    g.setColour (theme::ink);
    g.setFont (theme::font (13.0f, theme::semiBold));
    g.drawText (resetText, row.withTrimmedLeft (juce::jmin (textLeft, row.getWidth())), juce::Justification::centredLeft,
                true);

    g.setColour (theme::hairline);
    g.fillRect (juce::Rectangle<float> (card.getX() + separatorInset, row.getBottom() + separatorBelowRow,
                                        juce::jmax (card.getWidth() - 2.0f * separatorInset, 0.0f), 1.0f));

    // The about block hangs from the row's bottom, 40 px down the card: its text line runs from 69
    // to 81, leaving the 8 px margin of the 89 px card.
    const auto left = card.getX() + aboutLeft;
    theme::drawWordmark (g, { left, row.getBottom() + wordmarkBelowRow }, wordmarkHeight);

    g.setColour (theme::faint);
    g.setFont (theme::font (10.0f, theme::semiBold));
    g.drawText (aboutLine(), juce::Rectangle<float> (left, row.getBottom() + aboutLineBelowRow,
                                                     juce::jmax (card.getRight() - aboutLeft - left, 0.0f), aboutLineHeight),
                juce::Justification::centredLeft, true);
}

void MoreMenu::paintResetIcon (juce::Graphics& g, juce::Point<float> centre, bool hovered) const
{
    constexpr float radius = 5.5f;
    g.setColour (hovered ? theme::ink : theme::dim);

    // An arc clockwise from twelve o'clock with its gap at the upper left, and the arrow head
    // at its start, pointing left.
    juce::Path arc;
    arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, 0.0f, juce::MathConstants<float>::twoPi - 1.1f, true);
    g.strokePath (arc, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    juce::Path head;
    // The head is centred on the arc's start, 5.5 above the centre: its base runs from 8.7 to 2.3
    // above, and its tip lies 3 to the left.
    head.addTriangle (centre.x - 3.0f, centre.y - 5.5f, centre.x + 1.5f, centre.y - 8.7f, centre.x + 1.5f, centre.y - 2.3f);
    g.fillPath (head);
}
} // namespace dravo
