// The loop view's wave area: the loop as it will be heard, slice by slice, with its marks,
// flags and play line, the tool strip or the hint line, and the orb. Drawn from the cached
// peaks and band envelopes, one 2 px column every 3 px.
#include "ui/loopview/LoopView.h"

#include "base/ParameterChoices.h"
#include "base/StretchCurve.h"
#include "loop/StutterPlan.h"
#include "ui/frame/ThemeDrawing.h"
#include "ui/panels/BandLayers.h"

#include <algorithm>
#include <cmath>

namespace dravo
{
namespace
{
// Painting starts with one PaintFacts snapshot, which most drawing steps then share, so that
// slices, reversal, stutter and play line agree within a frame. The heart is heardPositionWith,
// which turns a place on screen into the place in the loop whose peak or envelope belongs there.
// The layers go from back to front inside a rounded clip, and the orb comes last, outside it. When
// the cached peaks do not belong to the current loop, the wave area shows just the empty well. The
// free functions at the end choose texts, label sizes and bar lengths without drawing anything.
constexpr float columnStep = 3.0f, columnWidth = 2.0f;
constexpr float wellCorner = 12.0f;
// The leading c8 is the alpha, 200 of 255, so the wave outside the flags stays visible at about a
// fifth of its strength.
const juce::Colour washedOut { 0xc8f7f4fc };
const juce::Colour orbShadow { 0x55503c8c };
const juce::Colour frozenRing { 0xff9fe3ff };
const juce::Colour hintBox { 0xd9f7f4fc };

juce::Path triangle (float x1, float y1, float x2, float y2, float x3, float y3)
{
    juce::Path p;
    p.addTriangle (x1, y1, x2, y2, x3, y3);
    return p;
}

/** A rounded rectangle as whole-pixel rows: clipping to rectangles keeps every fill inside
    the well on the renderer's fast path, where a path clip would make each one an edge table. */
juce::RectangleList<int> roundedClip (juce::Rectangle<int> area, int corner)
{
    juce::RectangleList<int> rows;
    // Half the shorter side is the limit, so the corner rows taken from the top and from the
    // bottom cannot overlap in a small area.
    const auto r = (double) juce::jmin (corner, area.getWidth() / 2, area.getHeight() / 2);

    for (int row = 0; row < (int) r; ++row)
    {
        // dy runs from the arc's centre to the middle of the pixel row. With a corner of 12, row 0
        // has dy 11.5 and a half width of 3.43, so the inset is 9. Row 11 has dy 0.5 and an inset
        // of 0, which joins the straight part without a step.
        const auto dy = r - (row + 0.5);
        const auto inset = juce::roundToInt (r - std::sqrt (r * r - dy * dy));
        const auto width = area.getWidth() - 2 * inset;
        rows.addWithoutMerging ({ area.getX() + inset, area.getY() + row, width, 1 });
        rows.addWithoutMerging ({ area.getX() + inset, area.getBottom() - 1 - row, width, 1 });
    }

    // The full-width middle touches the corner rows but shares no pixel with them, which is why
    // none of these rectangles needs merging.
    rows.addWithoutMerging (area.reduced (0, (int) r));
    return rows;
}

// The limit comes before the cast because a double beyond the int range has no defined result
// there. NaN and infinity give 0, and halves move outwards: 2.5 becomes 3 and -2.5 becomes -3.
int roundAwayFromZero (double v)
{
    return std::isfinite (v) ? (int) juce::jlimit (-2.0e9, 2.0e9, std::round (v)) : 0;
}
} // namespace

/** What one paint reads once: slices, marks, flags and each slice's stutter plan. */
struct LoopView::PaintFacts
{
    Loop::Ptr loop;
    bool wave = false;
    juce::Rectangle<float> area;
    float w = 0.0f, y0 = 0.0f, amplitude = 0.0f;

    std::vector<double> marks;
    juce::String markText;
    double flagStart = 0.0, flagEnd = 1.0;
    bool globalReverse = false, sliced = false;
    int slices = 1;
    double beatsInView = 0.0;

    // lengths, posCuts and plans run in parallel, one entry per slice, all in samples. They are
    // indexed by slice without checks in the drawing steps, so they must be filled together. They
    // stay empty when there is no loop.
    std::vector<int> lengths, posCuts;
    std::vector<StutterPlan> plans;

    Orb orb;
    int playingSlice = -1;

    // An unsliced loop counts as one slice that reaches from flag to flag, whatever index is asked
    // for. This lets the stutter and trail code run the same way in both cases.
    Span span (int slice) const
    {
        return sliced ? sliceSpan (marks, slice) : Span { flagStart, flagEnd };
    }

    // Counts the marks at or before p, so a position exactly on a mark belongs to the slice that
    // begins there. With marks at 0.25 and 0.5, 0.25 gives slice 1 and 0.6 gives slice 2. The
    // marks must be in ascending order.
    int sliceOf (double p) const
    {
        return sliced ? (int) (std::upper_bound (marks.begin(), marks.end(), p) - marks.begin()) : 0;
    }

