#pragma once

#include "core/DravoProcessor.h"

namespace dravo
{
/** The base of the switches that show one choice parameter as a row of cells, the current
    one filled in ink: it keeps the choice shown, reads it on refresh, sets a choice in one
    host gesture and paints the cells. A subclass places the cells, says what a release
    selects and paints what surrounds them. The pointing hand shows over the whole switch.

    Message thread only; the processor outlives the switch.
*/
class ChoiceSwitch : public juce::Component,
                     public juce::SettableTooltipClient
{
public:
    /** Reads the choice (limited to its items); on a change repaints and returns true. */
    bool refresh();

    /** The cell shown lit; -1 before the first refresh. */
    int getShown() const noexcept { return shown; }

    /** The number of cells: the parameter's items. */
    int getNumCells() const noexcept;

    /** Where a cell sits. */
    virtual juce::Rectangle<float> cellArea (int cell) const noexcept = 0;

protected:
    ChoiceSwitch (DravoProcessor& processor, ParamId parameter);

    /** After the value shown changed, before the repaint. */
    virtual void shownChanged() {}

    /** Sets the parameter to a cell's choice in one host gesture. */
    void choose (int cell);

    /** The lit cell filled in ink with round ends, then each label centred in its cell in
        the context's font at the letter spacing: white on the lit cell, dim on the others. */
    void paintCells (juce::Graphics& g, const char* const* labels, float spacing) const;

    DravoProcessor& processor;

private:
    const ParamId parameter;
    int shown = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChoiceSwitch)
};
} // namespace dravo
