/*
 * Plots one bar of a motion, or of FLICKER's gate, from the live parameters, and writes the depth
 * back when dragged. A call to bind chooses the parameter row; paint then takes one Reading and
 * passes it to both the curve and the dot, so the two agree within a frame. Between paints,
 * refresh compares the shown values as text with the stored signature. lensMotionIds clamps an
 * unbound -1 to BLOOM's row, so paint, refresh and the drag handlers test motionIndex before
 * reading anything.
 */
#include "ui/panels/MotionGraph.h"

#include "base/FiniteValues.h"
#include "playback/FlickerLens.h"
#include "playback/Motion.h"
#include "ui/frame/ThemeDrawing.h"
#include "ui/panels/LensMotionIds.h"

#include <cmath>

namespace dravo
{
namespace
{
constexpr double beatsPerBar = 4.0;
constexpr float depthDragPixels = 100.0f; // a drag this long spans the whole depth
constexpr float outlineCorner = 12.0f;
constexpr float bottomMargin = 14.0f, topMargin = 12.0f;
constexpr float dotDiameter = 8.0f;

/** The height of a value 0..1: 0 sits 14 px above the bottom, 1 sits 12 px below the top. */
float yFor (float value, float height) noexcept
{
    // At height 126, value 0 lies at y 112, 0.5 at 62 and 1 at 12.
    return height - bottomMargin - (height - bottomMargin - topMargin) * value;
}

/** The first beat of the bar a song beat lies in. */
double barStartOf (double beat) noexcept
{
    // floor rather than truncation puts a negative beat in the bar before: 9.5 gives 8 and -1
    // gives -4.
    return beatsPerBar * std::floor (beat / beatsPerBar);
}
} // namespace

MotionGraph::MotionGraph (DravoProcessor& p) : processor (p)
{
    setTooltip ("MOTION: the effect moving over a bar. Drag up or down for depth.");
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

void MotionGraph::bind (int index, std::optional<ParamId> target, bool bipolar, bool flicker)
{
    jassert (index >= -1 && index <= 6);
    motionIndex = index;
    targetId = target;
    targetBipolar = bipolar;
    isFlicker = flicker;
    // The text from valuesText contains separators and is not empty, so the next refresh while
    // showing finds a difference and repaints.
    signature = {};
    repaint();
}

//==============================================================================
float MotionGraph::targetValue() const
{
    if (! targetId.has_value())
        return 0.5f;

    const auto v = finiteOrZero (processor.getLiveParameters().value (*targetId));
    // A bipolar -0.5 is drawn at 0.25, and its centre 0 at the middle of the graph.
    return juce::jlimit (0.0f, 1.0f, targetBipolar ? (v + 1.0f) / 2.0f : v);
}

float MotionGraph::depth() const
{
    return finiteOrZero (processor.getLiveParameters().value (lensMotionIds (motionIndex).depth));
}

bool MotionGraph::isStill() const
{
    return processor.getLiveParameters().index (lensMotionIds (motionIndex).shape) == 0 || ! (depth() > 0.0f);
}

bool MotionGraph::isGateMode() const
{
    return isFlicker && isStill();
}

juce::String MotionGraph::caption() const
{
    return captionFor (isGateMode(), isStill());
}

juce::String MotionGraph::captionFor (bool gate, bool still)
{
    if (gate)
        return "ITS GATE, ONE BAR";

    return still ? juce::String (juce::CharPointer_UTF8 ("STILL  \xc2\xb7  PICK A SHAPE")) : juce::String ("ONE BAR");
}

MotionGraph::Reading MotionGraph::read() const
{
    const auto ids = lensMotionIds (motionIndex);
    Reading r;
    r.shape = processor.getLiveParameters().index (ids.shape);
    r.rate = processor.getLiveParameters().index (ids.rate);
    r.depth = depth();
    r.target = targetValue();
    r.gate = isGateMode();

    // Outside gate mode these fields keep their defaults, and valueAt does not look at them.
    if (r.gate)
    {
        r.gatePeriod = flickerPeriodBeats (processor.getLiveParameters().index (ParamId::flickerRate));
        r.gateShape = finiteOrZero (processor.getLiveParameters().value (ParamId::flickerShape));
        r.gateAmount = juce::jlimit (0.0f, 1.0f, finiteOrZero (processor.getLiveParameters().value (ParamId::flickerAmt)));
        r.gateInvert = processor.getLiveParameters().isOn (ParamId::flickerInvert);
    }

    return r;
}

float MotionGraph::valueAt (const Reading& r, double beat) noexcept
{
    if (! r.gate)
        return applyMotion (r.target, r.shape, r.rate, r.depth, beat);

    // The gain FLICKER applies at this beat.
    const auto cycles = beat / r.gatePeriod;
    // The fraction of the current cycle, which floor keeps from going negative before beat 0. With
    // a period of 0.5, beat 1.75 is 3.5 cycles in, so the phase is 0.5.
    const auto phase = (float) (cycles - std::floor (cycles));
    // The amount blends between full gain and the gate: a gate value of 0.2 at amount 0.5 gives
    // 0.6, and amount 0 gives a flat 1.
    return 1.0f - (1.0f - flickerShape (phase, r.gateShape, r.gateInvert)) * r.gateAmount;
}

float MotionGraph::valueAt (double beat) const
{
    // Reads the parameters anew on each call; painting uses the other overload, to read them once
    // for the whole curve.
    return valueAt (read(), beat);
}

int MotionGraph::curvePoints (float width) noexcept
{
    // The test comes before the cast because converting NaN, infinity or a float too large for int
    // is undefined. Such widths count as 0 and end up with 2 points, while 300.7 gives 300. The
    // minimum of 2 also keeps paintCurve from dividing by zero.
    const auto n = std::isfinite (width) && width < 1.0e6f ? (int) width : 0;
    return n < 3 ? 2 : n;
}

//==============================================================================
juce::String MotionGraph::valuesText() const
{
    // Whatever parameter the graph draws must appear in this text, or a change to it goes
    // unnoticed while nothing sounds. The spaces keep neighbouring values from running together
    // into the same text.
    const auto ids = lensMotionIds (motionIndex);
    juce::String text;
    text << processor.getLiveParameters().index (ids.shape) << ' ' << processor.getLiveParameters().index (ids.rate) << ' ' << depth() << ' '
         << targetValue();

    if (isFlicker)
        for (auto id : { ParamId::flickerRate, ParamId::flickerShape, ParamId::flickerAmt, ParamId::flickerInvert })
            text << ' ' << processor.getLiveParameters().value (id);

    return text;
}

bool MotionGraph::refresh()
{
    // Returns before the signature is updated, so a change made while the graph is hidden is still
    // found on the first tick that shows it.
    if (motionIndex < 0 || ! isShowing())
        return false;

    auto text = valuesText();

    // While sounding, the dot and the bar move with the beat even if no parameter does, so equal
    // text is no reason to skip.
    if (! processor.isSounding() && text == signature)
        return false;

    signature = std::move (text);
    repaint();
    return true;
}

//==============================================================================
void MotionGraph::mouseDown (const juce::MouseEvent&)
{
    // The depth at the press is the base for the whole drag: mouseDrag works from the total
    // distance, so its steps do not add up rounding or clamping.
    if (motionIndex >= 0)
        dragStartDepth = juce::jlimit (0.0f, 1.0f, depth());
}

void MotionGraph::mouseDrag (const juce::MouseEvent& e)
{
    if (motionIndex < 0)
        return;

    const auto dy = (float) e.getDistanceFromDragStartY();
    // Screen y grows downwards, hence the minus: from 0.4, 30 px up gives 0.7, and 50 px down
    // gives -0.1, clamped to 0.
    const auto newDepth = juce::jlimit (0.0f, 1.0f, dragStartDepth - dy / depthDragPixels);
    processor.setParameterById (lensMotionIds (motionIndex).depth, newDepth);
    repaint();

    // Called after the parameter is set, so a listener that reads the depth sees the new one. An
    // unset callback is allowed.
    if (onDepthChange != nullptr)
        onDepthChange();
}

void MotionGraph::mouseUp (const juce::MouseEvent&) {}

//==============================================================================
void MotionGraph::paint (juce::Graphics& g)
{
    if (motionIndex < 0)
        return;

    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour (theme::inkWash);
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (0.5f), outlineCorner, 1.0f);   // empty when squeezed to nothing
    paintGrid (g);

    const auto r = read();
    // The beat is taken once, so that the bar's start and the dot's place in it come from the same
    // moment.
    const auto beat = finiteOrZero (processor.getCurrentBeat());
    const auto barStart = barStartOf (beat);

    // The gate is a gain and not a moving target, so it has no resting value to mark.
    if (! r.gate)
    {
        juce::Path line, dashes;
        const auto y = yFor (r.target, h);
        line.startNewSubPath (4.0f, y);
        line.lineTo (w - 4.0f, y);
        const float pattern[] { 3.0f, 3.0f };
        // createDashedStroke yields the outlines of the dashes, 3 px on and 3 px off, which is why
        // the result is filled and not stroked.
        juce::PathStrokeType (1.0f).createDashedStroke (dashes, line, pattern, 2);
        g.setColour (theme::ink.withAlpha ((juce::uint8) 76));
        g.fillPath (dashes);
    }

    paintCurve (g, r, barStart);

    if (processor.isSounding())
        paintDot (g, r, barStart, beat);

    paintCaption (g);
}

void MotionGraph::paintGrid (juce::Graphics& g) const
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    // Sixteenths faint, beats stronger.
    for (int i = 1; i < 16; ++i)
    {
        g.setColour (theme::ink.withAlpha (i % 4 == 0 ? 0.12f : 0.05f));
        // Shifted by half a pixel to centre the 1 px line on its position, and kept 1 px clear of
        // the top and bottom edges.
        g.fillRect (juce::Rectangle<float> ((float) i * w / 16.0f - 0.5f, 1.0f, 1.0f, juce::jmax (h - 2.0f, 0.0f)));
    }
}