    /** The x of a point into slice i at `samples` of its length. */
    float xInSlice (int slice, double samples) const
    {
        const auto s = span (slice);
        // For a slice from 0.25 to 0.5 with 1000 samples in a view 800 px wide, sample 500 lies at
        // 0.375, which is x 300. The length is never 0, because gatherPaintFacts raises it to at
        // least 1.
        return (float) ((s.start + (s.end - s.start) * samples / lengths[(size_t) slice]) * w);
    }
};

LoopView::PaintFacts LoopView::gatherPaintFacts() const
{
    PaintFacts f;
    const auto loop = processor.getLoop();
    // Peaks of another loop (one published since the last tick) are not this loop's wave.
    f.loop = loop;
    f.wave = loop != nullptr && ! wavePeaks.empty() && loop->getSerial() == peaksLoopSerial;
    f.area = waveArea();
    f.w = (float) getWidth();
    f.y0 = f.area.getY() + f.area.getHeight() / 2.0f;
    // A full peak stays 24 px away from the top and bottom edges. In a well lower than 48 px this
    // turns negative: wave columns then fall back to their minimum height and band bars are
    // skipped.
    f.amplitude = f.area.getHeight() / 2.0f - 24.0f;

    // The per-slice lists are still empty here. heardPositionWith notices that and hands positions
    // back unchanged.
    if (loop == nullptr)
        return f;

    f.marks = sliceMarks();
    f.sliced = ! f.marks.empty();
    f.slices = f.sliced ? (int) f.marks.size() + 1 : 1;
    f.markText = processor.getSliceMarksText();
    std::tie (f.flagStart, f.flagEnd) = processor.getFlags();
    f.globalReverse = processor.getLiveParameters().choice<Direction> (ParamId::direction) == Direction::reverse;
    // The peaks cover only the cropped part of the loop, so the beats are scaled to it: a crop
    // from 0.25 to 0.75 of an 8 beat loop shows 4 beats.
    f.beatsInView = (peaksCropEnd - peaksCropStart) * loop->analysis.beats;

    const auto cropped = (peaksCropEnd - peaksCropStart) * (double) loop->getNumSamples();

    for (int i = 0; i < f.slices; ++i)
    {
        const auto s = f.span (i);
        // Marks and flags are fractions of the cropped part, so they are multiplied by its sample
        // count. With 50000 cropped samples, a slice from 0.25 to 0.5 is 12500 long. An empty
        // slice counts as 1 sample, since later code divides by this length.
        const auto length = juce::jmax (1, roundAwayFromZero ((s.end - s.start) * cropped));
        const auto stutter = processor.getSliceStutter (i);
        f.lengths.push_back (length);
        // The cut and the plan must come from the same length, stutter settings and rate, because
        // heardPositionWith subtracts the one before it looks in the other.
        f.posCuts.push_back (stutterPosOffset (length, stutter, loop->rate));
        f.plans.push_back (stutterSegments (length, stutter, loop->rate));
    }

    f.orb = orbX();
    const auto play = playPosition();
    // Without slices the whole flag range is slice 0, the same index that sliceOf returns.
    f.playingSlice = f.sliced ? play.slice : 0;
    return f;
}

//==============================================================================
LoopView::Heard LoopView::heardPosition (double position) const
{
    return heardPositionWith (position, gatherPaintFacts());
}

// Works in played order first: find the slice, take the fraction through it, then follow the
// stutter plan back to the repeated source. Only then is the fraction mirrored for reverse and
// turned back into a loop position. A position that no slice covers comes back as it was, not
// marked as cut.
LoopView::Heard LoopView::heardPositionWith (double p, const PaintFacts& facts) const
{
    const auto k = facts.sliceOf (p);

    if (k < 0 || k >= (int) facts.lengths.size())
        return { p, false };

    const auto span = facts.span (k);
    const auto width = span.end - span.start;

    // Written as a negated test so that a NaN width is refused along with zero and negative ones.
    // In an unsliced loop the positions outside the flags leave here, so their wave is drawn as it
    // lies in the loop.
    if (! (width > 0.0) || p < span.start || p > span.end)
        return { p, false };

    const auto length = (double) facts.lengths[(size_t) k];
    auto f = (p - span.start) / width;
    // Samples since the end of the POS cut. A negative value means the place falls inside the cut,
    // which the result reports as its second member.
    const auto g = length * f - facts.posCuts[(size_t) k];
    const auto& plan = facts.plans[(size_t) k];

    // A plan of fewer than two segments repeats nothing, so the fraction stands. The segments must
    // be in ascending order, as the first one that ends after g is taken. If g lies beyond the
    // last, the fraction stays as it is.
    if (g >= 0.0 && plan.size() >= 2)
    {
        for (const auto& segment : plan)
        {
            if (g < segment.start + segment.length)
            {
                // Take a slice of 1000 samples with no cut and two segments of 500 that both have
                // source start 0. At fraction 0.6, g is 600, which is 100 into the second segment,
                // so the column shows fraction 0.1 of the slice.
                f = (g - segment.start + segment.sourceStart) / length;
                break;
            }
        }
    }

    // The two reversals cancel out: a slice marked as reversed plays forwards when the whole loop
    // runs backwards. An unsliced loop follows the global direction alone.
    const auto reversed = facts.sliced ? isReversedMark (markAt (facts.markText, k)) != facts.globalReverse
                                       : facts.globalReverse;

    // This has to come after the plan lookup, which counts in played order. Mirroring first would
    // pick the wrong segment. A reversed slice starts at fraction 0, which becomes exactly 1 here
    // and needs the end case below.
    if (reversed)
        f = 1.0 - f;

    // A read point at the slice's very end shows the slice's last column, not the next slice's first.
    const auto q = f >= 1.0 ? std::nextafter (span.end, span.start) : span.start + width * juce::jmax (0.0, f);
    return { q, g < 0.0 };
}

//==============================================================================
void LoopView::paint (juce::Graphics& g)
{
    drawWaveArea (g);
    drawStripsAndChips (g);
}

void LoopView::drawWaveArea (juce::Graphics& g)
{
    const auto facts = gatherPaintFacts();
    theme::drawWell (g, facts.area, wellCorner);

    if (! facts.wave)
        return;

    {
        // The saved state ends with this block and takes the rounded clip with it, so the orb and
        // its shadow are drawn unclipped.
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (roundedClip (facts.area.toNearestInt(), (int) wellCorner));

        // The tint and the trail lie under the wave. The flags come after the wave, labels and
        // ticks because their pale veil has to cover all of these outside the played part.
        drawSelectionAndTrail (g, facts);

        if (shouldDrawBands (facts))
            drawBandLayers (g, facts);
        else
            drawWaveColumns (g, facts);

        drawStutterMarks (g, facts);
        drawCutsAndLabels (g, facts);
        drawBeatTicks (g);
        drawFlags (g, facts);
        drawPlayLine (g, facts);

        // The strip shows values of a selected slice, so it needs both a selection and a sliced
        // loop. Otherwise the hint takes its place.
        if (! selection.empty() && facts.sliced)
            drawToolStrip (g, facts);
        else
            drawHintLine (g);
    }

    drawOrb (g, facts);
}

void LoopView::drawSelectionAndTrail (juce::Graphics& g, const PaintFacts& facts)
{
    const auto& area = facts.area;
    g.setColour (theme::accent.withAlpha (0.13f));

    for (const auto slice : selection)
    {
        const auto span = facts.span (slice);
        const auto x0 = positionToX (span.start);
        g.fillRect (juce::Rectangle<float> (x0, area.getY(), positionToX (span.end) - x0, area.getHeight()));
    }

    if (! facts.orb.playing)
        return;

    const auto ox = facts.orb.x;
    auto left = ox - 90.0f;
    const auto k = facts.playingSlice;

    // The trail stops where the playing slice's POS cut ends: nothing before it is heard.
    if (k >= 0 && k < facts.slices && facts.posCuts[(size_t) k] > 0)
        left = juce::jmax (left, facts.xInSlice (k, facts.posCuts[(size_t) k]));

    // The gradient keeps its full 90 px even when the cut shortens the trail, so the colour at a
    // given distance from the play line does not change. If the cut ends beyond the line, the
    // width below becomes 0.
    g.setGradientFill (juce::ColourGradient (theme::accent.withAlpha (0.0f), ox - 90.0f, 0.0f,
                                             theme::accent.withAlpha (0.16f), ox, 0.0f, false));
    g.fillRect (juce::Rectangle<float> (left, area.getY(), juce::jmax (0.0f, ox - left), area.getHeight()));
}

bool LoopView::shouldDrawBands (const PaintFacts& facts) const
{
    if (! processor.getLiveParameters().isOn (ParamId::bandsOn) || bandsOverlay.empty() || facts.loop == nullptr)
        return false;

    const auto split = processor.bandsSplitSnapshot();
    // The overlay is used only if it was made from the split the processor holds now. The null
    // test matters because an expired source also locks to null, and two nulls would compare
    // equal. The layer count must match too, or levels and envelopes would be paired wrongly. If
    // anything fails, the plain wave is drawn instead.
    return split != nullptr && split == overlaySource.lock() && splitMatchesPeaks (*split, *facts.loop)
        && (int) bandsOverlay.size() == layerCount (processor);
}

void LoopView::drawBandLayers (juce::Graphics& g, const PaintFacts& facts)
{
    const auto m = (int) bandsOverlay.front().size();
    const auto layers = (int) bandsOverlay.size();
    // Four steps to a beat, and at least one step in all, because the shifts below are divided by
    // it.
    const auto beats16 = juce::jmax (1.0, facts.beatsInView * 4.0);
    const auto& area = facts.area;

    const auto mid = juce::roundToInt (facts.y0);
    std::array<float, maxLayers> levels {};
    std::array<int, maxLayers> shifts {};
    std::array<juce::RectangleList<int>, maxLayers> bars;

    for (int j = 0; j < layers; ++j)
    {
        levels[(size_t) j] = layerLevel (processor, j);
        // Turns a shift in quarter beats into envelope entries. With 4 beats in view and 800
        // entries, a shift of 2 is 2 * 800 / 16 = 100 entries.
        shifts[(size_t) j] = juce::roundToInt ((double) layerShift (processor, j) * m / beats16);
    }

    for (float s = 0.0f; s < area.getWidth(); s += columnStep)
    {
        const auto p = (double) (s / area.getWidth());
        const auto heard = heardPositionWith (p, facts);

        if (heard.cut)
            continue;

        // A position of 1.0 would give m, one past the last entry, so the index is limited.
        const auto e = juce::jlimit (0, m - 1, (int) std::floor (m * heard.position));
        const auto muted = facts.sliced && isMutedMark (markAt (facts.markText, facts.sliceOf (p)));
        const auto z = muted ? 0.25f : 1.0f;
        const auto x = juce::roundToInt (area.getX() + s);
        auto y = facts.y0;

        for (int j = 0; j < layers; ++j)
        {
            const auto& envelope = bandsOverlay[(size_t) j];
            // The remainder of a negative number is negative in C++, hence the added m and the
            // second remainder. Entry 5 with a shift of 20 out of 800 gives -15 and wraps to 785.
            const auto index = ((e - shifts[(size_t) j]) % m + m) % m;
            const auto h = levels[(size_t) j] * envelope[(size_t) index] * z * facts.amplitude;

            // A layer this thin is left out without moving y, so the next layer sits directly on
            // the one below and no gap appears.
            if (h < 0.3f)
                continue;

            // Whole pixels, the layers meeting exactly: integer rectangles are the renderer's cheapest fill.
            const auto bottom = juce::roundToInt (y), top = juce::roundToInt (y - h);

            if (bottom > top)
            {
                bars[(size_t) j].addWithoutMerging ({ x, top, (int) columnWidth, bottom - top });
                // The lower half mirrors the upper about the rounded centre line. With the centre
                // at 100, a bar from 80 to 95 gets its twin from 105 to 120.
                bars[(size_t) j].addWithoutMerging ({ x, 2 * mid - bottom, (int) columnWidth, bottom - top });
            }

            y -= h;
        }
    }

    for (int j = 0; j < layers; ++j)
    {
        // Here -1 stands for no highlight and leaves all layers strong. Otherwise the others fade
        // so that the chosen one stands out.
        g.setColour (layerColour (j).withAlpha (highlightedLayer == -1 || highlightedLayer == j ? 0.92f : 0.12f));
        g.fillRectList (bars[(size_t) j]);
    }
}

void LoopView::drawWaveColumns (juce::Graphics& g, const PaintFacts& facts)
{
    const auto& area = facts.area;
    const auto peaks = (int) wavePeaks.size();
    // Normal columns are filled one at a time because their colour changes with slice and glow.
    // The cut columns and the bright cores have one colour each, so they are collected and filled
    // once after the loop, with the cores on top.
    juce::Path cut, core;

    for (float s = 0.0f; s < area.getWidth(); s += columnStep)
    {
        const auto p = (double) (s / area.getWidth());
        const auto heard = heardPositionWith (p, facts);
        // Colour and mark are looked up with -1 in an unsliced loop, although the facts file it
        // under slice 0.
        const auto slice = facts.sliced ? facts.sliceOf (p) : -1;
        const auto peak = wavePeaks[(size_t) juce::jlimit (0, peaks - 1, (int) std::floor (peaks * heard.position))];
        // At least 1 px to each side of the centre, so silence still shows as a row of small dots.
        const auto hh = juce::jmax (1.0f, facts.amplitude * peak);
        const juce::Rectangle<float> column (area.getX() + s, facts.y0 - hh, columnWidth, 2.0f * hh);

        if (heard.cut)
        {
            cut.addRectangle (column);
            continue;
        }

        const auto colour = sliceColour (slice);

        if (isMutedMark (markAt (facts.markText, slice)))
        {
            g.setColour (colour.withAlpha (0.18f));
        }
        else
        {
            // The glow is 1 at the play line and falls to 0 at 70 px, so a column 35 px away gets
            // half. The added 1 px measures from the middle of the 2 px column.
            const auto glow = facts.orb.playing
                                  ? juce::jmax (0.0f, 1.0f - std::abs (area.getX() + s + 1.0f - facts.orb.x) / 70.0f)
                                  : 0.0f;
            g.setColour (colour.withAlpha (0.85f).interpolatedWith (colour.darker (0.35f), glow));
            core.addRectangle (area.getX() + s, facts.y0 - 0.3f * hh, columnWidth, 0.6f * hh);
        }

        g.fillRect (column);
    }

    g.setColour (theme::ink.withAlpha (0.1f));
    g.fillPath (cut);
    g.setColour (theme::white.withAlpha (0.5f));
    g.fillPath (core);
}

void LoopView::drawStutterMarks (juce::Graphics& g, const PaintFacts& facts)
{
    const auto& area = facts.area;

    for (int i = 0; i < facts.slices; ++i)
    {
        const auto cutSamples = facts.posCuts[(size_t) i];

        if (cutSamples >= 1)
        {
            const auto x = facts.xInSlice (i, cutSamples);
            g.setColour (theme::violet.withAlpha (0.75f));
            g.fillRect (juce::Rectangle<float> (x - 0.5f, area.getY() + 6.0f, 1.5f, area.getHeight() - 12.0f));
            g.fillPath (triangle (x - 4.0f, area.getY() + 1.0f, x + 4.0f, area.getY() + 1.0f, x, area.getY() + 7.0f));
        }

        const auto& plan = facts.plans[(size_t) i];

        if (plan.size() < 2)
            continue;

        g.setColour (theme::ink.withAlpha (0.16f));

        // Begins at 1 since only the later segments are restarts. Plan positions count from the
        // end of the POS cut, so it is added back: with a cut of 200 and a start of 300 in a slice
        // of 1000, the line stands at the middle.
        for (size_t k = 1; k < plan.size(); ++k)
        {
            const auto x = facts.xInSlice (i, (double) cutSamples + plan[k].start);
            g.fillRect (juce::Rectangle<float> (x, area.getY() + 24.0f, 1.0f, area.getHeight() - 34.0f));
        }
    }
}

void LoopView::drawCutsAndLabels (juce::Graphics& g, const PaintFacts& facts)
{
    if (! facts.sliced)
        return;

    const auto waveY = facts.area.getY();
    const auto labelFont = theme::font (8.5f, theme::extraBold);
    // A pressed cut wins over a hovered one, so the line being dragged stays lit while the pointer
    // passes others.
    const auto hotCut = press.zone == zoneCut ? press.index : (hover.zone == zoneCut ? hover.index : -1);

    for (int j = 0; j < facts.slices; ++j)
    {
        const auto span = facts.span (j);
        const auto x0 = positionToX (span.start), x1 = positionToX (span.end);

        // Each cut is drawn with the slice to its right, so slice 0 has none. It is drawn before
        // the label test, which may skip the rest of a narrow slice.
        if (j > 0)
        {
            const auto hot = hotCut == j;
            // Only the line follows the drag. The labels keep to the stored marks, because x0 and
            // x1 are not changed.
            const auto x = press.zone == zoneCut && press.index == j ? dragX : x0;
            g.setColour (hot ? theme::accent : theme::ink.withAlpha (0.2f));
            g.fillRect (hot ? juce::Rectangle<float> (x - 1.0f, waveY, 2.0f, facts.area.getHeight())
                            : juce::Rectangle<float> (x - 0.5f, waveY, 1.0f, facts.area.getHeight()));
            g.setColour (hot ? theme::accent : theme::ink.withAlpha (0.4f));
            g.fillPath (triangle (x - 4.0f, waveY, x + 4.0f, waveY, x, waveY + 5.0f));
        }

        const auto text = sliceLabel (j);
        const auto mark = markAt (facts.markText, j);
        const auto selected = selection.count (j) > 0;
        const auto reversed = isReversedMark (mark), muted = isMutedMark (mark);
        const auto textWidth = labelFont.getStringWidthFloat (text);
        const auto fill = selected ? theme::ink : (muted ? theme::faint : sliceColour (j).darker (0.05f));
        const auto fit = labelFitFor (textWidth, reversed, x1 - x0);

        if (fit == LabelFit::none)
            continue;

        g.setColour (fill);

        if (fit == LabelFit::dot)
        {
            g.fillEllipse ((x0 + x1) / 2.0f - 3.0f, waveY + 9.0f, 6.0f, 6.0f);
            continue;
        }

        // These two widths must stay equal to those in labelFitFor, or a label judged to fit would
        // run past its slice. They hold 6 px on either side of the text, and 8 px more for the
        // reverse arrow.
        const auto cw = textWidth + (reversed ? 20.0f : 12.0f);
        const juce::Rectangle<float> chip (x0 + 4.0f, waveY + 6.0f, cw, 14.0f);
        g.fillRoundedRectangle (chip, juce::jmin (14.0f, cw) / 2.0f);
        g.setColour (theme::white);
        g.setFont (labelFont);
        g.drawText (text, juce::Rectangle<float> (x0 + 10.0f, waveY + 6.0f, juce::jmax (0.0f, cw - 6.0f), 14.0f),
                    juce::Justification::centredLeft, true);

        const auto r = chip.getRight();

        if (reversed)
            g.fillPath (triangle (r - 9.0f, waveY + 13.0f, r - 4.5f, waveY + 10.0f, r - 4.5f, waveY + 16.0f));

        drawSliceInfo (g, j, r, x1, waveY);
    }
}

void LoopView::drawSliceInfo (juce::Graphics& g, int slice, float chipRight, float x1, float waveY)
{
    const auto text = sliceInfoText (processor.getSlicePitch (slice), processor.getSliceLevel (slice),
                                     processor.getSliceListValue (SliceList::chopOff, slice),
                                     processor.getSliceListValue (SliceList::loop, slice),
                                     processor.getSliceListValue (SliceList::pos, slice),
                                     processor.getSliceListValue (SliceList::ramp, slice));
    const auto font = theme::font (8.5f, theme::bold);

    // The text starts 4 px after the chip and its box ends 2 px before the slice does. The 8 px
    // asked for here leave the box wider than the text, so it appears whole or not at all.
    if (text.isEmpty() || x1 - chipRight <= font.getStringWidthFloat (text) + 8.0f)
        return;

    g.setColour (theme::inkMuted);
    g.setFont (font);
    g.drawText (text, juce::Rectangle<float> (chipRight + 4.0f, waveY + 6.0f, x1 - chipRight - 6.0f, 14.0f),
                juce::Justification::centredLeft, true);
}

void LoopView::drawBeatTicks (juce::Graphics& g)
{
    const auto loop = processor.getLoop();
    const auto beats = (peaksCropEnd - peaksCropStart) * (loop != nullptr ? loop->analysis.beats : 0.0);

    // Keeps a bad beat count from reaching the cast and the loop below, which would otherwise run
    // for a huge number of ticks.
    if (! std::isfinite (beats) || beats < 0.0 || beats > 100000.0)
        return;

    const auto step = beatTickStep (beats);
    const auto bottom = waveArea().getBottom();

    for (int b = 0; b <= (int) beats; b += step)
    {
        // With 0 beats the loop still runs once, for b = 0, and the small divisor gives x 0 where
        // 0 / 0 would give NaN.
        const auto x = (float) (b / juce::jmax (beats, 1.0e-9) * getWidth());
        const auto bar = b % 4 == 0;
        g.setColour (theme::ink.withAlpha (bar ? 0.25f : 0.12f));
        g.fillRect (juce::Rectangle<float> (x, bottom - (bar ? 7.0f : 4.0f), 1.0f, bar ? 7.0f : 4.0f));
    }
}

void LoopView::drawFlags (juce::Graphics& g, const PaintFacts& facts)
{
    const auto& area = facts.area;
    const auto dragging = press.zone == zoneStartFlag || press.zone == zoneEndFlag;
    // During a drag both flags come from the drag values, including the one not held, so the veil
    // shows the range as the drag has it.
    const auto xs = positionToX (dragging ? dragFlagStart : facts.flagStart);
    const auto xe = positionToX (dragging ? dragFlagEnd : facts.flagEnd);

    g.setColour (washedOut);
    g.fillRect (juce::Rectangle<float> (area.getX(), area.getY(), xs - area.getX(), area.getHeight()));
    g.fillRect (juce::Rectangle<float> (xe, area.getY(), area.getRight() - xe, area.getHeight()));

    for (const auto zone : { zoneStartFlag, zoneEndFlag })
    {
        const auto start = zone == zoneStartFlag;
        const auto x = start ? xs : xe;
        const auto direction = start ? 1.0f : -1.0f;
        g.setColour (hover.zone == zone || press.zone == zone ? theme::accent : theme::ink.withAlpha (0.75f));
        // The start bar grows to the right and the end bar to the left, and the handles point the
        // same way, so both flags lie within the part that plays.
        g.fillRect (juce::Rectangle<float> (start ? x : x - 1.5f, area.getY(), 1.5f, area.getHeight()));
        g.fillPath (triangle (x, facts.y0 - 9.0f, x + 10.0f * direction, facts.y0, x, facts.y0 + 9.0f));
    }
}

void LoopView::drawPlayLine (juce::Graphics& g, const PaintFacts& facts)
{
    const auto ox = facts.orb.x;
    const auto& area = facts.area;
    g.setColour (theme::white.withAlpha (facts.orb.playing ? 0.95f : 0.6f));
    // The white line is 1 px wider on each side than the dark one above it, which keeps the play
    // line readable on any slice colour.
    g.fillRect (juce::Rectangle<float> (ox - 2.0f, area.getY(), 4.0f, area.getHeight()));
    g.setColour (theme::ink.withAlpha (facts.orb.playing ? 1.0f : 0.4f));
    g.fillRect (juce::Rectangle<float> (ox - 1.0f, area.getY(), 2.0f, area.getHeight()));
}

//==============================================================================
void LoopView::drawToolStrip (juce::Graphics& g, const PaintFacts& facts)
{
    // Needs a selection that is not empty, which drawWaveArea checks. With several slices
    // selected, the buttons and pills still show the values of this first one.
    const auto first = *selection.begin();
    const auto mark = markAt (facts.markText, first);
    const auto w = (float) getWidth();
    const auto box = selectionBoxArea();

    g.setColour (theme::white);
    g.fillRoundedRectangle (box, juce::jmin (24.0f, w - 12.0f) / 2.0f);
    g.setColour (theme::ink.withAlpha (0.08f));
    g.drawRoundedRectangle (box.reduced (0.5f), juce::jmin (23.0f, juce::jmax (0.0f, w - 13.0f)) / 2.0f, 1.0f);
    g.setColour (theme::ink);
    g.setFont (theme::font (9.0f, theme::extraBold));
    const auto caption = selection.size() == 1
                           ? "SLICE " + juce::String (first + 1) + "  " + juce::String::charToString (0x00b7) + "  "
                                 + sliceLabel (first)
                           : juce::String ((int) selection.size()) + " SLICES";
    theme::drawSpacedText (g, caption, { 16.0f, box.getY(), 94.0f, 24.0f }, juce::Justification::centredLeft, 0.1f);

    // Indexed by tool number, so the plain buttons must be the first three tools in this order.
    // The close tool leaves the loop before it gets here. The third is lit while the chop-off
    // value is below 50, the limit sliceInfoText also uses.
    const bool states[] { isReversedMark (mark), isMutedMark (mark),
                          processor.getSliceListValue (SliceList::chopOff, first) < 50.0 };

    for (int t = 0; t < numTools; ++t)
    {
        const auto r = toolArea (t);
        const auto hot = (hover.zone == zoneToolButton || hover.zone == zoneToolPill) && hover.index == t;
        const auto outlineColour = theme::ink.withAlpha (hot ? 0.25f : 0.08f);
        const auto& tool = tools()[(size_t) t];

        if (t == toolClose)
        {
            g.setColour (hot ? theme::ink : theme::dim);
            g.setFont (theme::font (13.0f, theme::bold));
            g.drawText (juce::String::charToString (0x00d7), r, juce::Justification::centred, true);
            continue;
        }

        if (! tool.isPill)
        {
            const auto on = states[t];
            g.setColour (on ? theme::ink : theme::white);
            g.fillRoundedRectangle (r, 12.0f);
            g.setColour (outlineColour);
            g.drawRoundedRectangle (r.reduced (0.5f), 12.0f, 1.0f);
            g.setColour (on ? theme::white : (hot ? theme::ink : theme::dim));
            g.setFont (theme::font (9.0f, theme::extraBold));
            theme::drawSpacedText (g, tool.name, r, juce::Justification::centred, 0.1f);
            continue;
        }

        const auto range = toolRange (t);
        const auto value = toolValue (t, first);
        const auto active = isToolActive (t, first);

        g.setColour (theme::white);
        g.fillRoundedRectangle (r, 12.0f);
        {
            juce::Graphics::ScopedSaveState state (g);
            juce::Path pill;
            pill.addRoundedRectangle (r, 12.0f);
            // The bar is a plain rectangle, and this clip gives it the pill's round ends. The clip
            // is undone before the outline is drawn, which would otherwise be trimmed.
            g.reduceClipRegion (pill);
            const auto bar = pillBarFor (range, value);
            const auto from = r.getX() + (float) bar.getStart() * r.getWidth();
            const auto to = r.getX() + (float) bar.getEnd() * r.getWidth();

            // A value at its zero point gives an empty bar, so nothing is drawn for it.
            if (to - from >= 1.0f)
            {
                g.setColour (sliceColour (first).withAlpha (active ? 0.35f : 0.14f));
                g.fillRect (juce::Rectangle<float> (from, r.getY(), to - from, r.getHeight()));
            }
        }
        g.setColour (outlineColour);
        g.drawRoundedRectangle (r.reduced (0.5f), 12.0f, 1.0f);

        const auto nameFont = theme::font (9.0f, theme::extraBold);
        const auto valueFont = theme::font (9.0f, theme::bold);
        const auto valueText = toolValueText (t, value);
        const auto nw = theme::spacedTextWidth (nameFont, tool.name, 0.08f);
        const auto vw = theme::spacedTextWidth (valueFont, valueText, 0.02f);
        // Name and value are centred as one group with 6 px between them: widths of 40 and 24 make
        // 70, so the name starts 35 px left of the centre.
        const auto x0 = r.getCentreX() - (nw + 6.0f + vw) / 2.0f;

        g.setColour (theme::ink);
        g.setFont (nameFont);
        theme::drawSpacedText (g, tool.name, { x0, r.getY(), juce::jmax (0.0f, nw + 2.0f), 24.0f },
                               juce::Justification::centredLeft, 0.08f);
        g.setColour (active ? theme::dim : theme::faint);
        g.setFont (valueFont);
        theme::drawSpacedText (g, valueText, { x0 + nw + 6.0f, r.getY(), juce::jmax (0.0f, vw + 2.0f), 24.0f },
                               juce::Justification::centredLeft, 0.02f);
    }
}

void LoopView::drawHintLine (juce::Graphics& g)
{
    // The faces have no downward triangle: the one hint that shows it has it drawn as a path,
    // in a gap as wide as a capital letter.
    const auto dot = "  " + juce::String::charToString (0x00b7) + "  ";
    juce::String before, after;

    if (sliceCount() < 1)
    {
        before = "DRAG A FLAG TO PLAY PART OF IT" + dot + "RIGHT-CLICK TO CUT IT" + dot + "SLICES ";
        after = " TO SLICE IT";
    }
    else
    {
        before = "CLICK = SELECT" + dot + "SHIFT = A RUN" + dot + "CMD = SEVERAL" + dot + "DOUBLE-CLICK = REVERSE" + dot
               + "DRAG A LINE OR A FLAG" + dot
               + (processor.canCutByHand() ? "RIGHT-CLICK = CUT" : "RIGHT-CLICK = PITCH, LEVEL");
    }

    constexpr float spacing = 0.1f;
    const auto font = theme::font (8.5f, theme::extraBold);
    // One letter width plus the usual letter spacing on both sides. An empty second text means the
    // hint has no triangle and needs no gap.
    const auto gap = after.isEmpty() ? 0.0f : font.getStringWidthFloat ("V") + 2.0f * spacing * font.getHeight();
    const auto beforeWidth = theme::spacedTextWidth (font, before, spacing);
    const auto textWidth = beforeWidth + gap + (after.isEmpty() ? 0.0f : theme::spacedTextWidth (font, after, spacing));
    const auto w = textWidth + 24.0f;
    const auto area = waveArea();
    const juce::Rectangle<float> box (area.getCentreX() - w / 2.0f, area.getBottom() - 26.0f, w, 18.0f);

    g.setColour (hintBox);
    g.fillRoundedRectangle (box, juce::jmin (18.0f, w) / 2.0f);
    g.setColour (theme::dim);
    g.setFont (font);

    auto x = box.getCentreX() - textWidth / 2.0f;
    theme::drawSpacedText (g, before, { x, box.getY(), beforeWidth + 2.0f, box.getHeight() },
                           juce::Justification::centredLeft, spacing);

    if (after.isEmpty())
        return;

    x += beforeWidth + spacing * font.getHeight();
    const auto cy = box.getCentreY();
    // Takes the two spacings off again, which leaves half the letter's width. For a letter 6 px
    // wide this is 3, so the triangle is 6 px wide and 3.6 px high. The two steps of x around it
    // add up to exactly the gap.
    const auto half = (gap - 2.0f * spacing * font.getHeight()) / 2.0f;
    g.fillPath (triangle (x, cy - half * 0.6f, x + 2.0f * half, cy - half * 0.6f, x + half, cy + half * 0.6f));
    x += gap - spacing * font.getHeight();
    theme::drawSpacedText (g, after, { x, box.getY(), box.getRight() - x, box.getHeight() },
                           juce::Justification::centredLeft, spacing);
}

void LoopView::drawOrb (juce::Graphics& g, const PaintFacts& facts)
{
    const auto ox = orbPoint (facts.orb.x).x;
    juce::Path disc;
    // Disc, ring and colour wheel share the centre height 66: 56.5 + 9.5, 54.5 + 11.5 and 59.5 +
    // 6.5. Moving one means moving all three.
    disc.addEllipse (ox - 9.5f, 56.5f, 19.0f, 19.0f);
    theme::drawShadow (g, disc, orbShadow, 8, { 0, 3 });
    g.setColour (theme::white);
    g.fillPath (disc);

    // Sound stands still in two ways, by a stretch factor that reaches infinity or by the stop
    // direction. Either one shows the ring, and its colour takes precedence over the hover colour.
    const auto frozen = std::isinf (stretchFactor (processor.getLiveParameters().value (ParamId::stretch)))
                     || processor.getLiveParameters().choice<Direction> (ParamId::direction) == Direction::stop;

    if (frozen || hover.zone == zoneOrb || press.zone == zoneOrb)
    {
        g.setColour (frozen ? frozenRing : theme::accent);
        g.drawEllipse (ox - 11.5f, 54.5f, 23.0f, 23.0f, 2.0f);
    }

    constexpr auto twelfth = juce::MathConstants<float>::twoPi / 12.0f;

    for (int j = 0; j < 12; ++j)
    {
        // Each segment overlaps the next a little, so that no hairline shows between them.
        juce::Path segment;
        segment.addPieSegment (ox - 6.5f, 59.5f, 13.0f, 13.0f, (float) j * twelfth,
                               (float) j * twelfth + juce::MathConstants<float>::pi / 6.0f + 0.02f, 0.0f);
        g.setColour (theme::colourFromHsl ((float) j / 12.0f, 0.9f, 0.68f, 1.0f));
        g.fillPath (segment);
    }
}

//==============================================================================
juce::String sliceInfoText (int pitch, float level, double chopOff, double loop, double pos, double ramp)
{
    juce::StringArray parts;

    if (pitch != 0)
        parts.add (LoopView::signedText (pitch));

    const auto decibels = std::isfinite (level) ? juce::roundToInt (juce::jlimit (-1000.0f, 1000.0f, level)) : 0;

    if (std::isfinite (level) && level != 0.0f)
        parts.add (LoopView::signedText (decibels) + "dB");

    // Limits the value before rounding so that it fits an int, and turns NaN or infinity into 0.
    const auto whole = [] (double v) { return std::isfinite (v) ? juce::roundToInt (juce::jlimit (-1.0e6, 1.0e6, v)) : 0; };

    // Loop, pos and ramp are listed only while chop is on. From 50 upwards they are replaced by
    // one note. The negated test puts NaN on the side where chop is on.
    if (! (chopOff >= 50.0))
    {
        if (loop > 0.0)
            parts.add ("loop " + juce::String (whole (loop)) + "%");

        if (pos > 0.0)
            parts.add ("pos " + juce::String (whole (pos)) + "%");

        if (std::isfinite (ramp) && ramp != 0.0)
            parts.add ("ramp " + LoopView::signedText (whole (ramp)) + "%");
    }
    else
    {
        parts.add ("no chop");
    }

    return parts.joinIntoString ("  ");
}

LabelFit labelFitFor (float labelWidth, bool reversed, float sliceWidth)
{
    // The chip starts 4 px into the slice and keeps 2 px free at its end, hence the 6. A 20 px
    // label needs a slice of 38 px, or 46 px when reversed. Below that, down to 8 px, the 6 px dot
    // still fits.
    if (labelWidth + (reversed ? 20.0f : 12.0f) <= sliceWidth - 6.0f)
        return LabelFit::chip;

    return sliceWidth >= 8.0f ? LabelFit::dot : LabelFit::none;
}

int beatTickStep (double beats)
{
    // Keeps long loops from crowding: 64 beats still get a tick each, while 80 beats get 21 ticks
    // in place of 81.
    return beats > 64.0 ? 4 : 1;
}

// The bar reaches from the range's zero to the value, in either direction. In a range of -12 to 12
// with zero at 0, a value of 6 fills 0.5 to 0.75 and -6 fills 0.25 to 0.5. A value that is not
// finite counts as the minimum. The maximum must differ from the minimum, since their distance is
// the divisor.
juce::Range<double> pillBarFor (LoopView::ToolRange range, double value)
{
    const auto span = range.maximum - range.minimum;
    const auto fv = juce::jlimit (0.0, 1.0, std::isfinite (value) ? (value - range.minimum) / span : 0.0);
    const auto fz = (range.zero - range.minimum) / span;
    return { juce::jmin (fv, fz), juce::jmax (fv, fz) };
}
} // namespace dravo
