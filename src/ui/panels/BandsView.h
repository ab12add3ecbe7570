#pragma once

#include "core/DravoProcessor.h"

namespace dravo
{
/** The BANDS panel: the band split's switch and one level per layer.
    So far it only holds its place in the window. Message thread only. */
class BandsView : public juce::Component
{
public:
    explicit BandsView (DravoProcessor& p) : processor (p) {}

private:
    [[maybe_unused]] DravoProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BandsView)
};
} // namespace dravo
