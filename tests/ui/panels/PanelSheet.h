#pragma once

#include "ui/frame/ThemeDrawing.h"

namespace dravo::test
{
/** A section panel with its caption on the window's paper, as the editor paints them behind a
    panel's view: the parent a test puts the view in (a card opens in it), and what a
    DesktopHost puts on screen. Give it its size; the panel stays where it is given. */
struct PanelSheet : juce::Component
{
    PanelSheet (const char* sectionCaption, juce::Rectangle<int> panelArea)
        : caption (sectionCaption), panel (panelArea)
    {
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (theme::paper);
        theme::drawPanel (g, panel.toFloat(), 20.0f);
        g.setColour (theme::dim);
        g.setFont (theme::font (8.5f, theme::extraBold));
        theme::drawSpacedText (g, caption,
                               panel.toFloat().reduced (14.0f, 0.0f).withY ((float) panel.getY() + 8.0f).withHeight (14.0f),
                               juce::Justification::centredLeft, 0.14f);
    }

    const juce::String caption;
    const juce::Rectangle<int> panel;
};
} // namespace dravo::test
