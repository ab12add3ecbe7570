/*
 * Draws the FX field and turns mouse positions into field or slice points, for the small panel as
 * well as the large card. Positions are stored as fractions from 0 to 1 and mapped to pixels by
 * toArea, and back by fromArea. paintField gathers the lit lenses, the current point and the lens
 * weights, then paints layer upon layer from grid to point. The static helpers of FieldView take
 * the processor and an area, which lets the card use the same slice reading, grabbing and
 * dragging. Mouse handlers write to the processor and call syncFromProcessor, which repaints when
 * its two-part signature has changed.
 */
#include "ui/panels/FieldView.h"

#include "core/SliceLookup.h"
#include "playback/FxField.h"
#include "playback/LensOrder.h"
#include "ui/frame/Click.h"
#include "ui/frame/HintTable.h"
#include "ui/frame/ThemeDrawing.h"
#include "ui/panels/LensGlyph.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace dravo
{
namespace
{
// Limits for dragging: a dragged point stops 3 % short of each edge. Drawing accepts the full
// range from 0 to 1, because a parameter can hold values nearer the edge.
constexpr float minPoint = 0.03f, maxPoint = 0.97f;
constexpr float fieldCorner = 12.0f;
constexpr int lapSteps = 200;

/** What differs between the panel's field and the card's. */
struct FieldSizes
{
    // Both sets below are filled by position, so a field added or moved here has to be added or
    // moved in each of them.
    float gridSpacing, glowRadius, dash, lapWidth, discRadius, glyphSize, glyphWidth, squareSide;
    float numberFont, pointRadius, hintFont, hintMaxHeight, hitRadius;
    bool labels;
    int maxNumberedSlices;   // squares are numbered up to this many slices
};

constexpr FieldSizes smallSizes { 16.0f, 64.0f, 3.0f, 1.2f, 9.0f, 11.0f, 1.4f, 12.0f, 7.5f, 7.5f, 9.5f, 28.0f, 8.0f,
                                  false, 9 };
constexpr FieldSizes bigSizes { 22.0f, 150.0f, 4.0f, 1.6f, 15.0f, 18.0f, 1.8f, 22.0f, 11.0f, 11.0f, 11.0f, 34.0f, 13.0f,
                                true, std::numeric_limits<int>::max() };

const FieldSizes& sizesFor (bool big) noexcept { return big ? bigSizes : smallSizes; }

/** The parameters the field shows, in the order the signature lists them. */
constexpr std::array<ParamId, 15> shownParameters {
    ParamId::fieldX,  ParamId::fieldY,    ParamId::fieldDepth, ParamId::fieldRate,  ParamId::fieldShape,
    ParamId::fieldSize, ParamId::fieldTurn, ParamId::bloomAmt, ParamId::heatAmt,   ParamId::liftAmt,
    ParamId::irisAmt, ParamId::flickerAmt, ParamId::trailsAmt, ParamId::hazeAmt,  ParamId::midiMode
};

// juce::jlimit passes a NaN through, since every comparison with it is false. Values are therefore
// made finite before they are clamped.
float finiteOr (float value, float fallback) noexcept { return std::isfinite (value) ? value : fallback; }

juce::Point<float> toArea (juce::Rectangle<float> area, juce::Point<float> p) noexcept
{
    return { area.getX() + p.x * area.getWidth(), area.getY() + p.y * area.getHeight() };
}

juce::Point<float> fromArea (juce::Rectangle<float> area, juce::Point<float> position) noexcept
{
    // With the area starting at x = 10 and 200 wide, a position of 60 gives 50 / 200 = 0.25, and a
    // position of 5 gives -0.025, which is raised to 0.03. An area without width or height gives
    // the middle instead of a division by zero.
    const auto along = [] (float offset, float size) { return size > 0.0f ? offset / size : 0.5f; };
    return { juce::jlimit (minPoint, maxPoint, along (position.x - area.getX(), area.getWidth())),
             juce::jlimit (minPoint, maxPoint, along (position.y - area.getY(), area.getHeight())) };
}

juce::Point<float> basePoint (const DravoProcessor& processor) noexcept
{
    // The point as the parameters have it, without the movement of the lap. A value that is not
    // finite counts as the middle.
    return { juce::jlimit (0.0f, 1.0f, finiteOr (processor.getLiveParameters().value (ParamId::fieldX), 0.5f)),
             juce::jlimit (0.0f, 1.0f, finiteOr (processor.getLiveParameters().value (ParamId::fieldY), 0.5f)) };
}

void paintDotGrid (juce::Graphics& g, juce::Rectangle<float> area, float spacing)
{
    g.setColour (theme::ink.withAlpha (0.08f));

    // The first dot lies 12 px inside the top left corner. Dots near the far edges may pass the
    // area; paintField's clip cuts them.
    for (auto x = area.getX() + 12.0f; x < area.getRight(); x += spacing)
        for (auto y = area.getY() + 12.0f; y < area.getBottom(); y += spacing)
            g.fillRect (x, y, 1.5f, 1.5f);
}

/** The glows are smooth: painted at a quarter of the resolution and drawn stretched, a border
    wider than the stretch's blur past the area so that the clip cuts off the soft edge. */
void paintGlows (juce::Graphics& g, juce::Rectangle<float> area, const std::vector<LitLens>& lenses,
                 const float* weights, float radius)
{
    // A field of 282 x 272 is covered with its border as 298 x 288, which makes an image of 75 x
    // 72 pixels. That is about a sixteenth of the pixels to fill for each lens.
    constexpr float scale = 0.25f, border = 8.0f;
    const auto n = (int) lenses.size();
    const auto covered = area.expanded (border);

    // Leaves before an image is made for nothing.
    if (n == 0 || covered.isEmpty())
        return;

    juce::Image glows (juce::Image::ARGB, juce::jmax (1, (int) std::ceil (covered.getWidth() * scale)),
                       juce::jmax (1, (int) std::ceil (covered.getHeight() * scale)), true);
    {
        // The inner block ends the drawing context before the image is drawn below.
        juce::Graphics low (glows);
        // Moves the covered area's corner to the image's origin and then scales, so that the glows
        // can be given in the same coordinates as the rest of the field.
        low.addTransform (juce::AffineTransform::translation (-covered.getX(), -covered.getY()).scaled (scale));

        for (int i = 0; i < n; ++i)
        {
            const auto centre = toArea (area, fieldLensPoint (i, n));
            const auto& colour = lenses[(size_t) i].colour;
            // The weight sets the strength above a floor: weight 0 gives 0.12, so a lit lens still
            // glows faintly, 0.5 gives 0.37 and 1 gives 0.62.
            const auto alpha = juce::jlimit (0.0f, 1.0f, finiteOr (weights[i], 0.0f) * 0.5f + 0.12f);
            low.setGradientFill (juce::ColourGradient (colour.withAlpha (alpha), centre, colour.withAlpha (0.0f),
                                                       centre.translated (radius, 0.0f), true));
            // Filling everything is harmless: beyond the radius the gradient stays fully
            // transparent. The glows add up where they overlap.
            low.fillRect (covered);
        }
    }

    g.setOpacity (1.0f);   // an image is drawn at the current colour's opacity
    g.drawImage (glows, covered, juce::RectanglePlacement::stretchToFit);
}

void paintLap (juce::Graphics& g, juce::Rectangle<float> area, const DravoProcessor& processor, const FieldSizes& sizes)
{
    // Without a positive period there is no lap to draw. The negated test catches a NaN as well.
    const auto period = fieldRateBeats (processor.getLiveParameters().index (ParamId::fieldRate));

    if (! (period > 0.0))
        return;

    // The path is built round the resting point and not round the moving one, so it stands still
    // while the point travels along it.
    const auto base = basePoint (processor);
    const auto shape = processor.getLiveParameters().index (ParamId::fieldShape);
    const auto size = finiteOr (processor.getLiveParameters().value (ParamId::fieldSize), 0.0f);
    const auto turn = finiteOr (processor.getLiveParameters().value (ParamId::fieldTurn), 0.0f);

    juce::Path lap;
    lap.preallocateSpace (3 * (lapSteps + 1));

    for (int i = 0; i <= lapSteps; ++i)
    {
        // Step i stands for i / 200 of the period: step 50 is a quarter lap, and step 200 the
        // whole period, which brings the line round to the end of the lap.
        const auto p = toArea (area, fieldPoint (base, shape, size, turn, i * period / lapSteps, period));

        if (i == 0)
            lap.startNewSubPath (p);
        else
            lap.lineTo (p);
    }

    juce::Path dashed;
    const float dashes[] { sizes.dash, sizes.dash };
    // The dash and the gap are equally long. The result is the outline of the dashes, which is why
    // it is filled and not stroked.
    juce::PathStrokeType (sizes.lapWidth, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createDashedStroke (dashed, lap, dashes, 2);
    g.setColour (theme::ink.withAlpha ((juce::uint8) 0x4c));
    g.fillPath (dashed);
}

void paintLensMarkers (juce::Graphics& g, juce::Rectangle<float> area, const std::vector<LitLens>& lenses,
                       const float* weights, const FieldSizes& sizes)
{
    // Lens i of n stands at the same place as its glow, and weights[i] belongs to it. Lenses and
    // weights must therefore come from the same list.
    const auto n = (int) lenses.size();
    const auto d = sizes.discRadius;

    for (int i = 0; i < n; ++i)
    {
        const auto& lens = lenses[(size_t) i];
        const auto centre = toArea (area, fieldLensPoint (i, n));

        juce::Path disc;
        disc.addEllipse (centre.x - d, centre.y - d, 2.0f * d, 2.0f * d);
        theme::drawShadow (g, disc, juce::Colour (0x40462882), 6, { 0, 2 });
        g.setColour (theme::white);
        g.fillPath (disc);

        // The 1.5 px ring is centred 0.75 px inside the disc, so its outer edge meets the disc's
        // edge: with a radius of 15 it is drawn at 14.25.
        const auto ring = d - 0.75f;
        g.setColour (lens.colour);
        g.drawEllipse (centre.x - ring, centre.y - ring, 2.0f * ring, 2.0f * ring, 1.5f);

        // Each colour channel is divided by 1.15, so 230 becomes 200; this sets the glyph off from
        // the ring. The opacity is kept.
        const auto darker = juce::Colour ((juce::uint8) (lens.colour.getRed() / 1.15f),
                                          (juce::uint8) (lens.colour.getGreen() / 1.15f),
                                          (juce::uint8) (lens.colour.getBlue() / 1.15f), lens.colour.getAlpha());
        g.setColour (darker);
        g.strokePath (lensGlyph (lens.glyphType, centre, sizes.glyphSize),
                      juce::PathStrokeType (sizes.glyphWidth, juce::PathStrokeType::curved,
                                            juce::PathStrokeType::rounded));

        if (! sizes.labels)
            continue;

        // Labels stand on the side towards the middle.
        const auto side = centre.y < area.getCentreY() ? 1.0f : -1.0f;
        g.setColour (theme::ink);
        g.setFont (theme::font (9.0f, theme::extraBold));
        // On the card, with a disc radius of 15, the name is centred 25 px from the marker's
        // centre and the percentage 36 px. For a marker at y = 100 in the upper half these are y =
        // 125 and 136; in the lower half both stand above the marker.
        theme::drawSpacedText (g, lens.name, { centre.x - 60.0f, centre.y + (d + 10.0f) * side - 6.0f, 120.0f, 12.0f },
                               juce::Justification::centred, 0.08f);

        g.setColour (theme::dim);
        g.setFont (theme::font (9.0f, theme::bold));
        g.drawText (juce::String (juce::roundToInt (finiteOr (weights[i], 0.0f) * 100.0f)) + "%",
                    juce::Rectangle<float> (centre.x - 30.0f, centre.y + (d + 21.0f) * side - 6.0f, 60.0f, 12.0f),
                    juce::Justification::centred, true);
    }
}

void paintSlicePoints (juce::Graphics& g, juce::Rectangle<float> area, const FieldView::Slices& slices,
                       bool byKey, const FieldSizes& sizes)
{
    const auto s = sizes.squareSide;
    // The panel numbers the squares of up to 9 slices; with 10 or more they stay blank there. The
    // card's limit is the largest int, so it numbers them all.
    const auto numbered = slices.count <= sizes.maxNumberedSlices;

    for (int i = 0; i < (int) slices.points.size(); ++i)
    {
        const auto point = slices.points[(size_t) i];

        // A negative x marks a slice that has no point of its own. Hit testing and the signature
        // skip it by the same test.
        if (point.x < 0.0f)
            continue;

        const auto square = juce::Rectangle<float> (s, s).withCentre (toArea (area, point));
        juce::Path path;
        path.addRoundedRectangle (square, 0.3f * s);

        theme::drawShadow (g, path, juce::Colour (0x40221e33), 4, { 0, 1 });
        // The colours repeat after twelve slices: slice index 12 looks like index 0.
        g.setColour (byKey ? theme::pitchClassColour (i % 12, 0.78f, 0.62f) : theme::accent);
        g.fillPath (path);
        g.setColour (theme::white);
        g.strokePath (path, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

        // playing is an index into the same list, so the ring goes round the square of the slice
        // being heard, provided that slice has a point.
        if (i == slices.playing)
        {
            g.setColour (theme::ink.withAlpha ((juce::uint8) 0xd9));
            g.drawRoundedRectangle (square.expanded (3.0f), 0.35f * s, 1.5f);
        }

        if (numbered)
        {
            g.setColour (theme::white);
            g.setFont (theme::font (sizes.numberFont, theme::extraBold));
            g.drawText (juce::String (i + 1), square, juce::Justification::centred, false);
        }
    }
}

void paintPoint (juce::Graphics& g, juce::Point<float> centre, float radius)
{
    juce::Path disc;
    // The white disc is 3 px wider than the wheel all round and forms its rim.
    disc.addEllipse (juce::Rectangle<float> (2.0f * radius + 6.0f, 2.0f * radius + 6.0f).withCentre (centre));
    theme::drawShadow (g, disc, juce::Colour (0x55503c8c), 8, { 0, 3 });
    g.setColour (theme::white);
    g.fillPath (disc);

    const auto wheel = juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (centre);
    constexpr auto wedge = juce::MathConstants<float>::pi / 6.0f;

    for (int j = 0; j < 12; ++j)
    {
        juce::Path slice;
        // Each wedge spans 30 degrees plus 0.02 radians, so it runs slightly under the next one
        // and no thin gap shows between them.
        slice.addPieSegment (wheel, (float) j * wedge, (float) j * wedge + wedge + 0.02f, 0.0f);
        g.setColour (theme::colourFromHsl ((float) j / 12.0f, 0.9f, 0.68f, 1.0f));
        g.fillPath (slice);
    }
}

void paintEmptyHint (juce::Graphics& g, juce::Rectangle<float> area, const FieldSizes& sizes)
{
    // The box keeps 8 px free at the bottom. In a 272 px high field the room is 256 and the box 34
    // px high, from 230 to 264. A very low field shrinks the box, down to nothing at 16 px.
    const auto room = juce::jmax (area.getHeight() - 16.0f, 0.0f);
    const auto h = juce::roundToInt (juce::jmin (room, sizes.hintMaxHeight));
    const juce::Rectangle<int> box (juce::roundToInt (area.getX() + 10.0f),
                                    juce::roundToInt (area.getY() + 8.0f + room - (float) h),
                                    juce::roundToInt (juce::jmax (area.getWidth() - 20.0f, 0.0f)), h);
    g.setColour (theme::inkMuted);
    g.setFont (theme::font (sizes.hintFont, theme::semiBold));
    g.drawFittedText ("Light a lens (or BLOOM) and it shows here.", box, juce::Justification::centredBottom, 2);
}
} // namespace

//==============================================================================
std::vector<LitLens> litLenses (const DravoProcessor& processor)
{
    std::array<int, maxFieldEntries> entries {};
    // Fills the first n entries. Their order decides each lens's place on the ring, its glow and
    // its weight.
    const auto n = fieldRingEntries (processor.getLiveParameters().value (ParamId::bloomAmt), processor.readLensSettings(), entries);

    std::vector<LitLens> lenses;
    lenses.reserve ((size_t) n);

    for (int i = 0; i < n; ++i)
    {
        const auto lens = entries[(size_t) i];

        // The bloom entry is not a lens number, so it must not reach the lens lookups in the other
        // branch.
        if (lens == fieldBloomEntry)
            lenses.push_back ({ "BLOOM", theme::accent, bloomGlyph });
        else
            lenses.push_back ({ lensName (lens).toUpperCase(), lensColour (lens), lensGlyphType (lens) });
    }

    return lenses;
}

void paintField (juce::Graphics& g, juce::Rectangle<float> area, const DravoProcessor& processor, bool big)
{
    const auto& sizes = sizesFor (big);
    theme::drawWell (g, area, fieldCorner);

    const auto lenses = litLenses (processor);
    const auto point = FieldView::currentPoint (processor);
    // Large enough for any list litLenses returns, since that comes from an array of the same
    // maximum size.
    float weights[maxFieldEntries] {};
    fieldLensWeights (point, (int) lenses.size(), processor.getLiveParameters().value (ParamId::fieldDepth), weights);

    {
        // The clip keeps grid, glows and markers within the rounded corners and ends with this
        // block.
        const juce::Graphics::ScopedSaveState saved (g);
        juce::Path clip;
        clip.addRoundedRectangle (area, fieldCorner);
        g.reduceClipRegion (clip);

        paintDotGrid (g, area, sizes.gridSpacing);
        paintGlows (g, area, lenses, weights, sizes.glowRadius);
        paintLap (g, area, processor, sizes);
        paintLensMarkers (g, area, lenses, weights, sizes);
        paintSlicePoints (g, area, FieldView::readSlices (processor),
                          processor.getLiveParameters().choice<MidiMode> (ParamId::midiMode) == MidiMode::slices, sizes);
    }

    // Painted after the clip has ended, so that the wheel and its shadow stay whole when the point
    // is close to the edge. This is why repaints of the field take in a margin round its area.
    paintPoint (g, toArea (area, point), sizes.pointRadius);

    if (lenses.empty())
        paintEmptyHint (g, area, sizes);
}

//==============================================================================
FieldView::FieldView (DravoProcessor& p)
    : processor (p), popover (p)
{
    getProperties().set (hintProperty, "field");
}

juce::Rectangle<float> FieldView::openButtonArea() const
{
    return { (float) getWidth() - 30.0f, 5.0f, 20.0f, 20.0f };
}

juce::Rectangle<float> FieldView::fieldArea() const
{
    // Below the 28 px header, with 10 px free at the other sides. A view smaller than its margins
    // gives an empty area, not a negative one.
    return { 10.0f, 28.0f, juce::jmax ((float) getWidth() - 20.0f, 0.0f), juce::jmax ((float) getHeight() - 38.0f, 0.0f) };
}

//==============================================================================
int FieldView::sliceCount (const DravoProcessor& processor)
{
    const auto arranged = processor.getArrangedLoop();

    if (arranged == nullptr || arranged->slices.starts.empty())
        return 0;

    // The starts are the cuts between slices, so there is one slice more: 7 starts make 8 slices.
    // A loop that has no arranged slices counts as 0 above.
    return (int) processor.getSliceStarts().size() + 1;
}

int FieldView::playingSlice (const DravoProcessor& processor)
{
    const auto arranged = processor.getArrangedLoop();
    return playingSlice (arranged.get(), processor.isSounding(), processor.getPlayPosition());
}

int FieldView::playingSlice (const Loop* arranged, bool sounding, double beatsIn)
{
    // -1 means that no slice is playing; no slice has that index, so no square gets the ring.
    if (arranged == nullptr || ! sounding || arranged->slices.starts.empty())
        return -1;

    // Before the first block of a start, or while only a key's tail sounds, no position is known.
    const auto sample = heardSampleAt ((double) arranged->getNumSamples(), arranged->analysis.beats, beatsIn);

    if (sample < 0.0)
        return -1;

    const auto j = (size_t) arrangedSliceAt (arranged->slices.starts, sample);
    // j is the place in the arrangement, while the result is the number of the source slice put
    // there: with sources 0, 2, 1 the second place gives 2. The bounds test covers a list of
    // sources shorter than that of starts.
    return j < arranged->slices.sources.size() ? (int) arranged->slices.sources[j] : -1;
}

FieldView::Slices FieldView::readSlices (const DravoProcessor& processor)
{
    Slices slices;
    const auto arranged = processor.getArrangedLoop();

    // Without an arrangement the result has no points, so nothing is drawn and nothing can be
    // grabbed.
    if (arranged == nullptr || arranged->slices.starts.empty())
        return slices;

    slices.count = (int) processor.getSliceStarts().size() + 1;
    // Uses the loop fetched above, so that the emptiness test and the playing slice are about the
    // same arrangement.
    slices.playing = playingSlice (arranged.get(), processor.isSounding(), processor.getPlayPosition());
    slices.points = processor.getSliceFieldPoints (slices.count);
    return slices;
}

juce::Point<float> FieldView::currentPoint (const DravoProcessor& processor)
{
    // While nothing sounds the point rests where the parameters put it; while something sounds it
    // is the processor's moving point, made finite and clamped in the same way.
    if (! processor.isSounding())
        return basePoint (processor);

    const auto live = processor.getLiveFieldPoint();
    return { juce::jlimit (0.0f, 1.0f, finiteOr (live.x, 0.5f)), juce::jlimit (0.0f, 1.0f, finiteOr (live.y, 0.5f)) };
}

int FieldView::slicePointAt (const DravoProcessor& processor, juce::Rectangle<float> area, juce::Point<float> position,
                             bool big)
{
    return slicePointAt (readSlices (processor), area, position, big);
}

int FieldView::slicePointAt (const Slices& slices, juce::Rectangle<float> area, juce::Point<float> position, bool big)
{
    auto best = -1;
    // The limit starts at the grab radius and shrinks with each hit, so the nearest point wins. On
    // the card, with distances of 12 and 5 px, the second is taken. A point exactly 13 px away is
    // not grabbed, and of two equally near ones the earlier stays.
    auto nearest = sizesFor (big).hitRadius;

    for (int i = 0; i < (int) slices.points.size(); ++i)
    {
        const auto point = slices.points[(size_t) i];

        if (point.x < 0.0f)
            continue;

        if (const auto d = position.getDistanceFrom (toArea (area, point)); d < nearest)
        {
            best = i;
            nearest = d;
        }
    }

    // Still -1 when nothing was near enough, which the callers compare with fieldPointTarget.
    return best;
}

void FieldView::dragSlicePoint (DravoProcessor& processor, juce::Rectangle<float> area, juce::Point<float> position,
                                int target)
{
    const auto p = fromArea (area, position);

    // Any negative target moves the field point, noTarget included, so callers have to stop before
    // this when nothing was grabbed.
    if (target < 0)
    {
        processor.setParameterById (ParamId::fieldX, p.x);
        processor.setParameterById (ParamId::fieldY, p.y);
    }
    else
    {
        // The clamping in fromArea keeps x at 0.03 or more, so a dragged slice point can't turn
        // into the negative x that means no point.
        processor.setSliceFieldPoint (target, p.x, p.y);
    }
}

void FieldView::centrePoint (DravoProcessor& processor)
{
    processor.setParameterById (ParamId::fieldX, 0.5f);
    processor.setParameterById (ParamId::fieldY, 0.5f);
}

//==============================================================================
FieldView::Signature FieldView::makeSignature() const
{
    Signature now;
    // Split in two: settled holds what changes through edits, moving what playback changes by
    // itself. syncFromProcessor uses the split to decide how much of the card to repaint.
    auto& s = now.settled;
    s.preallocateBytes (256);

    for (auto id : shownParameters)
        s << juce::String (processor.getLiveParameters().value (id)) << " ";

    const auto slices = readSlices (processor);

    for (int i = 0; i < (int) slices.points.size(); ++i)
        if (const auto p = slices.points[(size_t) i]; p.x >= 0.0f)
            s << " " << i << ":" << juce::String (p.x) << "," << juce::String (p.y);

    // Lenses can change places without any parameter changing, so their order has to be part of
    // the text.
    s << " " << lensOrderToText (processor.getLensOrder());

    // The live point counts just while something sounds. When playback stops this part disappears,
    // and that difference brings the repaint that puts the point back to rest.
    if (processor.isSounding())
    {
        const auto live = processor.getLiveFieldPoint();
        now.moving << "~" << juce::String (live.x) << " " << juce::String (live.y);
    }

    now.moving << " " << slices.playing;
    return now;
}

bool FieldView::syncFromProcessor()
{
    auto now = makeSignature();

    if (now.settled == signature.settled && now.moving == signature.moving)
        return false;

    // While only the point and the playing slice move, the card's controls stay as they are.
    const auto onlyMoving = now.settled == signature.settled;
    // The old signature is overwritten here, so the comparison that fills onlyMoving has to come
    // first.
    signature = std::move (now);
    repaint();

    if (popover.isVisible())
    {
        // The field's area plus the margin for what is drawn past its edge. Buttons and tiles
        // outside the repainted part then skip their drawing.
        if (onlyMoving)
            popover.repaint (popover.fieldArea().expanded (fieldPaintReach).getSmallestIntegerContainer());
        else
            popover.repaintCard();
    }

    return true;
}

//==============================================================================
juce::String FieldView::getTooltip()
{
    // Asks for the pointer's place directly, because the only hover state kept is the one for the
    // open button.
    const auto position = getMouseXYRelative().toFloat();

    if (openButtonArea().contains (position))
        return "Open FX FIELD: the big field, its lap and shape, and more.";

    if (fieldArea().contains (position))
        return "FX FIELD: one point blends the lenses that are on. Drag it.";

    return {};
}

void FieldView::mouseMove (const juce::MouseEvent& e)
{
    const auto over = openButtonArea().contains (e.position);

    // Repaints when the pointer enters or leaves the button, not on every move.
    if (over != openHovered)
    {
        openHovered = over;
        repaint();
    }

    if (over)
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
    else if (fieldArea().contains (e.position))
        setMouseCursor (juce::MouseCursor::CrosshairCursor);
    else
        setMouseCursor (juce::MouseCursor::NormalCursor);
}

void FieldView::mouseExit (const juce::MouseEvent&)
{
    openHovered = false;
    repaint();
}

void FieldView::mouseDown (const juce::MouseEvent& e)
{
    const auto area = fieldArea();
    // Cleared first: a press outside the field must leave nothing for mouseDrag to move, and lets
    // mouseUp treat it as a click.
    dragTarget = noTarget;

    if (area.contains (e.position))
    {
        dragTarget = slicePointAt (processor, area, e.position, false);

        // Nothing of a slice's under the press: the field point jumps to it.
        if (dragTarget == fieldPointTarget)
            dragSlicePoint (processor, area, e.position, fieldPointTarget);
    }

    syncFromProcessor();
}

void FieldView::mouseDrag (const juce::MouseEvent& e)
{
    if (dragTarget < fieldPointTarget)
        return;

    dragSlicePoint (processor, fieldArea(), e.position, dragTarget);
    syncFromProcessor();
}

void FieldView::mouseUp (const juce::MouseEvent& e)
{
    // The target is kept for the test below and released at once, so every way out of this method
    // leaves no drag behind.
    const auto grabbed = dragTarget;
    dragTarget = noTarget;

    // The card opens for a click that ends on the button. A press that began in the field does not
    // open it, wherever it is released.
    if (grabbed >= fieldPointTarget || ! isClick (e) || ! openButtonArea().contains (e.position))
        return;

    if (auto* parent = getParentComponent())
        popover.open (*parent, getBounds().toFloat());
}

void FieldView::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! fieldArea().contains (e.position))
        return;

    // Follows the second press and release, so it undoes the jump those presses caused. If they
    // were on a slice point, that point keeps its place and the field point still goes to the
    // middle.
    centrePoint (processor);
    syncFromProcessor();
}

void FieldView::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    juce::Path glyph;
    // An arrow to the upper right: two sides of a corner meeting at (w - 15, 10), and a diagonal
    // ending there. It sits about the middle of openButtonArea, so moving the button means moving
    // these points too.
    glyph.startNewSubPath (w - 21.0f, 10.0f);
    glyph.lineTo (w - 15.0f, 10.0f);
    glyph.lineTo (w - 15.0f, 16.0f);
    glyph.startNewSubPath (w - 15.0f, 10.0f);
    glyph.lineTo (w - 24.0f, 19.0f);

    g.setColour (openHovered ? theme::ink : theme::dim);
    g.strokePath (glyph, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    paintField (g, fieldArea(), processor, false);
}
} // namespace dravo
