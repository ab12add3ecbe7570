#pragma once

#include "ui/frame/ChoiceSwitch.h"

namespace dravo
{
/** The TUNE section's PULL / SNAP / FILTER switch on ParamId::tuneMode: a pill of three segments,
    the current one filled, with the current mode's text as its tooltip.

    Any release over a segment (grown by 2 units sideways and 4 up and down, so neighbours
    overlap by 4) sets that mode in one host gesture; in an overlap the right-hand segment
    wins. The switch repaints only when refresh finds another mode. Message thread only; the
    processor outlives it.
*/
class ModeSwitch : public ChoiceSwitch
{
public:
    explicit ModeSwitch (DravoProcessor& processor);

    static constexpr int numModes = 3;

    /** The mode's tooltip (limited to the modes). */
    static juce::String tooltipFor (int mode);

    /** A mode's segment. */
    juce::Rectangle<float> cellArea (int mode) const noexcept override;

    /** The mode a release at this point sets, -1 for none. */
    int modeAt (juce::Point<float> position) const noexcept;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    void shownChanged() override;
    juce::Rectangle<float> pillArea() const noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModeSwitch)
};
} // namespace dravo
