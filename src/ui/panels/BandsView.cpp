/*
 * Shows the loop's band layers as a switch, a chevron and one level bar per layer, and lets the
 * mouse edit them. The mouse handlers ask partAt what lies under the pointer, write parameters
 * through the processor and then call syncFromProcessor, so a change shows without waiting for the
 * next tick. syncFromProcessor compares a text made of the shown parameter values with the one it
 * kept last time, and repaints the panel and an open card when they differ. dragLayer carries a
 * press on a bar from mouseDown to mouseUp, and it is mouseUp that toggles the switch or opens the
 * card.
 */
#include "ui/panels/BandsView.h"

#include "ui/frame/Click.h"
#include "ui/frame/HintTable.h"
#include "ui/frame/ThemeDrawing.h"
#include "ui/panels/BandLayers.h"

#include <array>

namespace dravo
{
namespace
{
constexpr float headerHeight = 28.0f;
// wellMargins is the height the rows leave free: 39 px above the first row (firstBar) and 19 px
// below the last one. Change the two together.
constexpr float firstBar = 39.0f, wellMargins = 58.0f, maxBarHeight = 7.0f, barReach = 4.0f;

/** The parameters the panel and its card show, in the order the signature lists them. */
const std::array<ParamId, 3 + 2 * maxLayers> shownParameters = []
{
    std::array<ParamId, 3 + 2 * maxLayers> ids { ParamId::bandsOn, ParamId::bandsMode, ParamId::bandsCount };

    for (int band = 1; band <= maxLayers; ++band)
    {
        // Band 1 fills indexes 3 and 4, band 2 fills 5 and 6, and the last band ends at 2 + 2 *
        // maxLayers, the array's last index.
        ids[(size_t) (1 + 2 * band)] = bandLevelParam (band);
        ids[(size_t) (2 + 2 * band)] = bandShiftParam (band);
    }

    return ids;
}();
} // namespace

BandsView::BandsView (DravoProcessor& p)
    : processor (p), popover (p)
{
    getProperties().set (hintProperty, "bands");
}

//==============================================================================
juce::Rectangle<float> BandsView::switchCircle() const
{
    return { (float) getWidth() - 50.0f, 7.0f, 16.0f, 16.0f };
}

juce::Rectangle<float> BandsView::layerArea (int layer) const
{
    // At a height of 142, four layers get rows of (142 - 58) / 4 = 21 px with 7 px bars, the first
    // at y = 39 + 7 = 46. Eight layers get rows of 10.5 px, where the bar shrinks to 6.5 px so
    // that 4 px stay free between neighbours.
    const auto row = juce::jmax ((float) getHeight() - wellMargins, 0.0f) / (float) layerCount (processor);
    const auto bar = juce::jlimit (0.0f, maxBarHeight, row - 4.0f);
    return { 20.0f, firstBar + (float) layer * row + (row - bar) / 2.0f, juce::jmax ((float) getWidth() - 40.0f, 0.0f),
             bar };
}

BandsView::Hit BandsView::partAt (juce::Point<float> position) const
{
    const auto w = (float) getWidth();

    // The switch and the chevron lie inside the header strip, so both must be tested before it, or
    // the strip would take their clicks.
    if (juce::Rectangle<float> (w - 53.0f, 4.0f, 22.0f, 22.0f).contains (position))
        return { switchPart };

    if (juce::Rectangle<float> (w - 30.0f, 5.0f, 20.0f, 20.0f).contains (position))
        return { chevron };

    if (position.y < headerHeight)
        return { header };

    const auto n = layerCount (processor);

    // With tight rows the 4 px reaches of two neighbouring bars overlap; the loop then gives the
    // point to the upper layer.
    for (int i = 0; i < n; ++i)
        if (layerArea (i).expanded (0.0f, barReach).contains (position))
            return { layerBar, i };

    return {};
}

//==============================================================================
juce::String BandsView::makeSignature() const
{
    juce::String s;
    s.preallocateBytes (256);

    // The values of layers beyond the current count go in as well, so a change to a hidden layer
    // also causes a repaint.
    for (auto id : shownParameters)
        s << juce::String (processor.getLiveParameters().value (id)) << " ";

    return s;
}

bool BandsView::syncFromProcessor()
{
    auto now = makeSignature();

    if (now == signature)
        return false;

    signature = std::move (now);
    repaint();

    if (popover.isVisible())
    {
        // Fitting comes before repainting, so that the repaint is asked for the card at its new
        // height.
        popover.refit();
        popover.repaintCard();
    }

    return true;
}

//==============================================================================
juce::String BandsView::tooltipFor (int part)
{
    switch (part)
    {
        case header:
        case chevron:    return "Open BANDS: how it splits, how many layers, and their timing.";
        case switchPart: return "BANDS: splits the loop into layers. Click to turn it on or off.";
        case layerBar:   return "This layer's level. Double-click: full, not moved.";
        default:         return {};
    }
}

juce::String BandsView::getTooltip()
{
    return tooltipFor (hoverPart);
}

//==============================================================================
void BandsView::mouseMove (const juce::MouseEvent& e)
{
    const auto hit = partAt (e.position);

    if (hit.part != hoverPart || hit.layer != hoverLayer)
    {
        hoverPart = hit.part;
        hoverLayer = hit.layer;
        repaint();
    }

    if (hit.part == layerBar)
        setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
    else if (hit.part != nothing)
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
    else
        setMouseCursor (juce::MouseCursor::NormalCursor);
}

void BandsView::mouseExit (const juce::MouseEvent&)
{
    hoverLayer = -1;
    hoverPart = nothing;
    repaint();
}

void BandsView::mouseDown (const juce::MouseEvent& e)
{
    const auto hit = partAt (e.position);
    // A press anywhere else changes nothing yet: mouseUp decides whether it was a click.
    dragLayer = hit.part == layerBar ? hit.layer : -1;

    // The bar jumps to the press.
    if (dragLayer >= 0)
        setLevelAt (dragLayer, e.position.x);
}

void BandsView::mouseDrag (const juce::MouseEvent& e)
{
    if (dragLayer >= 0)
        setLevelAt (dragLayer, e.position.x);
}

void BandsView::setLevelAt (int layer, float x)
{
    processor.setParameterById (layerLevelParam (layer), levelAtPointer (layerArea (layer), x));
    syncFromProcessor();
}

void BandsView::mouseUp (const juce::MouseEvent& e)
{
    const auto dragged = dragLayer;
    dragLayer = -1;

    // A bar drag must not end as a click on whatever lies under the release. The repaint takes
    // away the dragged bar's highlight, which syncFromProcessor would leave standing because no
    // parameter changes here.
    if (dragged >= 0 || ! isClick (e))
    {
        repaint();
        return;
    }

    const auto part = partAt (e.position).part;

    if (part == switchPart)
    {
        processor.setParameterById (ParamId::bandsOn, processor.getParameterValue (ParamId::bandsOn) > 0.5f ? 0.0f : 1.0f);
    }
    else if (part == header || part == chevron)
    {
        if (auto* parent = getParentComponent())
            popover.open (*parent, getBounds().toFloat());
    }

    syncFromProcessor();
}

void BandsView::mouseDoubleClick (const juce::MouseEvent& e)
{
    // JUCE calls this after the second press and release, so the reset overrides the level those
    // presses set on the bar.
    if (const auto hit = partAt (e.position); hit.part == layerBar)
        resetLayer (processor, hit.layer);

    syncFromProcessor();
}

//==============================================================================
void BandsView::paint (juce::Graphics& g)
{
    const auto on = processor.getLiveParameters().isOn (ParamId::bandsOn);
    paintSwitch (g, on);
    paintChevron (g);

    const auto w = (float) getWidth(), h = (float) getHeight();
    theme::drawWell (g, { 10.0f, 30.0f, w - 20.0f, h - 40.0f }, 12.0f);

    const auto n = layerCount (processor);

    for (int i = 0; i < n; ++i)
        drawLayerBar (g, layerArea (i), i, layerLevel (processor, i), i == hoverLayer || i == dragLayer, on, true);
}

void BandsView::paintSwitch (juce::Graphics& g, bool on)
{
    const auto circle = switchCircle();

    if (on)
    {
        juce::Path disc;
        disc.addEllipse (circle);
        theme::drawShadow (g, disc, theme::accent, 8, {});
        // A radial gradient: it reaches the accent colour 8 px from the centre, which is the
        // radius of the 16 px circle.
        g.setGradientFill (juce::ColourGradient (theme::white, circle.getCentre(), theme::accent,
                                                 circle.getCentre().translated (8.0f, 0.0f), true));
        g.fillEllipse (circle);
        return;
    }

    g.setColour (theme::white);
    g.fillEllipse (circle);
    g.setColour (hoverPart == switchPart ? theme::dim : theme::faint);
    // Inset by half the 1.5 px stroke, so that the outline stays within the circle.
    g.drawEllipse (circle.reduced (0.75f), 1.5f);
}

void BandsView::paintChevron (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    juce::Path path;
    path.startNewSubPath (w - 24.0f, 13.0f);
    path.lineTo (w - 20.0f, 17.0f);
    path.lineTo (w - 16.0f, 13.0f);

    g.setColour (hoverPart == chevron ? theme::ink : theme::dim);
    g.strokePath (path, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace dravo
