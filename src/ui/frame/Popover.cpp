/*
 * Implements the shared behaviour of the editor's pop-up cards: placing, showing, hover, clicks,
 * dismissal and the card's own painting. An opening runs attachTo, setCard and show in that order,
 * since setCard measures against the bounds attachTo sets. Mouse events on the overlay go through
 * the subclass's itemAt, and a click ends in itemClicked. Presses elsewhere in the window arrive
 * through a listener on the top-level component. Each way of closing ends in dismiss, where
 * visibility is the guard that keeps onDismiss to one run.
 */
#include "ui/frame/Popover.h"

#include "ui/frame/Click.h"
#include "ui/frame/HostKeyboardFocus.h"
#include "ui/frame/ThemeDrawing.h"

namespace dravo
{
namespace
{
constexpr float margin = 8.0f;
constexpr float shadowReach = 42.0f;   // the card's shadow: radius 28 moved down 12, and a little more
constexpr float cardCorner = 20.0f;

const juce::Colour cardShadow (0x4d462882);
const juce::Colour rowSelected (0xffefe9fb);
const juce::Colour rowHovered (0xfff6f3fb);
const juce::Colour rowDot (0xffb79cff);

/** One axis of setCard: the position clamped with the wanted size, the size cut to the room. */
std::pair<float, float> placeSpan (float wantedStart, float wantedSize, float overlaySize)
{
    // In a 300 px overlay the room is 284, so a 100 px card wanted at 250 starts at 192 and ends
    // at 292. One of 400 px starts at 8 and is cut to 284.
    const auto room = juce::jmax (overlaySize - 2.0f * margin, 0.0f);
    const auto start = wantedStart < margin ? margin
                                            : juce::jmin (wantedStart, juce::jmax (room - wantedSize, 0.0f) + margin);
    return { start, juce::jmin (room, wantedSize) };
}
} // namespace

Popover::Popover()
{
    setWantsKeyboardFocus (true);
}

Popover::~Popover()
{
    // The listener is a member, so it must not stay registered after the popover has gone. The
    // window may have been destroyed first, which the safe pointer shows as null.
    if (auto* top = topLevel.getComponent())
        top->removeMouseListener (&clickElsewhere);

    onDismiss = nullptr;
}

void Popover::attachTo (juce::Component& parent, juce::Rectangle<float> anchorArea)
{
    // Added without being made visible; show does that once the card has been placed.
    if (getParentComponent() != &parent)
        parent.addChildComponent (this);

    auto* top = &parent;

    while (auto* up = top->getParentComponent())
        top = up;

    // The parent may have moved to another window since the last opening. The listener is
    // registered on one top-level component at a time, and an unchanged one is left alone.
    if (top != topLevel.getComponent())
    {
        if (auto* previous = topLevel.getComponent())
            previous->removeMouseListener (&clickElsewhere);

        // The flag asks for events from nested children as well; without it, presses on the
        // window's inner components would go unnoticed.
        top->addMouseListener (&clickElsewhere, true);
        topLevel = top;
    }

    setBounds (0, 0, parent.getWidth(), parent.getHeight());
    anchor = anchorArea;
}

void Popover::setCard (juce::Rectangle<float> wanted)
{
    const auto [x, w] = placeSpan (wanted.getX(), wanted.getWidth(), (float) getWidth());
    const auto [y, h] = placeSpan (wanted.getY(), wanted.getHeight(), (float) getHeight());
    card = { x, y, w, h };
}

void Popover::show (bool grabFocus)
{
    // The item from an earlier opening may no longer match the new layout.
    hoverItem = -1;
    setVisible (true);
    // Raises it without taking the focus, which is decided separately below.
    toFront (false);

    if (grabFocus)
    {
        // Under the host's keyboard the card does without Escape, so the transport keys work.
        if (hostTransportKeysActive (this))
        {
            setWantsKeyboardFocus (false);
        }
        else
        {
            setWantsKeyboardFocus (true);

            // A component can take the keyboard focus only while it is really on screen, so this
            // waits for the whole parent chain to be showing.
            if (isShowing())
                grabKeyboardFocus();
        }
    }

    repaint();
}

void Popover::dismiss()
{
    if (! isVisible())
        return;

    // Hiding can call back into other code that deletes the popover. It is hidden before onDismiss
    // runs, so a dismiss from inside the handler returns at the check above.
    const SafePointer<Popover> self (this);
    setVisible (false);

    if (self != nullptr && onDismiss)
        onDismiss();
}

const Popover* Popover::shownOver (const juce::Component& component)
{
    // Climbs from the component to the top and looks at the children of each ancestor, so a
    // popover opened at an outer level is found too. One that contains the component is skipped.
    for (auto* parent = component.getParentComponent(); parent != nullptr; parent = parent->getParentComponent())
        for (auto* child : parent->getChildren())
            if (auto* popover = dynamic_cast<const Popover*> (child);
                popover != nullptr && popover != &component && popover->isVisible()
                && ! popover->isParentOf (&component))
                return popover;

    return nullptr;
}

void Popover::repaintCard()
{
    repaint (card.expanded (shadowReach).getSmallestIntegerContainer());
}

void Popover::paintListRow (juce::Graphics& g, juce::Rectangle<float> row, const juce::String& text, bool selected,
                            bool hovered, float rightReserve)
{
    if (selected || hovered)
    {
        g.setColour (selected ? rowSelected : rowHovered);
        g.fillRoundedRectangle (row, 6.0f);
    }

    if (selected)
    {
        g.setColour (rowDot);
        g.fillEllipse (row.getX() + 8.0f, row.getCentreY() - 3.0f, 6.0f, 6.0f);
    }

    // A row from x 10 to 160 with no reserve gives its text 30 to 154; a negative width becomes 0.
    const auto left = row.getX() + 20.0f;
    const auto right = row.getRight() - (rightReserve + 6.0f);
    g.setColour (theme::ink);
    g.setFont (theme::font (13.0f, selected ? theme::extraBold : theme::semiBold));
    g.drawText (text, juce::Rectangle<float> (left, row.getY(), juce::jmax (right - left, 0.0f), row.getHeight()),
                juce::Justification::centredLeft, true);
}

void Popover::paintCaption (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area)
{
    g.setColour (theme::dim);
    g.setFont (theme::font (9.5f, theme::extraBold));
    theme::drawSpacedText (g, text.toUpperCase(), area, juce::Justification::centredLeft, 0.14f);
}

void Popover::mouseMove (const juce::MouseEvent& e)
{
    const auto item = itemAt (e.position);

    if (item != hoverItem)
    {
        hoverItem = item;
        repaintCard();
    }

    setMouseCursor (item != -1 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void Popover::mouseExit (const juce::MouseEvent&)
{
    if (hoverItem != -1)
    {
        hoverItem = -1;
        repaintCard();
    }
}

void Popover::mouseDown (const juce::MouseEvent& e)
{
    if (! card.contains (e.position))
        dismiss();
}

void Popover::mouseUp (const juce::MouseEvent& e)
{
    // The press may already have dismissed the popover, and its release must not then click an
    // item.
    if (! isVisible() || ! isClick (e))
        return;

    if (const auto item = itemAt (e.position); item != -1)
        itemClicked (item);
}

bool Popover::hitTest (int x, int y)
{
    if (modal)
        return true;

    const juce::Point<float> p ((float) x, (float) y);
    // Taking the anchor too means a press on the opening control lands here and closes the card,
    // instead of reaching the control. Presses that fall through are seen by clickElsewhere.
    return card.contains (p) || anchor.contains (p);
}

void Popover::paint (juce::Graphics& g)
{
    if (card.getWidth() <= 0.0f || card.getHeight() <= 0.0f)
        return;

    // Saves drawing the blurred shadow when the area being redrawn touches neither the card nor
    // its shadow.
    if (! g.getClipBounds().intersects (card.expanded (shadowReach).getSmallestIntegerContainer()))
        return;

    juce::Path outline;
    outline.addRoundedRectangle (card, cardCorner);
    theme::drawShadow (g, outline, cardShadow, 28, { 0, 12 });

    g.setColour (theme::white);
    g.fillPath (outline);
    g.setColour (theme::hairline);
    g.strokePath (outline, juce::PathStrokeType (1.0f));

    paintContent (g);
}

bool Popover::keyPressed (const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();

    if (key.getKeyCode() != juce::KeyPress::escapeKey || modifiers.isShiftDown() || modifiers.isCtrlDown()
        || modifiers.isAltDown())
        return false;

    dismiss();
    return true;
}

void Popover::ClickElsewhere::mouseDown (const juce::MouseEvent& e)
{
    if (! popover.isVisible())
        return;

    // The event may come from any depth of the window. Presses on the popover or its children are
    // left to its own mouseDown, or a click inside the card would close it.
    for (auto* c = e.eventComponent; c != nullptr; c = c->getParentComponent())
        if (c == &popover)
            return;

    popover.dismiss();
}
} // namespace dravo
