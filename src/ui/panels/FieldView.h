#pragma once

#include "core/DravoProcessor.h"
#include "ui/panels/FieldPopover.h"

#include <vector>

namespace dravo
{
/** One lens on the field's ring: its upper-case name, colour and glyph type (lensGlyph). */
struct LitLens
{
    juce::String name;
    juce::Colour colour;
    int glyphType = 0;
};

/** The lenses the field weights, in ring order: BLOOM first while its amount is above 0, then
    each lens of the processor's order whose amount is above 0; at most seven. The same list
    the audio callback weights, so what is drawn is what is heard. Message thread. */
std::vector<LitLens> litLenses (const DravoProcessor& processor);

/** Paints a whole FX field into the area: the well, the dot grid, a glow per lit lens by its
    weight, the dashed lap of the moving point, the lens discs (with names and weights when
    big), the slices' own points as squares (the playing one ringed) and the point as a
    colour wheel; with no lens lit, a hint at the bottom. big is the card's size, else the
    panel's. Message thread; allocates its paths. */
void paintField (juce::Graphics& g, juce::Rectangle<float> area, const DravoProcessor& processor, bool big);

/** How far past its area paintField may draw: the big point's white ring and shadow. */
constexpr float fieldPaintReach = 26.0f;

/** The small FX FIELD panel: the field at a glance and the button that opens the FX FIELD card.

    A press in the field grabs the nearest slice point within 8 px, or else takes the field
    point to the press at once; a drag moves what was grabbed, kept within 0.03..0.97; a
    double-click sends the field point to the centre (one host gesture per parameter). A click
    (at most 3 px of travel) on the open button opens the card, never after a grab.

    Shows parameter values, the slices' point lists and, while sound plays, the live point:
    syncFromProcessor, on every editor tick, repaints the panel (and the open card) only when
    its signature of those values changed; when only the point and the playing slice moved,
    only the card's field is repainted. Saved lists with entries that are not numbers, below
    0 or huge are drawn and hit clamped to the field or not at all. Message thread only; the
    processor outlives it.
*/
class FieldView : public juce::Component,
                  public juce::TooltipClient
{
public:
    explicit FieldView (DravoProcessor& processor);

    /** The slices as the field shows them, read once: how many can carry points, the one
        that plays (-1 for none) and each one's point ((-1, -1) for none). */
    struct Slices
    {
        int count = 0;
        int playing = -1;
        std::vector<juce::Point<float>> points;
    };
    static Slices readSlices (const DravoProcessor& processor);

    /** The slice whose point lies nearest the position, closer than 8 px (13 px when big);
        ties keep the lower index; -1 for none. */
    static int slicePointAt (const DravoProcessor& processor, juce::Rectangle<float> area, juce::Point<float> position,
                             bool big);
    static int slicePointAt (const Slices& slices, juce::Rectangle<float> area, juce::Point<float> position, bool big);

    /** Moves the field point (target -1) or slice target's point to the position, kept within
        0.03..0.97 of the area. */
    static void dragSlicePoint (DravoProcessor& processor, juce::Rectangle<float> area, juce::Point<float> position,
                                int target);

    /** Sends the field point back to the centre, one host gesture per axis. */
    static void centrePoint (DravoProcessor& processor);

    /** The slices of the arranged loop; 0 without one or without a slice table. */
    static int sliceCount (const DravoProcessor& processor);

    /** The source slice under the play position; -1 when nothing sounds, without slices, or
        while the position is not known (below 0, as while only a key's tail sounds). */
    static int playingSlice (const DravoProcessor& processor);
    static int playingSlice (const Loop* arranged, bool sounding, double beatsIn);

    /** The live point while sound plays, else (ParamId::fieldX, ParamId::fieldY); a value that is not a
        number is the centre. */
    static juce::Point<float> currentPoint (const DravoProcessor& processor);

    /** Compares what the field shows with the processor; on a change repaints the panel and
        the open card. True when it repainted. */
    bool syncFromProcessor();

    juce::Rectangle<float> openButtonArea() const;
    juce::Rectangle<float> fieldArea() const;

    int getDragTarget() const noexcept { return dragTarget; }
    bool isOpenHovered() const noexcept { return openHovered; }
    FieldPopover& getPopover() noexcept { return popover; }

    juce::String getTooltip() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** What nothing grabbed and the field point grabbed are as drag targets. */
    static constexpr int noTarget = -2;
    static constexpr int fieldPointTarget = -1;

private:
    /** What the field shows: what settles (parameters, slice points, lens order) and what
        moves while sound plays (the live point, the playing slice). */
    struct Signature
    {
        juce::String settled, moving;
    };
    Signature makeSignature() const;

    DravoProcessor& processor;
    FieldPopover popover;
    int dragTarget = noTarget;
    bool openHovered = false;
    Signature signature;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FieldView)
};

} // namespace dravo
