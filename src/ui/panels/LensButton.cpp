/*
 * Draws one parameter's amount as a button and turns mouse input on it into host changes. A press
 * starts undecided: mouseDrag settles it as an amount drag or a sideways reorder, a popup-menu
 * press toggles the lock at once, and a release still close to the press counts as a click. The
 * gesture member carries that choice between the mouse handlers, and finishGesture closes it so
 * that the host's begin and end calls stay paired. Changes made elsewhere show up through refresh,
 * which has to be called repeatedly, while resized prepares the paths that painting reuses.
 */
#include "ui/panels/LensButton.h"

#include "base/FiniteValues.h"
#include "core/ParameterLayout.h"
#include "playback/Motion.h"
#include "ui/frame/ThemeDrawing.h"
#include "ui/panels/LensGlyph.h"
#include "ui/panels/LensMotionIds.h"

#include <cmath>
#include <utility>

namespace dravo
{
namespace
{
constexpr float fullDragPixels = 160.0f;   // an upward drag this long takes the amount from 0 to 1
// Whole pixels. A vertical move of 4 already starts an amount drag, so clickSlop mainly matters
// for sideways and diagonal movement.
constexpr int reorderSlop = 6, amountSlop = 3, clickSlop = 4;
constexpr float refreshStep = 1.0e-4f;
constexpr float glyphSize = 22.8f;

const juce::Colour lampOff (0xffd9d4e4);
const juce::Rectangle<float> padlockArea { 6.5f, 5.5f, 12.0f, 14.0f };
} // namespace

LensButton::LensButton (DravoProcessor& p, ParamId id, const juce::String& lensTitle, juce::Colour lensColour,
                        int type)
    : processor (p),
      amountId (id),
      amountParameter (&parameterOf (p, id)),
      title (lensTitle),
      colour (lensColour),
      glyphType (type)
{
    jassert (amountParameter != nullptr);
    setName (title);
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

LensButton::~LensButton()
{
    // The window may close in the middle of a drag: the host still gets its gesture's end.
    if (gesture == Gesture::amount)
        amountParameter->endChangeGesture();
}

//==============================================================================
float LensButton::getAmount() const
{
    // The finite check comes first because a NaN fails both of jlimit's comparisons and would pass
    // through it.
    return juce::jlimit (0.0f, 1.0f, finiteOrZero (amountParameter->getValue()));
}

bool LensButton::isMoving() const
{
    // A negative index means there is no motion to look up, so it must be ruled out before
    // lensMotionIds gets it.
    if (motionIndex < 0 || ! isOn())
        return false;

    const auto ids = lensMotionIds (motionIndex);
    return processor.getLiveParameters().index (ids.shape) != 0 && processor.getLiveParameters().value (ids.depth) > 0.0f;
}

float LensButton::shownValue() const
{
    const auto amount = getAmount();

    // The beat only matters while sound is running; otherwise the plain amount is shown.
    if (motionTargetsOther || ! processor.isSounding() || ! isMoving())
        return amount;

    const auto ids = lensMotionIds (motionIndex);
    return applyMotion (amount, processor.getLiveParameters().index (ids.shape), processor.getLiveParameters().index (ids.rate),
                        processor.getLiveParameters().value (ids.depth), processor.getCurrentBeat());
}

juce::String LensButton::valueTextFor (float amount)
{
    // Written as a negation so that NaN also reads as "off". An amount of 0.376 gives "38%".
    if (! (amount > 0.0f))
        return "off";

    return juce::String (juce::roundToInt (juce::jmin (amount, 1.0f) * 100.0f)) + "%";
}

juce::Rectangle<float> LensButton::nameStrip() const
{
    // Painting, hover and click tests all use this strip, so the title and its active area move
    // together.
    return { 0.0f, (float) getHeight() / 2.0f + 6.0f, (float) getWidth(), 18.0f };
}

void LensButton::refresh()
{
    const auto movingNow = isMoving();

    // While sounding, a moving value depends on the beat and needs a repaint on each call.
    // Otherwise one repaint is enough when motion starts or ends, to add or remove the wave.
    if (movingNow != moving || (movingNow && processor.isSounding()))
    {
        moving = movingNow;
        repaint();
    }

    const auto amount = getAmount();

    // lastAmount is updated only past the step, so slow drift adds up until it is drawn.
    if (std::abs (amount - lastAmount) > refreshStep)
    {
        lastAmount = amount;
        repaint();

        if (auto* parent = getParentComponent())
            parent->repaint();
    }
}

//==============================================================================
void LensButton::toggleAmount()
{
    const auto amount = getAmount();
    auto next = 0.0f;

    // Switching off stores the amount and switching on restores it: 0.7 goes to 0, then back to
    // 0.7. With nothing above 0 remembered, it comes on at 0.5.
    if (amount > 0.0f)
        rememberedAmount = amount;
    else
        next = rememberedAmount > 0.0f ? rememberedAmount : 0.5f;

    amountParameter->beginChangeGesture();
    setAmount (next);
    amountParameter->endChangeGesture();
}

// Opens no host gesture itself; the caller must have one open, as toggleAmount and startGesture
// do.
void LensButton::setAmount (float amount)
{
    amountParameter->setValueNotifyingHost (amount);
    repaint();
}

// Movement since the press in whole pixels, measured in the parent's coordinates if there is one.
// Upward is negative y.
juce::Point<int> LensButton::offsetSincePress (const juce::MouseEvent& e)
{
    auto* frame = getParentComponent();
    const auto event = e.getEventRelativeTo (frame != nullptr ? frame : this);
    const auto offset = event.position - event.mouseDownPosition;
    return { juce::roundToInt (offset.x), juce::roundToInt (offset.y) };
}

void LensButton::finishGesture()
{
    // The state is reset before any callback runs, so a nested call finds none and cannot end the
    // same gesture twice.
    const auto previous = std::exchange (gesture, Gesture::none);

    if (previous == Gesture::amount)
        amountParameter->endChangeGesture();
    else if (previous == Gesture::reorder && onDragEnd != nullptr)
        onDragEnd();
}

void LensButton::startGesture (juce::Point<int> offset)
{
    const auto dx = std::abs (offset.x), dy = std::abs (offset.y);

    // Sideways must clearly win: (9, 4) reorders since 9 > 8, but (8, 4) becomes an amount drag.
    // If neither test passes, the gesture stays none and the next drag event tries again.
    if (dx > reorderSlop && dx > 2 * dy && onDrag != nullptr)
    {
        gesture = Gesture::reorder;
    }
    else if (dy > amountSlop)
    {
        gesture = Gesture::amount;
        amountParameter->beginChangeGesture();
    }
}

void LensButton::mouseDown (const juce::MouseEvent& e)
{
    // A second button pressed during a drag ends what the first one began.
    finishGesture();
    dragStartAmount = getAmount();

    if (e.mods.isPopupMenu())
    {
        processor.setLocked (amountId, ! processor.isLocked (amountId));
        // Marking the press as padlock keeps the following drag and release from changing the
        // amount or counting as a click.
        gesture = Gesture::padlock;
        repaint();
    }
}

void LensButton::mouseDrag (const juce::MouseEvent& e)
{
    if (gesture == Gesture::padlock)
        return;

    const auto offset = offsetSincePress (e);

    if (gesture == Gesture::none)
        startGesture (offset);

    // Computed from the amount at the press, not step by step: from 0.5, 40 px up gives 0.75.
    // Dragging past the end and back therefore returns to the same values.
    if (gesture == Gesture::amount)
        setAmount (juce::jlimit (0.0f, 1.0f, dragStartAmount - (float) offset.y / fullDragPixels));
    else if (gesture == Gesture::reorder && onDrag != nullptr)
        onDrag ((float) offset.x);
}

void LensButton::mouseUp (const juce::MouseEvent& e)
{
    if (gesture == Gesture::none)
    {
        const auto offset = offsetSincePress (e);

        // The cast truncates, so (3, 3), about 4.24 px, still counts as a click.
        if ((int) std::hypot ((double) offset.x, (double) offset.y) <= clickSlop)
        {
            if (nameStrip().contains (e.position))
            {
                if (onOpenCard != nullptr)
                    onOpenCard();
            }
            else
            {
                toggleAmount();
            }
        }
    }

    finishGesture();
}

void LensButton::mouseMove (const juce::MouseEvent& e)
{
    setNameHovered (nameStrip().contains (e.position));
}

void LensButton::mouseExit (const juce::MouseEvent&)
{
    setNameHovered (false);
}

void LensButton::setNameHovered (bool hovered)
{
    if (hovered == nameHovered)
        return;

    nameHovered = hovered;
    setMouseCursor (hovered ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::UpDownResizeCursor);
    repaint();
}

//==============================================================================
void LensButton::resized()
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    // The add calls append to a path, so it is cleared first or old outlines would pile up with
    // each resize. The half-pixel inset keeps a 1 px outline inside the bounds.
    body.clear();
    body.addRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 12.0f);
    glyph = lensGlyph (glyphType, { w / 2.0f, h / 2.0f - 14.0f }, glyphSize);
    lamp.clear();
    lamp.addEllipse (w - 16.5f, 7.5f, 9.0f, 9.0f);
}

