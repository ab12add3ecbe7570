#pragma once

#include "core/DravoProcessor.h"

namespace dravo
{
/** The ENV section's picture of a key's shape: a well with the attack rising to the sustain
    line and the release falling after it, and two nodes, ATK on the top line and REL on the
    base line, placed by the normalised values of ParamId::envAttack and ParamId::envRelease.

    Dragging a node sideways moves its parameter (normalised, 0..1) inside one host gesture
    from press to release; a double-click on a node returns its parameter to the default in
    a gesture of its own. The picture keeps the values it shows and repaints only when
    refresh finds others, or when the node under the mouse changes. Message thread only; the
    processor outlives it.
*/
class EnvPicture : public juce::Component,
                   public juce::SettableTooltipClient
{
public:
    explicit EnvPicture (DravoProcessor& processor);
    ~EnvPicture() override;

    enum Node : int
    {
        none = -1,
        attackNode = 0,
        releaseNode = 1
    };

    /** Where things sit for the component's size and the values shown. */
    struct Geometry
    {
        float left, right, top, base, sustainEnd;
        juce::Point<float> attack, release;
    };
    Geometry geometry() const noexcept;

    /** Reads both parameters (plain values); on a change repaints and returns true. */
    bool refresh();

    /** The node nearest to the point within 12 units (the release node when both are as
        near), else none. */
    int nodeAt (juce::Point<float> position) const noexcept;

    /** The normalised value a drag of the node to x gives, limited to 0..1. */
    float valueForDrag (int node, float x) const noexcept;

    int getHoveredNode() const noexcept { return hovered; }
    int getDraggedNode() const noexcept { return dragged; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::RangedAudioParameter* parameterOf (int node) const noexcept;
    void setHovered (int node);
    void buildOutline();
    void paintNode (juce::Graphics&, juce::Point<float> centre, bool large, juce::Colour colour) const;

    DravoProcessor& processor;
    juce::RangedAudioParameter* const attack;
    juce::RangedAudioParameter* const release;

    float shownAttack = -1.0f, shownRelease = -1.0f;       // plain values
    float attackPosition = 0.0f, releasePosition = 0.0f;   // normalised
    int hovered = none, dragged = none;
    juce::Path outline;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvPicture)
};
} // namespace dravo
