#pragma once

#include "core/DravoProcessor.h"

namespace dravo
{
/** A frequency as the band shows it: below 1000 the whole number of Hz ("120 Hz"), below 9950
    kHz with one decimal ("4.5 kHz", "1.0 kHz"), from there kHz with up to six significant
    digits and no trailing zeros ("10 kHz", "10.5 kHz", "10.2346 kHz"). Any thread. */
juce::String frequencyText (float hertz);

/** BLOOM's band: the two handles that set lowCut and highCut, the band Bloom feeds on, on a
    logarithmic axis from 45 Hz to 11 kHz (the axis runs 7 px inside each side), under a
    12 px row with the caption "GLOWS IN" and the band as text.

    A drag moves the handle pressed, keeping highCut at least 1.5 times lowCut, each within its
    parameter's range (lowCut 20..2000, highCut 500..20000) and the axis; every step is one
    host gesture. A double-click on a handle takes it to 20 Hz or 20 kHz, past the axis ends:
    the only way back to the whole range from here. There is no mouse-up handling: the handle
    pressed last stays drawn pressed until the next press.

    Values from outside their ranges, or crossed (from a preset or automation), are drawn
    clamped to their ranges and the axis; the next drag puts them right. Holds no value of its
    own: it reads both parameters when it paints. Message thread only; the processor outlives
    it.
*/
class RangeBand : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit RangeBand (DravoProcessor& processor);

    static constexpr int noHandle = -1, lowHandle = 0, highHandle = 1;

    /** Both cuts as drawn: each clamped to its parameter's range (not a number: its default). */
    struct Cuts
    {
        float low, high;
    };
    Cuts readCuts() const;

    /** The value text for a band: "the whole range" when it reaches past both axis ends, else
        "<low> – <high>" with both ends clamped to the axis. */
    static juce::String bandText (Cuts cuts);

    /** Where a frequency lies on the axis (clamped to it), and the frequency at an x. */
    float xForFrequency (float hertz) const noexcept;
    float frequencyAtX (float x) const noexcept;

    /** The top of the 8 px track, below the caption row; the handles sit on its centre line. */
    float trackTop() const noexcept;

    /** The handle a press at a point takes: none when more than 12 px above or below the line
        or more than 10 px from both handles; else the nearer one, and when they overlap the
        low one left of them and the high one right of them. */
    int handleAt (juce::Point<float> point) const;

    int getHoveredHandle() const noexcept { return hoveredHandle; }
    int getPressedHandle() const noexcept { return pressedHandle; }

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

private:
    float axisWidth() const noexcept;
    void setHovered (int handle);

    DravoProcessor& processor;
    int hoveredHandle = noHandle, pressedHandle = noHandle;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RangeBand)
};
} // namespace dravo
