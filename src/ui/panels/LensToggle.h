#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace dravo
{
/** An on/off pill in a lens card (FLICKER's "Invert"): a dot that glows in the lens colour
    and the label upper-cased, the pill tinted in that colour while on. A click toggles it;
    the card binds its state to a parameter. Message thread only.
*/
class LensToggle : public juce::Button
{
public:
    LensToggle (const juce::String& label, juce::Colour colour);

    juce::Colour getColour() const noexcept { return colour; }

    void paintButton (juce::Graphics&, bool hovered, bool pressed) override;

private:
    const juce::Colour colour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LensToggle)
};
} // namespace dravo