void LensButton::paint (juce::Graphics& g)
{
    const auto on = isOn();

    paintBody (g, on);
    paintTexts (g, on, isMoving());
    paintAmountBar (g);
    paintLamp (g, on);

    if (processor.isLocked (amountId))
        theme::drawPadlock (g, padlockArea, true);
}

void LensButton::paintBody (juce::Graphics& g, bool on) const
{
    const auto h = (float) getHeight();

    if (on)
        g.setGradientFill (juce::ColourGradient::vertical (theme::white, 0.5f, theme::white.interpolatedWith (colour, 0.12f),
                                                           h - 0.5f));
    else
        g.setColour (theme::white.withAlpha (0.45f));

    g.fillPath (body);

    g.setColour (selected ? colour : theme::outline);
    g.strokePath (body, juce::PathStrokeType (selected ? 1.5f : 1.0f));

    g.setColour (on ? colour.darker (0.15f) : theme::faint);
    g.strokePath (glyph, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void LensButton::paintTexts (juce::Graphics& g, bool on, bool movingNow) const
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    g.setColour (nameHovered ? colour.darker (0.3f) : (on ? theme::ink : theme::dim));
    g.setFont (theme::font (8.5f, theme::extraBold));
    theme::drawSpacedText (g, title, nameStrip(), juce::Justification::centred, 0.14f);

    const auto text = valueText();
    const auto font = theme::font (9.5f, theme::bold);
    g.setColour (on ? theme::dim : theme::faint);
    g.setFont (font);
    g.drawText (text, juce::Rectangle<float> (0.0f, h / 2.0f + 22.0f, w, 14.0f), juce::Justification::centred, true);

    if (! movingNow)
        return;

    // A small wave after the percentage.
    const auto x0 = font.getStringWidthFloat (text) / 2.0f + w / 2.0f + 4.0f, y0 = h / 2.0f + 29.0f;
    // Starts 4 px right of the centred text: with a width of 80 and text 20 wide, x0 is 10 + 40 +
    // 4 = 54.
    juce::Path wave;
    wave.startNewSubPath (x0, y0);
    wave.cubicTo (x0 + 1.5f, y0 - 3.0f, x0 + 3.0f, y0 - 3.0f, x0 + 4.5f, y0);
    wave.cubicTo (x0 + 6.0f, y0 + 3.0f, x0 + 7.5f, y0 + 3.0f, x0 + 9.0f, y0);
    g.setColour (colour.darker (0.2f));
    g.strokePath (wave, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void LensButton::paintAmountBar (juce::Graphics& g) const
{
    const juce::Rectangle<float> bar (10.5f, (float) getHeight() - 10.5f, (float) getWidth() - 21.0f, 3.0f);
    g.setColour (theme::ink.withAlpha ((juce::uint8) 18));
    g.fillRoundedRectangle (bar, 1.5f);

    const auto value = shownValue();

    if (value > 0.001f)
    {
        g.setColour (colour);
        // At least 3 px wide, twice the corner radius, so that a small value still shows as a
        // round dot.
        g.fillRoundedRectangle (bar.withWidth (juce::jmax (bar.getWidth() * value, 3.0f)), 1.5f);
    }
}

void LensButton::paintLamp (juce::Graphics& g, bool on) const
{
    if (on)
    {
        // Drawn before the fill so that the lamp covers the middle of its glow.
        theme::drawShadow (g, lamp, colour, 6, { 0, 0 });
        g.setColour (colour);
    }
    else
    {
        g.setColour (lampOff);
    }

    g.fillPath (lamp);
}
} // namespace dravo
