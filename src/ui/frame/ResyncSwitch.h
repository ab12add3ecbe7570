#pragma once

#include "ui/frame/ChoiceSwitch.h"

namespace dravo
{
/** The TIME section's switch for how often the loop jumps back in time with the song: the
    caption "RESYNC" and one cell per choice of ParamId::resync (LOOP, ½, 1, 2, 4, FREE), the
    current one filled.

    A click on a cell (a release at most 3 units from its press) sets the choice in one host
    gesture. The switch repaints only when refresh finds another value. Message thread only;
    the processor outlives the switch.
*/
class ResyncSwitch : public ChoiceSwitch
{
public:
    explicit ResyncSwitch (DravoProcessor& processor);

    /** The cell a click at this point selects, -1 for none (the caption, the track's left
        margin, beyond the last cell). */
    int cellAt (juce::Point<float> position) const noexcept;

    juce::Rectangle<float> cellArea (int cell) const noexcept override;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    float cellWidth() const noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ResyncSwitch)
};
} // namespace dravo
