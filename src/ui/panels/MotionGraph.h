#pragma once

#include "core/DravoProcessor.h"

#include <functional>
#include <optional>

namespace dravo
{
/** What a lens's motion does to its target over one bar (four beats), drawn in a lens card:
    the beat grid, the target's own value as a dashed line, the moving value as a filled curve
    with one point per pixel column, and while the sound plays a glowing dot at the song beat.
    The bar shown is the one the song is in. On FLICKER's card, while FLICKER's own motion is
    still, it draws FLICKER's gate over the bar instead: the gain the lens applies at each beat.

    A vertical drag sets the motion's depth: 100 px for the whole range, up deepens, each step
    one host gesture.

    The values drawn are what the audio thread applies at the same beat (applyMotion,
    flickerShape). Holds no value of its own: it reads the parameters when it paints, and
    refresh(), called on every editor tick through the card, repaints when a value it shows
    changed, and on every tick while the sound plays. Unbound (motion index -1) it draws
    nothing and takes no drag. Message thread only; the processor outlives it.
*/
class MotionGraph : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit MotionGraph (DravoProcessor& processor);

    /** Shows a lens's motion: its row (lensMotionIds), the parameter it moves (empty: none,
        drawn at 0.5), whether that runs from -1 to 1 (drawn as (v + 1) / 2) and whether this
        is FLICKER's card. Forgets what was drawn and repaints. */
    void bind (int motionIndex, std::optional<ParamId> targetId, bool targetBipolar, bool isFlicker);

    /** The target's value as drawn, 0..1; 0.5 with no target. */
    float targetValue() const;

    /** The value drawn at a song beat: the moving target, or in gate mode FLICKER's gain. */
    float valueAt (double beat) const;

    /** FLICKER's card while its own motion is still: the graph shows the gate. */
    bool isGateMode() const;

    /** The motion does nothing: shape "Off" or a depth of 0 or less. */
    bool isStill() const;

    /** The caption now: captionFor (isGateMode(), isStill()). */
    juce::String caption() const;

    /** "ITS GATE, ONE BAR" for the gate, else "STILL  ·  PICK A SHAPE" or "ONE BAR". */
    static juce::String captionFor (bool gate, bool still);

    /** The points of the curve across a width: one per whole pixel, 2 below 3 px. */
    static int curvePoints (float width) noexcept;

    /** The editor tick, while bound and showing: repaints when the sound plays or the text of
        the values shown changed. True when it asked for a repaint. */
    bool refresh();

    /** Called after a drag changed the depth (the card repaints its DEPTH bar). */
    std::function<void()> onDepthChange;

    int getMotionIndex() const noexcept { return motionIndex; }
    const juce::String& getSignature() const noexcept { return signature; }

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    /** Everything a curve is computed from, read once per paint. */
    struct Reading
    {
        int shape = 0, rate = 0;
        float depth = 0.0f, target = 0.5f;
        bool gate = false;
        double gatePeriod = 1.0; // beats of one FLICKER cycle
        float gateShape = 0.0f, gateAmount = 0.0f;
        bool gateInvert = false;
    };

    Reading read() const;
    static float valueAt (const Reading&, double beat) noexcept;
    float depth() const;
    juce::String valuesText() const;

    // The steps of paint.
    void paintGrid (juce::Graphics&) const;
    void paintCurve (juce::Graphics&, const Reading&, double barStart) const;
    void paintDot (juce::Graphics&, const Reading&, double barStart, double beat) const;
    void paintCaption (juce::Graphics&) const;

    DravoProcessor& processor;
    int motionIndex = -1;
    std::optional<ParamId> targetId;
    bool targetBipolar = false;
    bool isFlicker = false;
    float dragStartDepth = 0.0f;
    juce::String signature;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MotionGraph)
};
} // namespace dravo
