/*
 * Runs the large FX field and its controls as a card over the panel. Opening it attaches the
 * overlay, builds the knobs, places the card and then the knobs on it; all positions are offsets
 * from the card's corner, and itemArea serves both hit testing and drawing. Clicks on items reach
 * itemClicked through the base class and become parameter or slice point changes in the processor.
 * Presses inside the field bypass the base: mouseDown picks a target, mouseDrag moves it and
 * mouseUp lets it go, with dragTarget holding the state between them. The field's geometry, hit
 * test and painting are shared with FieldView.
 */
#include "ui/panels/FieldPopover.h"

#include "playback/FxField.h"
#include "ui/frame/HintTable.h"
#include "ui/frame/ThemeDrawing.h"
#include "ui/panels/FieldView.h"

namespace dravo
{
namespace
{
constexpr float gapAbovePanel = 6.0f;
constexpr float controlsX = 312.0f, knobSpacing = 74.0f, knobCentreX = 345.0f, knobTop = 218.0f;
constexpr int knobSize = 36;

/** The card's knobs, in order. */
struct KnobRow
{
    ParamId id;
    juce::uint32 colour;
    const char* caption;
    const char* tip;
};

constexpr KnobRow knobRows[] {
    { ParamId::fieldDepth, 0xff9b87d8, "Depth", "DEPTH: how far the point moves the lenses." },
    { ParamId::fieldSize, 0xffb79cff, "Size", "SIZE: how big a shape the point travels." },
    { ParamId::fieldTurn, 0xff7fb8ff, "Turn", "TURN: turns the shape round." },
};

// Indexed by the value of fieldRate: a click on button k writes k, and paintContent marks the
// button whose k equals the parameter. Reordering the labels alone would therefore put them on the
// wrong lap times.
constexpr const char* rateLabels[FieldPopover::numRates] { "OFF", "1/4", "1/2", "1 BAR", "2", "4", "8", "16" };

const juce::PathStrokeType roundStroke (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

void drawSectionCaption (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area)
{
    g.setColour (theme::dim);
    g.setFont (theme::font (8.5f, theme::extraBold));
    theme::drawSpacedText (g, text, area, juce::Justification::centredLeft, 0.12f);
}

/** White with a hairline outline, or filled ink when selected. */
void drawPillShape (juce::Graphics& g, juce::Rectangle<float> area, bool selected)
{
    // Half the shorter side gives round ends: a 49.75 x 20 rate button gets a corner of 10.
    const auto corner = juce::jmin (area.getWidth(), area.getHeight()) / 2.0f;

    if (selected)
    {
        g.setColour (theme::ink);
        g.fillRoundedRectangle (area, corner);
        return;
    }

    g.setColour (theme::white);
    g.fillRoundedRectangle (area, corner);
    g.setColour (theme::outline);
    // Inset by half a pixel, so that the 1 px outline stays inside the area.
    g.drawRoundedRectangle (area.reduced (0.5f), corner, 1.0f);
}
} // namespace

FieldPopover::FieldPopover (DravoProcessor& p)
    : processor (p)
{
    getProperties().set (hintProperty, "field");
}

FieldPopover::~FieldPopover() = default;

//==============================================================================
void FieldPopover::open (juce::Component& parent, juce::Rectangle<float> panel)
{
    // The order matters: resized() places the knobs relative to the card, so both the knobs and
    // the card's bounds must exist before it runs. With a panel whose right edge is at 600 and
    // whose top is at 400, the card lands at x = 600 - 540 = 60 and y = 400 - 6 - 328 = 66.
    attachTo (parent, panel);
    makeKnobs();
    dragTarget = FieldView::noTarget;
    setCard ({ panel.getRight() - cardWidth, panel.getY() - gapAbovePanel - cardHeight, cardWidth, cardHeight });
    resized();
    show (true);
}

void FieldPopover::makeKnobs()
{
    // The knobs of an earlier opening are destroyed first; as JUCE components they leave their
    // parent on destruction, so reopening does not pile them up.
    knobs.clear();

    for (const auto& row : knobRows)
    {
        auto& knob = *knobs.emplace_back (std::make_unique<Knob> (processor.getHostParameters(), row.id, juce::Colour (row.colour),
                                                                   false));
        // The size is written straight into the knob, so its layout and painting are refreshed by
        // hand. Its place on the card comes later, from resized().
        knob.size = knobSize;
        knob.resized();
        knob.repaint();
        knob.setLabel (juce::String (row.caption).toUpperCase());
        knob.slider.setTooltip (row.tip);
        addAndMakeVisible (knob);
    }
}

void FieldPopover::resized()
{
    // Without a placed card there is nothing to measure from.
    if (card.getWidth() <= 0.0f || card.getHeight() <= 0.0f)
        return;

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        auto& knob = *knobs[i];
        // For a knob of size 36 that is neither horizontal nor large, the width is max (54, 40) =
        // 54 and the height 36 + 32 - 2 = 66. The first one then starts at 345 - 27 = 318 px from
        // the card's left edge, the others 74 px further each.
        const auto width = knob.horizontal ? knob.size + 96 : juce::jmax (54, knob.size + 4);
        const auto height = knob.horizontal ? knob.size : knob.size + 32 - (knob.large ? 0 : 2);
        knob.setBounds (juce::roundToInt (card.getX() + knobCentreX + knobSpacing * (float) i - (float) width / 2.0f),
                        juce::roundToInt (card.getY() + knobTop), width, height);
    }
}

//==============================================================================
juce::Rectangle<float> FieldPopover::itemArea (int item) const
{
    const auto cx = card.getX(), cy = card.getY(), cw = card.getWidth(), ch = card.getHeight();

    if (item == closeItem)
        return { cx + cw - 32.0f, cy + 14.0f, 18.0f, 20.0f };

    if (item >= rateItem && item < rateItem + numRates)
    {
        // Two rows of four. Button 5 is in column 1, row 1: x = 312 + 54.75 = 366.75 and y = 58 +
        // 24 = 82 from the card's corner. The 5 px between buttons make the grid 214 px wide, as
        // wide as the shape tiles below.
        const auto k = item - rateItem;
        return { cx + controlsX + (float) (k % 4) * 54.75f, cy + 58.0f + (float) (k / 4) * 24.0f, 49.75f, 20.0f };
    }

    if (item >= shapeItem && item < shapeItem + numShapes)
    {
        // Three rows of three. Tile 7 is in column 1, row 2, at x = 312 + 73 = 385 and y = 126 +
        // 60 = 186.
        const auto k = item - shapeItem;
        return { cx + controlsX + (float) (k % 3) * 73.0f, cy + 126.0f + (float) (k / 3) * 30.0f, 68.0f, 26.0f };
    }

    if (item == spreadItem)
        return { cx + controlsX, cy + ch - 38.0f, 104.0f, 24.0f };

    if (item == collectItem)
        return { cx + 422.0f, cy + ch - 38.0f, 104.0f, 24.0f };

    return {};
}

juce::Rectangle<float> FieldPopover::fieldArea() const
{
    // On a 328 px card the field is 282 x 272. It ends 14 px above the card's bottom edge and 16
    // px left of the controls.
    return { card.getX() + 14.0f, card.getY() + 42.0f, 282.0f, card.getHeight() - 56.0f };
}

int FieldPopover::itemAt (juce::Point<float> position)
{
    const auto hits = [&] (int item) { return itemArea (item).contains (position); };

    if (hits (closeItem))
        return closeItem;

    for (int k = 0; k < numRates; ++k)
        if (hits (rateItem + k))
            return rateItem + k;

    for (int k = 0; k < numShapes; ++k)
        if (hits (shapeItem + k))
            return shapeItem + k;

    for (auto item : { spreadItem, collectItem })
        if (hits (item))
            return item;

    return -1;
}

void FieldPopover::itemClicked (int item)
{
    if (item == closeItem)
    {
        dismiss();
        return;
    }

    // The distance from the first item of a group is the parameter value itself: item 13 sets
    // fieldRate to 3, item 32 sets fieldShape to 2. A number that belongs to no item changes
    // nothing and just repaints the card.
    if (item >= rateItem && item < rateItem + numRates)
        processor.setParameterById (ParamId::fieldRate, (float) (item - rateItem));
    else if (item >= shapeItem && item < shapeItem + numShapes)
        processor.setParameterById (ParamId::fieldShape, (float) (item - shapeItem));
    else if (item == spreadItem)
        spread();
    else if (item == collectItem)
        collect();

    repaintCard();
}

void FieldPopover::spread()
{
    // The processor leaves fewer than two slices alone and asks for the arrangement itself.
    auto random = makeSpreadRandom();
    processor.spreadFieldPoints (random);
}

void FieldPopover::collect()
{
    processor.clearSliceFieldPoints();
}

//==============================================================================
void FieldPopover::mouseMove (const juce::MouseEvent& e)
{
    // The base handles hovering first; the crosshair is set after it, so that it has the last word
    // over the field.
    Popover::mouseMove (e);

    if (fieldArea().contains (e.position))
        setMouseCursor (juce::MouseCursor::CrosshairCursor);
}

void FieldPopover::mouseDown (const juce::MouseEvent& e)
{
    const auto area = fieldArea();
    // Cleared before anything else, so that a press outside the field cannot go on moving the
    // target of an earlier one.
    dragTarget = FieldView::noTarget;

    if (! area.contains (e.position))
    {
        Popover::mouseDown (e);
        return;
    }

    // The result is a slice number from 0 up, or fieldPointTarget when no slice point is near
    // enough. A grabbed slice point stays put until the first drag, while the field point jumps to
    // the press at once.
    dragTarget = FieldView::slicePointAt (processor, area, e.position, true);

    if (dragTarget == FieldView::fieldPointTarget)
        FieldView::dragSlicePoint (processor, area, e.position, FieldView::fieldPointTarget);

    repaintCard();
}

void FieldPopover::mouseDrag (const juce::MouseEvent& e)
{
    // This test relies on noTarget lying below fieldPointTarget, and fieldPointTarget below the
    // slice numbers.
    if (dragTarget < FieldView::fieldPointTarget)
        return;

    FieldView::dragSlicePoint (processor, fieldArea(), e.position, dragTarget);
    repaintCard();
}

void FieldPopover::mouseUp (const juce::MouseEvent& e)
{
    // A drag is never a click, wherever it ends.
    if (dragTarget >= FieldView::fieldPointTarget)
    {
        dragTarget = FieldView::noTarget;
        return;
    }

    Popover::mouseUp (e);
}

void FieldPopover::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! fieldArea().contains (e.position))
        return;

    // Comes after the second press and release, so it overrides the position those presses gave
    // the field point. Slice points stay where they are.
    FieldView::centrePoint (processor);
    repaintCard();
}

