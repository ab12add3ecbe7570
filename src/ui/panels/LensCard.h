#pragma once

#include "ui/frame/Knob.h"
#include "ui/frame/Popover.h"
#include "ui/panels/LensToggle.h"
#include "ui/panels/LightPathView.h"
#include "ui/panels/MotionGraph.h"
#include "ui/panels/RangeBand.h"

#include <memory>
#include <vector>

namespace dravo
{
/** The card that opens above a lens tile: the lens's title and description, a close box, its
    knobs in a centred grid of up to four columns (each with a padlock against random
    variation), its toggle (FLICKER's "Invert"), and for a lens with motion the motion section:
    the graph of one bar, ten shape pills ("MOTION"), nine rate pills ("EVERY"), a box naming
    what moves and the DEPTH bar (a press jumps to the depth under it, a drag follows). BLOOM's
    card adds the band at the bottom.

    One card serves every lens: open() refills it from the lens's record, making the knobs and
    the toggle anew (the toggle's parameter attachment always goes before the toggle). Items:
    0 the close box, 100.. the shape pills, 120.. the rate pills. A press outside the card
    dismisses it (onDismiss: the strip unmarks its tiles), as do Escape and the close box.

    Holds no parameter value: knobs and toggle are bound by attachments, the pills and the
    DEPTH bar are read when painted, and refresh(), called on every editor tick, repaints when
    the motion's values changed (automation, a preset) and lets the graph refresh itself.
    Message thread only; the processor outlives it.
*/
class LensCard : public Popover
{
public:
    using Lens = LightPathView::Lens;

    explicit LensCard (DravoProcessor& processor);
    ~LensCard() override;

    static constexpr int closeItem = 0, firstShapeItem = 100, firstRateItem = 120;

    /** The size a record's card asks for: 400 x 290 for a lens of the table, 400 x 410 for
        BLOOM. */
    static juce::Point<float> sizeFor (const Lens& record);

    /** Knob columns for a number of knobs: 1..4. */
    static int columnsFor (int knobs) noexcept;

    /** Attaches the card to parent, refills it from the record and shows it, centred on
        centreX with its bottom edge at bottom (kept inside parent); anchorArea is the opened
        tile's area in parent. */
    void open (juce::Component& parent, const Lens& record, float centreX, float bottom, juce::Rectangle<float> anchorArea);

    /** The editor tick: the graph's refresh, and a repaint when the shape, rate or depth
        changed; nothing while hidden or without motion. */
    void refresh();

    bool hasMotion() const noexcept { return lens.motionIndex >= 0; }
    int columns() const noexcept;

    // The card's areas in its own (the parent's) coordinates; empty where there is none.
    juce::Rectangle<float> itemRect (int item) const;
    juce::Rectangle<float> closeBox() const;
    juce::Rectangle<float> motionArea() const;
    juce::Rectangle<float> depthBar() const;
    juce::Rectangle<float> movesBox() const;

    /** "DEPTH  " and the depth as a whole percentage, or "off" while the shape is "Off". */
    static juce::String depthText (int shape, float depth);

    /** The padlock of a knob's parameter, as the processor keeps it. */
    bool isLockedFor (ParamId id) const;
    void setLockedFor (ParamId id, bool locked);

    const Lens& getLens() const noexcept { return lens; }
    const std::vector<std::unique_ptr<Knob>>& getKnobs() const noexcept { return cardKnobs; }
    LensToggle* getToggle() const noexcept { return toggle.get(); }
    bool isToggleBound() const noexcept { return toggleAttachment != nullptr; }
    MotionGraph& getGraph() noexcept { return graph; }
    RangeBand& getBand() noexcept { return band; }
    const juce::String& getSignature() const noexcept { return signature; }

    int itemAt (juce::Point<float> position) override;
    void itemClicked (int item) override;
    void paintContent (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

private:
    // The steps of open.
    void clearControls();
    void makeKnobs();
    void makeToggle();

    void setDepthAt (float x);
    juce::String motionText() const;
    float titleWidth() const;

    // The steps of paintContent.
    void paintHeader (juce::Graphics&) const;
    void paintMotion (juce::Graphics&) const;
    void paintPill (juce::Graphics&, juce::Rectangle<float> area, const juce::String& text, bool lit, bool hovered) const;

    DravoProcessor& processor;
    Lens lens;
    std::vector<std::unique_ptr<Knob>> cardKnobs;
    // Declared in this order so the attachment always goes first.
    std::unique_ptr<LensToggle> toggle;
    std::unique_ptr<juce::ButtonParameterAttachment> toggleAttachment;
    RangeBand band;
    MotionGraph graph;
    bool depthDragging = false;
    juce::String signature;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LensCard)
};
} // namespace dravo
