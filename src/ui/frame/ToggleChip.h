#pragma once

#include "core/DravoProcessor.h"

namespace dravo
{
/** The STUTTER section's PRE / POST chip on the toggle ParamId::stutterPost: the on caption with an
    accent outline while the toggle is on, the off caption while it is off.

    A click (a release at most 3 units from its press) inverts the toggle in one host
    gesture. The chip keeps the state it shows and repaints only when refresh finds another,
    or when the mouse enters or leaves it. Message thread only; the processor outlives it.
*/
class ToggleChip : public juce::Component,
                   public juce::SettableTooltipClient
{
public:
    ToggleChip (DravoProcessor& processor, const juce::String& onCaption, const juce::String& offCaption);

    /** The width the longer caption needs (by characters; the off caption when equal). */
    int preferredWidth() const;

    /** Reads the toggle; repaints and returns true when the state shown changed. */
    bool refresh();

    /** 1 on, 0 off. */
    int getShown() const noexcept { return shown; }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    DravoProcessor& processor;
    static constexpr ParamId parameter = ParamId::stutterPost;
    const juce::String onCaption, offCaption;
    int shown = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToggleChip)
};
} // namespace dravo
