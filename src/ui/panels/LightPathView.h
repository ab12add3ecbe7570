#pragma once

#include "core/DravoProcessor.h"

namespace dravo
{
/** The LIGHT PATH strip: BLOOM and the six lenses in the order they run.
    So far it only holds its place in the window. Message thread only. */
class LightPathView : public juce::Component
{
public:
    explicit LightPathView (DravoProcessor& p) : processor (p) {}

private:
    [[maybe_unused]] DravoProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LightPathView)
};
} // namespace dravo
