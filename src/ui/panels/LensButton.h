#pragma once

#include "core/DravoProcessor.h"

#include <functional>

namespace dravo
{
/** One tile of the light path: a lens (or BLOOM) with its glyph, name, amount as a percentage
    and as a bar, a lamp lit while the lens is on and a closed padlock while its amount is
    locked against random variation. While the lens's motion runs and the sound plays, the bar
    follows the moving value and a small wave stands after the percentage.

    One control, five gestures, told apart by how the pointer moves (measured in the parent's
    coordinates, since a tile being reordered moves under the pointer):
    - a click (released within 4 px) on the body lights the lens or puts it out, remembering
      the amount it had (0.5 when there is none);
    - a click on the name strip opens the lens's card (onOpenCard) instead;
    - a vertical drag (more than 3 px) sets the amount, 160 px for the whole range, as one host
      gesture from the first step to the release;
    - a sideways drag (more than 6 px and more than twice the vertical) reorders (onDrag with
      the horizontal offset, then onDragEnd), only when onDrag is set;
    - a right-click toggles the amount's padlock and nothing else, for the whole press.

    The amount is the parameter's normalised value (the amount parameters run from 0 to 1);
    a value from outside 0..1, or not a number, is shown and used clamped (NaN as 0).

    Holds no state of the processor's: it reads the amount, motion and lock on refresh(),
    called on every editor tick, and repaints only when they change (on every tick while its
    lens moves and the sound plays). Message thread only; the processor outlives it.
*/
class LensButton : public juce::Component,
                   public juce::SettableTooltipClient
{
public:
    /** amountId is the lens's amount; glyphType is lensGlyph's. */
    LensButton (DravoProcessor& processor, ParamId amountId, const juce::String& title, juce::Colour colour,
                int glyphType);
    ~LensButton() override;

    /** The tile's card is open (set by the strip). */
    bool selected = false;
    /** The motion row (lensMotionIds), -1 for none. */
    int motionIndex = -1;
    /** The lens's motion moves another parameter than the amount (IRIS's moves its cut). */
    bool motionTargetsOther = false;

    std::function<void()> onOpenCard;
    std::function<void (float dx)> onDrag;
    std::function<void()> onDragEnd;

    /** What a press turned into. */
    enum class Gesture
    {
        none,
        amount,
        reorder,
        padlock
    };

    /** The editor tick: repaints when the amount moved by more than 1e-4 or the moving state
        changed, and on every tick while the lens moves and the sound plays. */
    void refresh();

    /** The motion of this tile's row runs: a shape other than "Off", a depth above 0, and the
        lens is on. */
    bool isMoving() const;

    /** The amount is above 0. */
    bool isOn() const { return getAmount() > 0.0f; }

    /** What a click on the body does: puts the lens out, remembering its amount, or lights
        it with the remembered amount (0.5 when none); one host gesture. */
    void toggleAmount();

    /** The amount, 0..1. */
    float getAmount() const;

    /** The value the bar shows: the amount, moved by the motion as the audio thread moves it
        while the lens moves, the sound plays and the motion moves the amount itself. */
    float shownValue() const;

    /** "off" for 0, else the amount as a whole percentage ("62%"). */
    static juce::String valueTextFor (float amount);
    juce::String valueText() const { return valueTextFor (getAmount()); }

    /** The strip that opens the card: (0, H/2 + 6, W, 18). */
    juce::Rectangle<float> nameStrip() const;

    ParamId getAmountId() const noexcept { return amountId; }
    const juce::String& getTitle() const noexcept { return title; }
    juce::Colour getColour() const noexcept { return colour; }
    float getRememberedAmount() const noexcept { return rememberedAmount; }
    Gesture getGesture() const noexcept { return gesture; }
    bool isNameHovered() const noexcept { return nameHovered; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    /** The pointer's movement since the press in whole pixels, in the parent's coordinates. */
    juce::Point<int> offsetSincePress (const juce::MouseEvent&);

    /** Closes what an earlier press left open (an amount gesture, a reorder). */
    void finishGesture();
    void startGesture (juce::Point<int> offset);
    void setAmount (float amount);
    void setNameHovered (bool hovered);

    // The steps of paint.
    void paintBody (juce::Graphics&, bool on) const;
    void paintTexts (juce::Graphics&, bool on, bool movingNow) const;
    void paintAmountBar (juce::Graphics&) const;
    void paintLamp (juce::Graphics&, bool on) const;

    DravoProcessor& processor;
    const ParamId amountId;
    juce::RangedAudioParameter* const amountParameter;
    const juce::String title;
    const juce::Colour colour;
    const int glyphType;

    float dragStartAmount = 0.0f;
    float lastAmount = -1.0f;
    float rememberedAmount = 0.0f;
    bool nameHovered = false, moving = false;
    Gesture gesture = Gesture::none;

    // Made on resize, painted as they are.
    juce::Path body, glyph, lamp;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LensButton)
};
} // namespace dravo
