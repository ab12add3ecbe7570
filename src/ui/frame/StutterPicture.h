#pragma once

#include "core/DravoProcessor.h"

namespace dravo
{
/** The STUTTER section's picture of what one slice becomes.
    So far it only holds its place in the window. Message thread only. */
class StutterPicture : public juce::Component
{
public:
    explicit StutterPicture (DravoProcessor& p) : processor (p) {}

private:
    [[maybe_unused]] DravoProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StutterPicture)
};
} // namespace dravo
