#pragma once

#include "core/DravoProcessor.h"
#include "ui/frame/Popover.h"

#include <functional>

namespace dravo
{
/** The BANDS card, opened above the BANDS panel (which owns it): how the loop is split (FREQ
    or SOUND), into how many layers (4, 6, 8), and per layer a level bar, two arrows that move
    the layer a sixteenth earlier or later (-8..8) and the shift as a signed number. TIME RND
    scatters the shifts of every layer but the first over -2..+2; REROLL, in SOUND mode only,
    asks for a new split with a new bands seed.

    300 wide and 22 n + 120 high for n layers, right-aligned with the panel and 6 px above it;
    a new layer count reopens it at the new height over the same panel (a count changed
    elsewhere while it is open refits it at the panel's next tick).

    A press on a level bar (or the row around it) sets the level there at once and a drag
    follows it, clamped; a double-click puts the layer back (level 1, shift 0). The dragged
    bar stays at full strength until the next press in the card; hovering a row only tells
    the loop view which layer to highlight (getHoverLayer), until the pointer leaves the rows
    or the card. Otherwise it is a Popover: hover, clicks and dismissal are the base's.

    Every parameter change goes through the processor, one host gesture each. REROLL leaves
    the split itself to the processor's job pool. Message thread only; the processor outlives
    it.
*/
class BandsPopover : public Popover
{
public:
    explicit BandsPopover (DravoProcessor& processor);

    /** Item numbers. */
    enum Item : int
    {
        closeItem = 0,
        freqItem = 10,
        soundItem = 11,
        countItem = 20,     // + 0..2 for 4, 6, 8 layers
        earlierItem = 30,   // + layer
        laterItem = 40,     // + layer
        timeRandomItem = 60,
        rerollItem = 61
    };

    static constexpr float cardWidth = 300.0f;

    /** Attaches to the parent (the panel's) and shows the card over the panel (its bounds in
        the parent, the anchor), remembering them for a reopening. */
    void open (juce::Component& parent, juce::Rectangle<float> panel);

    /** Fits the open card to the layer count, should the count have changed from elsewhere (the
        host, a preset) while it is open: same place over the panel, the count's height. */
    void refit();

    /** The card's height for a number of layers. */
    static float cardHeight (int layers) noexcept { return 22.0f * (float) layers + 120.0f; }

    /** Where an item lies, in the overlay's coordinates (empty for an unknown item). */
    juce::Rectangle<float> itemArea (int item) const;
    /** Layer i's row, its level bar, the bar's grab band (the row's height) and its shift text. */
    juce::Rectangle<float> rowArea (int layer) const;
    juce::Rectangle<float> levelBarArea (int layer) const;
    juce::Rectangle<float> grabBand (int layer) const;
    juce::Rectangle<float> shiftArea (int layer) const;

    /** "" for 0, else the sign ("+" or the minus sign) and the number of sixteenths. */
    static juce::String shiftText (int shift);

    int getDragLayer() const noexcept { return dragLayer; }
    int getHoverLayer() const noexcept { return hoverLayer; }
    juce::Rectangle<float> getLastAnchor() const noexcept { return lastAnchor; }

    /** Makes TIME RND's generator, a new one per click; by default seeded at random. */
    std::function<juce::Random()> makeTimeRandom = [] { return juce::Random(); };

    int itemAt (juce::Point<float> position) override;
    void itemClicked (int item) override;
    void paintContent (juce::Graphics& g) override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

private:
    void placeCard();
    int bandsMode() const noexcept;
    float rowTop (int layer) const noexcept;
    void stepShift (int layer, int step);
    void scatterShifts();
    void reroll();
    void setLevelAt (int layer, float x);
    void drawSegment (juce::Graphics& g, int item, const juce::String& label, bool selected) const;

    DravoProcessor& processor;
    int dragLayer = -1;
    int hoverLayer = -1;
    juce::Rectangle<float> lastAnchor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BandsPopover)
};
} // namespace dravo