void MotionGraph::paintCurve (juce::Graphics& g, const Reading& r, double barStart) const
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto n = curvePoints (w);

    // The line, and the area under it closed down to the bottom edge.
    juce::Path curve, area;
    area.startNewSubPath (0.0f, h);

    // Runs to n inclusive, so the curve reaches the right edge, where the beat is the start of the
    // next bar. With n = 300, point 75 is beat 1.
    for (int j = 0; j <= n; ++j)
    {
        const auto x = (float) j * w / (float) n;
        const auto y = yFor (valueAt (r, barStart + beatsPerBar * (double) j / (double) n), h);

        if (j == 0)
            curve.startNewSubPath (x, y);
        else
            curve.lineTo (x, y);

        area.lineTo (x, y);
    }

    area.lineTo (w, h);
    area.closeSubPath();

    g.setGradientFill (juce::ColourGradient::vertical (theme::accent.withAlpha ((juce::uint8) 76), 0.0f,
                                                       theme::accent.withAlpha ((juce::uint8) 0), h));
    g.fillPath (area);
    g.setColour (theme::violet);
    g.strokePath (curve, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void MotionGraph::paintDot (juce::Graphics& g, const Reading& r, double barStart, double beat) const
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    // Beat 9.5 in the bar that starts at 8 is 1.5 of 4 beats in: 112.5 px across a graph 300 px
    // wide.
    const auto x = (float) ((beat - barStart) / beatsPerBar) * w;
    const auto y = yFor (valueAt (r, beat), h);

    juce::Path dot;
    dot.addEllipse (x - dotDiameter / 2.0f, y - dotDiameter / 2.0f, dotDiameter, dotDiameter);
    theme::drawShadow (g, dot, theme::violet.withAlpha ((juce::uint8) 128), 5, { 0, 0 });
    g.setColour (theme::violet);
    g.fillPath (dot);
    g.setColour (theme::white);
    g.strokePath (dot, juce::PathStrokeType (1.5f));
}

void MotionGraph::paintCaption (juce::Graphics& g) const
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    // Fits the caption into the bottom margin: at height 126 its box runs from y 112, the curve's
    // zero line, to 122. Below a height of 18 the box shrinks with m, and at 8 or less it is
    // empty.
    const auto m = juce::jmax (h - 8.0f, 0.0f), k = juce::jmin (m, 10.0f);

    g.setColour (theme::inkSoft);
    g.setFont (theme::font (7.5f, theme::extraBold));
    theme::drawSpacedText (g, caption(), { 8.0f, m + 4.0f - k, juce::jmax (w - 16.0f, 0.0f), k }, juce::Justification::bottomLeft,
                           0.12f);
}
} // namespace dravo
