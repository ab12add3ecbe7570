/*
 * Answers with an empty tip for a component Popover::shownOver() finds covered, and with the base
 * class's tip otherwise.
 */
#include "ui/frame/TooltipWindow.h"

#include "ui/frame/Popover.h"

namespace dravo
{
TooltipWindow::TooltipWindow (juce::Component* parent, int delayMs) : juce::TooltipWindow (parent, delayMs)
{
}

juce::String TooltipWindow::getTipFor (juce::Component& component)
{
    if (Popover::shownOver (component) != nullptr)
        return {};

    return juce::TooltipWindow::getTipFor (component);
}
} // namespace dravo
