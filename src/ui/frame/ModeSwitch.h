#pragma once

#include "core/DravoProcessor.h"

namespace dravo
{
/** The TUNE section's PULL / SNAP / FILTER switch ("tuneMode").
    So far it only holds its place in the window. Message thread only. */
class ModeSwitch : public juce::Component,
                   public juce::SettableTooltipClient
{
public:
    explicit ModeSwitch (DravoProcessor& p) : processor (p) {}

private:
    [[maybe_unused]] DravoProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModeSwitch)
};
} // namespace dravo
