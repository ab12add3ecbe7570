#pragma once

#include "core/DravoProcessor.h"

namespace dravo
{
/** The TIME section's switch for how often the loop jumps back in time with the song ("resync").
    So far it only holds its place in the window. Message thread only. */
class ResyncSwitch : public juce::Component,
                     public juce::SettableTooltipClient
{
public:
    explicit ResyncSwitch (DravoProcessor& p) : processor (p) {}

private:
    [[maybe_unused]] DravoProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ResyncSwitch)
};
} // namespace dravo
