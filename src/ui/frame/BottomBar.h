#pragma once

#include "core/DravoProcessor.h"

namespace dravo
{
/** The strip along the window's bottom: the HINTS switch, tips and status, the level meter.
    So far it only holds its place in the window. Message thread only. */
class BottomBar : public juce::Component
{
public:
    explicit BottomBar (DravoProcessor& p) : processor (p) {}

private:
    [[maybe_unused]] DravoProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BottomBar)
};
} // namespace dravo
