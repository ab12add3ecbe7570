#pragma once

#include "core/DravoProcessor.h"

namespace dravo
{
/** The ENV section's picture of a key's shape, with nodes to drag for ATK and REL.
    So far it only holds its place in the window. Message thread only. */
class EnvPicture : public juce::Component,
                   public juce::SettableTooltipClient
{
public:
    explicit EnvPicture (DravoProcessor& p) : processor (p) {}

private:
    [[maybe_unused]] DravoProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvPicture)
};
} // namespace dravo
