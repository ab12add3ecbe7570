#pragma once

#include "core/DravoProcessor.h"
#include "ui/frame/Knob.h"
#include "ui/frame/Popover.h"

#include <memory>
#include <vector>

namespace dravo
{
/** The FX FIELD card, opened above the FX FIELD panel (which owns it): the field drawn big,
    with lens names and weights and numbered slice points, and beside it what moves the
    point: the lap time (ParamId::fieldRate), the lap shape (ParamId::fieldShape), DEPTH, SIZE and TURN
    knobs, SPREAD (each slice a point of its own round the centre) and COLLECT (all slices
    back to the one point).

    540 x 328, right-aligned with the panel and 6 px above it. A press in the big field grabs
    a slice point within 13 px or takes the field point to the press; a drag moves what was
    grabbed and is never a click; a double-click sends the point to the centre. Otherwise it
    is a Popover: hover, clicks and dismissal are the base's. The knobs are made anew at every
    opening and follow their parameters through their attachments.

    Every parameter change goes through the processor, one host gesture each; SPREAD and
    COLLECT rewrite the slice point lists through the processor, which asks for a new
    arrangement. Message thread only; the processor outlives it.
*/
class FieldPopover : public Popover
{
public:
    explicit FieldPopover (DravoProcessor& processor);
    ~FieldPopover() override;

    /** Item numbers. */
    enum Item : int
    {
        closeItem = 0,
        rateItem = 10,    // + lap time 0..7
        shapeItem = 30,   // + shape 0..8
        spreadItem = 50,
        collectItem = 51
    };

    static constexpr float cardWidth = 540.0f, cardHeight = 328.0f;
    static constexpr int numRates = 8, numShapes = 9;

    /** Attaches to the parent (the panel's) and shows the card over the panel (its bounds in
        the parent, the anchor), with three new knobs. */
    void open (juce::Component& parent, juce::Rectangle<float> panel);

    /** Where an item lies, in the overlay's coordinates (empty for an unknown item). */
    juce::Rectangle<float> itemArea (int item) const;
    juce::Rectangle<float> fieldArea() const;

    /** Makes SPREAD's generator, a new one per click; by default seeded at random. */
    std::function<juce::Random()> makeSpreadRandom = [] { return juce::Random(); };

    const std::vector<std::unique_ptr<Knob>>& getKnobs() const noexcept { return knobs; }
    int getDragTarget() const noexcept { return dragTarget; }

    int itemAt (juce::Point<float> position) override;
    void itemClicked (int item) override;
    void paintContent (juce::Graphics& g) override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void resized() override;

private:
    void makeKnobs();
    void spread();
    void collect();
    void drawButton (juce::Graphics& g, int item, const juce::String& label, bool selected) const;
    void drawShapeTile (juce::Graphics& g, int shape, bool selected) const;

    DravoProcessor& processor;
    std::vector<std::unique_ptr<Knob>> knobs;
    int dragTarget = -2;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FieldPopover)
};
} // namespace dravo
