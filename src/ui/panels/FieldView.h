#pragma once

#include "core/DravoProcessor.h"

namespace dravo
{
/** The FX FIELD panel: the point that weights the lit lenses.
    So far it only holds its place in the window. Message thread only. */
class FieldView : public juce::Component
{
public:
    explicit FieldView (DravoProcessor& p) : processor (p) {}

private:
    [[maybe_unused]] DravoProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FieldView)
};
} // namespace dravo