//==============================================================================
void FieldPopover::drawButton (juce::Graphics& g, int item, const juce::String& label, bool selected) const
{
    const auto area = itemArea (item);
    // One pixel more than the button, so that a repaint touching just its soft edge still draws
    // it.
    if (! g.clipRegionIntersects (area.getSmallestIntegerContainer().expanded (1)))
        return;

    drawPillShape (g, area, selected);

    g.setColour (selected ? theme::white : (hoverItem == item ? theme::ink : theme::dim));
    g.setFont (theme::font (8.5f, theme::extraBold).withExtraKerningFactor (0.06f));
    g.drawText (label, area, juce::Justification::centred, false);
}

void FieldPopover::drawShapeTile (juce::Graphics& g, int shape, bool selected) const
{
    const auto item = shapeItem + shape;
    const auto area = itemArea (item);
    if (! g.clipRegionIntersects (area.getSmallestIntegerContainer().expanded (2)))
        return;

    drawPillShape (g, area, selected);

    const auto centre = area.getCentre();
    juce::Path path;

    // Walks the lap from 0 to 1 in 120 steps; step 30 is a quarter of the way round. A coordinate
    // of 1 lies 8.5 px from the tile's centre, which leaves 4.5 px to the top and bottom of the 26
    // px tile.
    for (int s = 0; s <= 120; ++s)
    {
        const auto p = fieldShapePoint (shape, s / 120.0);
        const juce::Point<float> at (centre.x + 8.5f * p.x, centre.y + 8.5f * p.y);

        if (s == 0)
            path.startNewSubPath (at);
        else
            path.lineTo (at);
    }

    g.setColour (selected ? theme::white : (hoverItem == item ? theme::ink : theme::dim));
    g.strokePath (path, roundStroke);
}

