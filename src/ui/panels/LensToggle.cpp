/*
 * Paints a pill-shaped switch from the toggle state and the hover flag, which choose the fill,
 * outline, dot and label colours between them.
 */
#include "ui/panels/LensToggle.h"

#include "ui/frame/ThemeDrawing.h"

namespace dravo
{
LensToggle::LensToggle (const juce::String& label, juce::Colour toggleColour) : juce::Button (label), colour (toggleColour)
{
    setClickingTogglesState (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void LensToggle::paintButton (juce::Graphics& g, bool hovered, bool)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    // Half the outline's height, so the pill's ends are full half circles. It also centres the
    // dot: at height 19, r is 9 and the dot spans y 6.5 to 12.5 around the middle, 9.5.
    const auto r = (h - 1.0f) / 2.0f;
    // The half-pixel inset keeps the 1 px outline inside the component's bounds.
    const juce::Rectangle<float> pill (0.5f, 0.5f, w - 1.0f, h - 1.0f);
    const auto on = getToggleState();

    if (on || hovered)
    {
        g.setColour (on ? colour.withAlpha ((juce::uint8) 51) : theme::ink.withAlpha ((juce::uint8) 10));
        g.fillRoundedRectangle (pill, r);
    }

    g.setColour (on ? colour : theme::inkShade);
    g.drawRoundedRectangle (pill, r, 1.0f);

    juce::Path dot;
    dot.addEllipse (7.5f, r + 0.5f - 3.0f, 6.0f, 6.0f);

    if (on)
    {
        theme::drawShadow (g, dot, colour, 5, { 0, 0 });
        g.setColour (colour);
    }
    else
    {
        g.setColour (theme::inkShade);
    }

    g.fillPath (dot);

    g.setColour (on || hovered ? theme::ink : theme::inkMuted);
    g.setFont (theme::font (8.5f, theme::extraBold));
    theme::drawSpacedText (g, getButtonText().toUpperCase(), { 18.5f, 0.5f, w - 19.0f, h - 1.0f },
                           juce::Justification::centredLeft, 0.12f);
}
} // namespace dravo
