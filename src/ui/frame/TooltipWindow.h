#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace dravo
{
/** The editor's tooltip window: the framework's, except that a control under an open card's
    overlay shows no tooltip (the card covers the whole window part it opens in), while the
    card's own controls keep theirs.

    Message thread only. */
class TooltipWindow : public juce::TooltipWindow
{
public:
    /** In the parent (not on the desktop), after the framework's delay in milliseconds. */
    TooltipWindow (juce::Component* parent, int delayMs);

    juce::String getTipFor (juce::Component& component) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TooltipWindow)
};
} // namespace dravo
