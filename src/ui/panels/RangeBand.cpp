/*
 * Draws a draggable frequency band and turns mouse positions into new lowCut and highCut values.
 * Painting, hit testing and dragging all start from readCuts, so they follow the processor's
 * current parameters; the only state kept here is which handle is hovered and which was pressed.
 * mouseDown picks the handle through handleAt and mouseDrag relies on that choice. xForFrequency
 * and frequencyAtX are inverses within the axis, so a dragged handle stays under the pointer until
 * a limit stops it.
 */
#include "ui/panels/RangeBand.h"

#include "base/FiniteValues.h"
#include "ui/frame/Theme.h"
#include "ui/frame/ThemeDrawing.h"

#include <cmath>
#include <charconv>

namespace dravo
{
namespace
{
constexpr float axisInset = 7.0f;
constexpr float axisLow = 45.0f, axisHigh = 11000.0f;
constexpr float captionHeight = 12.0f, trackHeight = 8.0f;
constexpr float grabAbove = 12.0f, grabAside = 10.0f;
constexpr float minimumRatio = 1.5f; // highCut stays at least this times lowCut
// Half a hertz inside the axis ends, so a band dragged to both ends still reads as whole: such a
// drag gives 45 and about 11000, and pow may round the upper one slightly low.
constexpr float wholeLow = 45.5f, wholeHigh = 10999.5f;
constexpr float fullLow = 20.0f, fullHigh = 20000.0f;
constexpr float captionSpacing = 0.12f;

const float axisOctaves = std::log2 (axisHigh / axisLow);

/** A cut read from the tree, clamped to its parameter's range; not a number gives the default. */
float readCut (const DravoProcessor& processor, ParamId id)
{
    const auto& row = rowOf (id);
    // The finite check comes before the clamp because juce::jlimit lets a NaN through: both its
    // comparisons are false.
    return juce::jlimit (row.min, row.max, finiteOr (processor.getLiveParameters().value (id), row.defaultValue));
}
} // namespace

juce::String frequencyText (float hertz)
{
    hertz = finiteOrZero (hertz);

    if (hertz < 1000.0f)
        return juce::String (juce::roundToInt (hertz)) + " Hz";

    // From 9950 on, one decimal would round up to 10.0: 9949 gives "9.9 kHz", while 9960 takes the
    // branch below and gives "9.96 kHz".
    if (hertz < 9950.0f)
        return juce::String (hertz / 1000.0f, 1) + " kHz";

    // Shortest general form, six digits at most; unlike printf it ignores the process locale.
    char text[32];
    // std::to_chars writes no terminating zero, so the length has to come from the end pointer.
    const auto end = std::to_chars (text, text + sizeof (text), (double) hertz / 1000.0, std::chars_format::general, 6).ptr;
    return juce::String (text, (size_t) (end - text)) + " kHz";
}

//==============================================================================
RangeBand::RangeBand (DravoProcessor& p) : processor (p)
{
    setTooltip ("The glow feeds only on the band between the handles.");
}

RangeBand::Cuts RangeBand::readCuts() const
{
    return { readCut (processor, ParamId::lowCut), readCut (processor, ParamId::highCut) };
}

juce::String RangeBand::bandText (Cuts cuts)
{
    if (cuts.low <= wholeLow && cuts.high >= wholeHigh)
        return "the whole range";

    // Each end is clamped by itself, as just one may lie past the axis: 20 and 4500 give "45 Hz –
    // 4.5 kHz".
    return frequencyText (juce::jmax (cuts.low, axisLow)) + juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x93 "))
           + frequencyText (juce::jmin (cuts.high, axisHigh));
}

float RangeBand::axisWidth() const noexcept
{
    return (float) getWidth() - 2.0f * axisInset;
}

float RangeBand::xForFrequency (float hertz) const noexcept
{
    // Equal octaves take equal widths: 720 Hz lies 4 of about 7.93 octaves above 45, so t is about
    // 0.504. A negative hertz would give a NaN that passes the clamp.
    const auto t = juce::jlimit (0.0f, 1.0f, std::log2 (hertz / axisLow) / axisOctaves);
    return axisInset + axisWidth() * t;
}

float RangeBand::frequencyAtX (float x) const noexcept
{
    // The floor of 1 avoids dividing by zero or a negative width when the component is 14 px wide
    // or less. Halfway along, t = 0.5 gives about 704 Hz.
    const auto t = juce::jlimit (0.0f, 1.0f, (x - axisInset) / juce::jmax (axisWidth(), 1.0f));
    return axisLow * std::pow (axisHigh / axisLow, t);
}

float RangeBand::trackTop() const noexcept
{
    // Centres the track below the top 14 px: a height of 40 gives (26 - 8) / 2 + 14 = 23.
    return (juce::jmax ((float) getHeight() - 14.0f, 0.0f) - trackHeight) / 2.0f + 14.0f;
}

int RangeBand::handleAt (juce::Point<float> point) const
{
    if (std::abs (point.y - (trackTop() + trackHeight / 2.0f)) > grabAbove)
        return noHandle;

    const auto cuts = readCuts();
    const auto lowX = xForFrequency (cuts.low), highX = xForFrequency (cuts.high);
    const auto dl = std::abs (point.x - lowX), dh = std::abs (point.x - highX);

    if (dl > grabAside && dh > grabAside)
        return noHandle;

    // Overlapping handles: the low one is taken from the left, the high one from the right.
    return dh > dl || (dh == dl && lowX > point.x) ? lowHandle : highHandle;
}

//==============================================================================
void RangeBand::setHovered (int handle)
{
    if (handle == hoveredHandle)
        return;

    hoveredHandle = handle;
    repaint();
}

void RangeBand::mouseMove (const juce::MouseEvent& e)
{
    const auto handle = handleAt (e.position);
    setHovered (handle);
    setMouseCursor (handle != noHandle ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);
}

void RangeBand::mouseExit (const juce::MouseEvent&)
{
    setHovered (noHandle);
}

void RangeBand::mouseDown (const juce::MouseEvent& e)
{
    pressedHandle = handleAt (e.position);
    repaint();
}

void RangeBand::mouseDrag (const juce::MouseEvent& e)
{
    // The handle is chosen once per press, so a drag begun off the handles changes nothing, and
    // one that reaches the other handle does not switch to it.
    if (pressedHandle == noHandle)
        return;

    const auto f = frequencyAtX (e.position.x);
    const auto cuts = readCuts();

    if (pressedHandle == highHandle)
    {
        const auto& row = rowOf (ParamId::highCut);
        // The range is applied last and cannot undo the ratio: lowCut at its top, 2000, needs
        // 3000, well inside highCut's range. With lowCut at 300 the ratio asks for 450 and the
        // range raises that to 500.
        processor.setParameterById (row.id, juce::jlimit (row.min, row.max, juce::jmax (f, cuts.low * minimumRatio)));
    }
    else
    {
        const auto& row = rowOf (ParamId::lowCut);
        processor.setParameterById (row.id, juce::jlimit (row.min, row.max, juce::jmin (f, cuts.high / minimumRatio)));
    }

    repaint();
}

void RangeBand::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto handle = handleAt (e.position);