void FieldPopover::paintContent (juce::Graphics& g)
{
    const auto cx = card.getX(), cy = card.getY(), cw = card.getWidth();

    const auto titleFont = theme::font (9.0f, theme::extraBold);
    g.setColour (theme::ink);
    g.setFont (titleFont);
    theme::drawSpacedText (g, "FX FIELD", { cx + 14.0f, cy + 14.0f, cw - 28.0f, 20.0f }, juce::Justification::centredLeft,
                           0.16f);

    // The title is measured with the same letter spacing it is drawn with, so the subtitle starts
    // 12 px after its end.
    const auto x0 = cx + 14.0f + titleFont.withExtraKerningFactor (0.16f).getStringWidthFloat ("FX FIELD") + 12.0f;
    g.setColour (theme::dim);
    g.setFont (theme::font (9.5f, theme::semiBold));
    // The further 24 px off the width keep the subtitle clear of the close button: it ends 38 px
    // from the card's right edge and the button starts at 32. Text that does not fit is cut with
    // an ellipsis.
    g.drawText ("one point blends every lens that's on",
                juce::Rectangle<float> (x0, cy + 14.0f, juce::jmax (juce::jmax (cx + cw - 14.0f - x0, 0.0f) - 24.0f, 0.0f),
                                        20.0f),
                juce::Justification::centredLeft, true);

    g.setColour (hoverItem == closeItem ? theme::ink : theme::dim);
    g.setFont (theme::font (16.0f, theme::bold));
    g.drawText (juce::String::fromUTF8 ("\xc3\x97"), itemArea (closeItem), juce::Justification::centred, false);

    // Whatever repaints under the open card repaints the card there too: what lies outside
    // the repainted area is skipped (the buttons and tiles check for themselves).
    if (g.clipRegionIntersects (fieldArea().expanded (fieldPaintReach).getSmallestIntegerContainer()))
        paintField (g, fieldArea(), processor, true);

    drawSectionCaption (g, "A LAP TAKES (BARS)", { cx + controlsX, cy + 42.0f, 214.0f, 9.0f });
    const auto rate = processor.getLiveParameters().index (ParamId::fieldRate);

    for (int k = 0; k < numRates; ++k)
        drawButton (g, rateItem + k, rateLabels[k], k == rate);

    drawSectionCaption (g, "SHAPE", { cx + controlsX, cy + 110.0f, 214.0f, 9.0f });
    const auto shape = processor.getLiveParameters().index (ParamId::fieldShape);

    for (int k = 0; k < numShapes; ++k)
        drawShapeTile (g, k, k == shape);

    drawButton (g, spreadItem, "SPREAD", false);
    drawButton (g, collectItem, "COLLECT", false);
}
} // namespace dravo
