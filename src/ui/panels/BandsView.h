#pragma once

#include "core/DravoProcessor.h"
#include "ui/panels/BandsPopover.h"

namespace dravo
{
/** The BANDS panel: a round switch for ParamId::bandsOn, a chevron that opens the BANDS card, and in
    a well one level bar per layer (4, 6 or 8) in the layer's colour. The editor paints the
    section panel and its caption behind it.

    A press on a bar sets that layer's level at once and a drag follows it (clamped, also while
    BANDS is off); a double-click puts the layer back (level 1, shift 0). A click (press and
    release less than 4 px apart) on the switch toggles BANDS; one in the header strip or on
    the chevron opens the card over the panel, in the panel's parent.

    Shows only parameter values: syncFromProcessor, on every editor tick, repaints the panel
    (and the open card) when any of them changed. Values from presets or saved states outside
    their ranges are drawn clamped. getHoverLayer tells the loop view which layer to
    highlight. Every change goes through the processor, one host gesture each. Message thread
    only; the processor outlives it.
*/
class BandsView : public juce::Component,
                  public juce::TooltipClient
{
public:
    explicit BandsView (DravoProcessor& processor);

    /** What lies under the mouse. */
    enum Part : int
    {
        nothing = 0,
        header = 1,
        switchPart = 2,
        chevron = 3,
        layerBar = 4
    };

    struct Hit
    {
        int part = nothing;
        int layer = -1;   // for layerBar only
    };

    /** The switch first, then the chevron, the header strip (above y = 28) and the first
        layer bar whose hit area (the bar and 4 px above and below) holds the point. */
    Hit partAt (juce::Point<float> position) const;

    /** Layer i's level bar: the well's height shared among the layers, at most 7 px high. */
    juce::Rectangle<float> layerArea (int layer) const;
    juce::Rectangle<float> switchCircle() const;

    /** Compares the bands parameters with what is shown; on a change repaints the panel, and
        the card when it is open (fitted to the layer count). True when it repainted. */
    bool syncFromProcessor();

    /** What the tooltip says over a part. */
    static juce::String tooltipFor (int part);

    int getHoverPart() const noexcept { return hoverPart; }
    int getHoverLayer() const noexcept { return hoverLayer; }
    int getDragLayer() const noexcept { return dragLayer; }
    BandsPopover& getPopover() noexcept { return popover; }

    juce::String getTooltip() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    juce::String makeSignature() const;
    void setLevelAt (int layer, float x);
    void paintSwitch (juce::Graphics& g, bool on);
    void paintChevron (juce::Graphics& g);

    DravoProcessor& processor;
    BandsPopover popover;
    int hoverPart = nothing;
    int hoverLayer = -1;
    int dragLayer = -1;
    juce::String signature;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BandsView)
};
} // namespace dravo
