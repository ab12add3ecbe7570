#pragma once

#include "ui/frame/Popover.h"

#include <functional>

namespace dravo
{
/** The small modal card under the top bar's More button: one row, "Reset to Init", and
    below it the about block, the wordmark with the maker and version line.

    The card is 220 x 89 (an 8 px margin, the 32 px row, 9 px and the 40 px about block),
    right-aligned with the button and 6 px under it. Modal: the first press outside the card
    only closes it. A click on the row closes the menu before the reset runs, so the reset
    never paints under an open card.

    Items: resetItem, -1 nothing. Message thread only.
*/
class MoreMenu : public Popover
{
public:
    static constexpr int resetItem = 0;
    static constexpr float cardWidth = 220.0f, cardHeight = 89.0f;

    MoreMenu();
    ~MoreMenu() override;

    /** After a click on the row, once the menu has closed. */
    std::function<void()> onReset;

    /** Covers the parent, places the card under the anchor (the More button, in the parent's
        coordinates) and the row on the card as placed, and shows it with the keyboard focus. */
    void open (juce::Component& parent, juce::Rectangle<float> anchor);

    /** The row in the overlay's coordinates; empty until the menu has been opened. */
    juce::Rectangle<float> getResetRow() const noexcept { return resetRow; }

    /** The about block's second line: the maker and the plug-in's version. */
    static juce::String aboutLine();

    int itemAt (juce::Point<float> position) override;
    void itemClicked (int item) override;
    void paintContent (juce::Graphics& g) override;

private:
    void paintResetIcon (juce::Graphics& g, juce::Point<float> centre, bool hovered) const;

    juce::Rectangle<float> resetRow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MoreMenu)
};
} // namespace dravo
