#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace dravo
{
/** The base of every pop-up card of the editor (menus, pickers, the export panel, the lens,
    key, field and bands cards): a transparent overlay over its whole parent with one rounded
    white card in it, which holds the subclass's content.

    The base places the card (8 px inside the overlay), tracks the item under the mouse,
    turns a press and release less than 4 px apart (rounded) into a click on an item, and
    dismisses on Escape, on a press outside the card (on the overlay, or anywhere else in the
    window through a listener on the top-level component) or when the subclass asks. Presses
    on the overlay outside the card and the anchor fall through to what is below, unless the
    popover is modal. Every dismissal runs onDismiss once.

    A subclass says which item lies under a point, reacts to clicks and paints the content.
    Popovers are members of the panel that opens them: attachTo, setCard, show on every
    opening. Message thread only.
*/
class Popover : public juce::Component
{
public:
    Popover();
    ~Popover() override;

    /** Runs after a dismissal has hidden the popover (once per visible-to-hidden change). */
    std::function<void()> onDismiss;

    /** Takes every press over the whole overlay (the card's outside dismisses). */
    bool modal = false;

    /** Makes the popover a hidden child on top of the parent, covering it, and remembers the
        area of the control that opened it (parent coordinates). Call before every show. */
    void attachTo (juce::Component& parent, juce::Rectangle<float> anchorArea);

    /** Places the card as wanted, kept 8 px inside the overlay; a card too large is cut to
        what fits, and the position is clamped with the wanted size. */
    void setCard (juce::Rectangle<float> wanted);

    /** Shows the popover on top. With grabFocus it takes the keyboard focus (for Escape),
        unless the host keeps the keyboard (hostTransportKeysActive). */
    void show (bool grabFocus);

    /** Hides it and runs onDismiss; nothing when it is hidden already. */
    void dismiss();

    /** Repaints the card with its shadow (the card grown by 42 px). */
    void repaintCard();

    /** A shown popover whose overlay lies over the component (the overlay covers its whole
        parent, so every other component in that parent is under it); nullptr when none
        does. A component inside a popover is not under that popover. */
    static const Popover* shownOver (const juce::Component& component);

    juce::Rectangle<float> getCard() const noexcept { return card; }
    juce::Rectangle<float> getAnchor() const noexcept { return anchor; }
    int getHoverItem() const noexcept { return hoverItem; }

    /** A row of a list card: the selected row tinted with a dot, a hovered one tinted
        lighter; the text from x + 20, keeping rightReserve + 6 free on the right. */
    static void paintListRow (juce::Graphics& g, juce::Rectangle<float> row, const juce::String& text, bool selected,
                              bool hovered, float rightReserve);

    /** A section caption inside a card, upper-cased and letter-spaced. */
    static void paintCaption (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;

protected:
    /** The item under a point of the overlay, -1 for none; numbers are the subclass's own. */
    virtual int itemAt (juce::Point<float> position) = 0;

    /** A click on an item (never -1). */
    virtual void itemClicked (int item) = 0;

    /** The card's content, in overlay coordinates, painted over the card. */
    virtual void paintContent (juce::Graphics& g) = 0;

    juce::Rectangle<float> card;
    int hoverItem = -1;

private:
    /** Dismisses the popover on a press anywhere in the window outside it. */
    class ClickElsewhere : public juce::MouseListener
    {
    public:
        explicit ClickElsewhere (Popover& p) : popover (p) {}
        void mouseDown (const juce::MouseEvent&) override;

    private:
        Popover& popover;
    };

    ClickElsewhere clickElsewhere { *this };
    juce::Component::SafePointer<juce::Component> topLevel;
    juce::Rectangle<float> anchor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Popover)
};
} // namespace dravo
