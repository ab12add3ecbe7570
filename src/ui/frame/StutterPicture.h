#pragma once

#include "core/DravoProcessor.h"
#include "loop/StutterPlan.h"

namespace dravo
{
/** The STUTTER section's picture of what one slice becomes under the stutter knobs (LOOP,
    POS, RAMP): the slice's pieces as coloured blocks in the order they play, or, with all
    three at 0, the caption "EACH SLICE AS IT IS".

    The plan is worked out by refresh when a knob value changed (a value that is not a number
    always counts as changed); painting only draws it. Message thread only; the processor
    outlives it.
*/
class StutterPicture : public juce::Component
{
public:
    explicit StutterPicture (DravoProcessor& processor);

    /** The slice the picture plans: half a second at 48 kHz. */
    static constexpr int sliceLength = 24000;
    static constexpr double sliceRate = 48000.0;

    /** Reads the three knobs; on a change replans, repaints and returns true. */
    bool refresh();

    /** Whether the caption shows (all three values 0) rather than the plan. */
    bool showsCaption() const noexcept;

    const StutterSettings& getShown() const noexcept { return shown; }
    const StutterPlan& getPlan() const noexcept { return plan; }
    int getOffset() const noexcept { return offset; }

    /** A piece's block in the picture, and its colour (k: its place in the plan). */
    juce::Rectangle<float> segmentArea (const StutterSegment& segment) const noexcept;
    juce::Colour segmentColour (int k) const noexcept;

    void paint (juce::Graphics&) override;

private:
    juce::Rectangle<float> innerArea() const noexcept;

    DravoProcessor& processor;
    StutterSettings shown { -1.0f, -1.0f, -1.0f };
    StutterPlan plan;
    int offset = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StutterPicture)
};
} // namespace dravo
