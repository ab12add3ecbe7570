#pragma once

#include "core/DravoProcessor.h"

namespace dravo
{
/** The STUTTER section's PRE / POST chip on "stutterPost". So far it holds its place in the
    window and knows its width. Message thread only. */
class ToggleChip : public juce::Component,
                   public juce::SettableTooltipClient
{
public:
    ToggleChip (DravoProcessor& processor, const juce::String& onCaption, const juce::String& offCaption);

    /** The width the longer caption needs (by characters; the off caption when equal). */
    int preferredWidth() const;

private:
    [[maybe_unused]] DravoProcessor& processor;
    const juce::String parameterId { "stutterPost" };
    const juce::String onCaption, offCaption;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToggleChip)
};
} // namespace dravo