    // No ratio check is needed: these values are the outer ends of the two ranges and can only
    // widen the band.
    if (handle == lowHandle)
        processor.setParameterById (ParamId::lowCut, fullLow);
    else if (handle == highHandle)
        processor.setParameterById (ParamId::highCut, fullHigh);
    else
        return;

    repaint();
}

//==============================================================================
void RangeBand::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto rowHeight = juce::jmin (h, captionHeight);
    const auto row = juce::Rectangle<float> (0.0f, 0.0f, juce::jmax (w - 2.0f, 0.0f), rowHeight);
    const auto cuts = readCuts();

    g.setColour (theme::inkMuted);
    g.setFont (theme::font (8.5f, theme::extraBold));
    theme::drawSpacedText (g, "GLOWS IN", row.withX (2.0f), juce::Justification::centredLeft, captionSpacing);

    g.setColour (theme::ink);
    g.setFont (theme::font (9.5f, theme::bold));
    g.drawText (bandText (cuts), row, juce::Justification::centredRight, true);

    const auto y0 = trackTop();
    const auto a = juce::jmax (axisWidth(), 0.0f);
    const auto corner = juce::jmin (trackHeight, a) / 2.0f;
    g.setColour (theme::inkWash);
    g.fillRoundedRectangle (axisInset, y0, a, trackHeight, corner);

    const auto lowX = xForFrequency (cuts.low), highX = xForFrequency (cuts.high);
    g.setColour (theme::accent.withAlpha ((juce::uint8) 102));
    // Crossed cuts make the difference negative; the 2 px floor keeps a sliver visible.
    g.fillRoundedRectangle (lowX, y0, juce::jmax (highX - lowX, 2.0f), trackHeight, corner);

    const auto lineY = y0 + trackHeight / 2.0f;

    for (auto [handle, x] : { std::pair { lowHandle, lowX }, std::pair { highHandle, highX } })
    {
        g.setColour (theme::white);
        g.fillEllipse (x - 7.0f, lineY - 7.0f, 14.0f, 14.0f);
        g.setColour (handle == hoveredHandle || handle == pressedHandle ? theme::violet : theme::accent);
        g.drawEllipse (x - 6.0f, lineY - 6.0f, 12.0f, 12.0f, 2.5f);
    }
}
} // namespace dravo
