// The loop view around its wave: the play order and SCRAMBLE below it, the empty state, the
// header chips and the right-hand chips, and the outline shown while a file is dragged over.
#include "ui/loopview/LoopView.h"

#include "ui/frame/ThemeDrawing.h"

#include <tuple>

namespace dravo
{
namespace
{
const juce::Colour playingDot { 0xff7bffb0 };
const juce::Colour scrambleTrackColour { 0xffdad5e4 };
// The alpha byte comes first in these values: 0x4d is 77 of 255, so the knob's shadow is about 30
// percent opaque.
const juce::Colour knobShadow { 0x4d281e50 };
// One spacing for the chip labels and the crop chip's text. JUCE takes it as a kerning factor, a
// share of the font's height, so it scales with the font.
constexpr float chipSpacing = 0.08f;
} // namespace

// Paints from back to front: the strips or the empty state, then the chips, then the drag outline,
// which has to come last to lie on top of the rest.
void LoopView::drawStripsAndChips (juce::Graphics& g)
{
    // A loop whose peaks are still empty gets the empty state here, while the chips further down
    // ask hasLoop() alone. The loop's chips can therefore show together with the empty state.
    if (hasLoop() && ! wavePeaks.empty())
    {
        drawOrderStrip (g);
        drawScramble (g);
    }
    else
    {
        drawEmptyState (g);
    }

    // A playing tick repaints below the chips only.
    if (g.clipRegionIntersects (chipRowArea()))
    {
        drawHeaderChips (g);

        if (hasLoop())
            drawRightChips (g);
    }

    if (dragOver)
    {
        const auto area = waveArea();
        g.setColour (theme::accent);
        // The rectangle lies 2 px outside the wave on each side, hence 4 px more in width and
        // height. The 3 px stroke is centred on that edge, so it covers from 0.5 to 3.5 px outside
        // the wave. The jmax calls keep the size from going negative in a tiny view.
        g.drawRoundedRectangle (area.getX() - 2.0f, area.getY() - 2.0f, juce::jmax (0.0f, area.getWidth() + 4.0f),
                                juce::jmax (0.0f, area.getHeight() + 4.0f), 14.0f, 3.0f);
    }
}

// Draws one cell for each entry of the play order. The place k sets where a cell goes, while the
// slice number stored there sets its colour, its label and its state, so a moved slice takes its
// look along.
void LoopView::drawOrderStrip (juce::Graphics& g)
{
    const auto order = playOrder();
    const auto n = (int) order.size();

    if (n == 0)
    {
        const auto strip = orderStripArea();
        g.setColour (theme::ink.withAlpha (0.05f));
        g.fillRoundedRectangle (strip, 6.0f);
        g.setColour (theme::faint);
        g.setFont (theme::font (9.0f, theme::bold));
        g.drawText ("the play order shows here once the loop is sliced", strip, juce::Justification::centred, true);
        return;
    }

    // This is compared with the slice number, not with the place k, so if the order held a slice
    // twice, both of its cells would be outlined while it plays.
    const auto playing = playPosition().slice;
    const auto marks = sliceMarks();
    const auto markText = processor.getSliceMarksText();
    const auto [flagStart, flagEnd] = processor.getFlags();
    g.setFont (theme::font (9.0f, theme::extraBold));

    for (int k = 0; k < n; ++k)
    {
        const auto item = order[(size_t) k];
        auto cell = orderCellArea (k, n);

        // Only the cell being pressed follows the pointer, and only sideways. Cells are painted in
        // order, so the dragged one passes over those to its left and under those to its right.
        if (press.zone == zoneOrderCell && press.index == k)
            cell.translate (dragX, 0.0f);

        const auto span = sliceSpan (marks, item);
        // A slice is dimmed when it is muted or has no part between the flags. With flags at 0.25
        // and 0.75, a slice from 0 to 0.25 is outside, and one from 0.2 to 0.3 is not. The 1.0e-9
        // keeps a slice that only touches a flag outside despite rounding.
        const auto outside = isMutedMark (markAt (markText, item)) || span.end <= flagStart + 1.0e-9
                          || span.start >= flagEnd - 1.0e-9;

        g.setColour (sliceColour (item).withAlpha (outside ? 0.3f : 0.85f));
        g.fillRoundedRectangle (cell, 6.0f);

        if (item == playing || selection.count (item) > 0)
        {
            // Playing wins over selected: a slice that is both gets the stronger outline.
            g.setColour (theme::ink.withAlpha (item == playing ? 0.75f : 0.35f));
            // The inset of 0.75 is half the stroke, which keeps the outline within the cell's
            // left, right and top edges. The height is a fixed 16.5, not taken from the cell, so
            // it suits a cell 18 px high.
            g.drawRoundedRectangle (cell.getX() + 0.75f, cell.getY() + 0.75f, juce::jmax (0.0f, cell.getWidth() - 1.5f),
                                    16.5f, 6.0f, 1.5f);
        }

        // Cells of 12 px or less stay without a number. Slices count from 0 in the code and from 1
        // on screen.
        if (cell.getWidth() > 12.0f)
        {
            g.setColour (theme::white.withAlpha (outside ? 0.7f : 1.0f));
            g.drawText (juce::String (item + 1), cell, juce::Justification::centred, true);
        }
    }
}

void LoopView::drawScramble (juce::Graphics& g)
{
    const auto area = scrambleArea();
    // With fewer than two entries there is nothing to reorder, so the label goes faint; the track
    // and knob are drawn as usual.
    g.setColour (playOrder().size() < 2 ? theme::faint : theme::dim);
    g.setFont (theme::font (8.5f, theme::extraBold));
    theme::drawSpacedText (g, "SCRAMBLE", area.withWidth (66.0f), juce::Justification::centredLeft, 0.14f);

    const auto track = scrambleTrack();
    g.setColour (scrambleTrackColour);
    g.fillRoundedRectangle (track, 2.0f);

    const auto amount = processor.getScramble();
    // The finite test has to come first, because a NaN fails both comparisons in jlimit and would
    // pass through into the geometry. With a track at x 80, 100 wide, an amount of 0.25 puts kx at
    // 105.
    const auto kx = track.getX() + track.getWidth() * juce::jlimit (0.0f, 1.0f, std::isfinite (amount) ? amount : 0.0f);
    g.setColour (theme::accent);
    g.fillRoundedRectangle (track.withWidth (juce::jmax (0.0f, kx - track.getX())), 2.0f);

    juce::Path knob;
    // The knob is centred on kx, so at 0 and 1 half of it reaches past the track's end. Its height
    // is counted from the bottom of the view, not from the track, so moving the track means
    // changing this too.
    knob.addEllipse (kx - 7.0f, (float) getHeight() - 16.0f, 14.0f, 14.0f);
    theme::drawShadow (g, knob, knobShadow, 4, { 0, 2 });
    g.setColour (theme::white);
    g.fillPath (knob);
    g.setColour (theme::outline);
    g.strokePath (knob, juce::PathStrokeType (1.0f));
}

void LoopView::drawEmptyState (juce::Graphics& g)
{
    const auto area = waveArea();
    const auto w = (float) getWidth();

    g.setColour (theme::ink);
    g.setFont (theme::displayFont (16.0f));
    // This box ends at 42 plus half the wave's height, and the line below starts at 36 + 6 plus
    // the same half. For a wave 100 high both meet at y 92, so the two offsets must change
    // together.
    g.drawText (processor.getPendingLoads() > 0 ? "Listening..." : "Drop a loop here",
                juce::Rectangle<float> (0.0f, 42.0f, w, area.getHeight() / 2.0f), juce::Justification::centredBottom,
                true);

    const auto status = getStatusText();
    g.setColour (theme::inkMuted);
    g.setFont (theme::font (12.0f, theme::semiBold));
    g.drawText (status.isNotEmpty() ? status
                                    : "or click to browse.  WAV, AIFF, FLAC, MP3 or Ogg, up to 60 seconds",
                juce::Rectangle<float> (0.0f, 36.0f + area.getHeight() / 2.0f + 6.0f, w, 20.0f),
                juce::Justification::centred, true);
}

// Leaves its colour and font set in the graphics context, so code that draws after it has to set
// its own.
void LoopView::drawChipLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                              juce::Colour colour, juce::Justification justification) const
{
    g.setColour (colour);
    g.setFont (chipFont());
    theme::drawSpacedText (g, text, area, justification, chipSpacing);
}

// Chips 0 and 3 are drawn with or without a loop; chips 1 and 2 need one, which is why they come
// after the early return.
void LoopView::drawHeaderChips (juce::Graphics& g)
{
    const auto labelArea = [] (juce::Rectangle<float> chip, float inset)
    {
        // The inset is held to the chip's width, so a very narrow chip gives an empty label area.
        // PLAY's 29 px clear the dot, which ends 21 px in, and leave a gap of 8.
        return chip.withTrimmedLeft (juce::jmin (inset, chip.getWidth()));
    };

    // PLAY, with its light.
    const auto play = headerChipArea (0);
    const auto on = processor.isPreviewPlaying();
    theme::drawChip (g, play, on ? theme::chipSelected : theme::chipPlain);
    juce::Path dot;
    dot.addEllipse (play.getX() + 13.0f, play.getCentreY() - 4.0f, 8.0f, 8.0f);

    if (on)
        theme::drawShadow (g, dot, playingDot, 6, {});

    g.setColour (on ? playingDot : theme::faint);
    g.fillPath (dot);
    drawChipLabel (g, on ? "PLAYING" : "PLAY", labelArea (play, 29.0f),
                   on ? theme::white : theme::ink.withAlpha (hover.zone == zonePlay ? 1.0f : 0.85f),
                   juce::Justification::centredLeft);

    // KEY, always outlined, with the MIDI sub-chip at its right end.
    const auto key = headerChipArea (3);
    theme::drawChip (g, key, theme::chipActive);
    drawChipLabel (g, keyChipText(), labelArea (key, 12.0f), theme::ink, juce::Justification::centredLeft);

    if (const auto midi = midiChipText(); midi.isNotEmpty())
    {
        const auto font = theme::font (8.5f, theme::extraBold);
        // The box is the text plus 12 px and ends 6 px inside the key chip. For text 30 px wide
        // and a chip ending at 300, it runs from 252 to 294.
        const auto sw = theme::spacedTextWidth (font, midi, 0.04f) + 12.0f;
        const juce::Rectangle<float> box (key.getRight() - 6.0f - sw, key.getCentreY() - 8.0f, sw, 16.0f);
        // Every mode other than chord is treated as a slices mode. There the colour tells whether
        // autoShift is on; in chord mode it is rose whatever autoShift says.
        const auto slicesMode = processor.getLiveParameters().choice<MidiMode> (ParamId::midiMode) != MidiMode::chord;
        g.setColour (slicesMode ? (processor.getLiveParameters().isOn (ParamId::autoShift) ? theme::accent : theme::faint)
                                : theme::rose);
        g.fillRoundedRectangle (box, juce::jmin (16.0f, sw) / 2.0f);
        g.setColour (theme::white);
        g.setFont (font);
        theme::drawSpacedText (g, midi, box, juce::Justification::centred, 0.04f);
    }

    if (! hasLoop())
        return;

    // The loop, with its diamond.
    const auto loop = headerChipArea (1);
    theme::drawChip (g, loop, theme::chipPlain);
    juce::Path diamond;
    diamond.addRectangle (-3.5f, -3.5f, 7.0f, 7.0f);
    // The square is built around the origin so that it turns about its own centre; only then is it
    // moved into place. Moving it first would swing it around the view's corner.
    diamond.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::pi / 4.0f)
                                .translated (loop.getX() + 15.0f, loop.getCentreY()));
    g.setColour (theme::accent);
    g.fillPath (diamond);
    drawChipLabel (g, loopChipText(), labelArea (loop, 27.0f), hover.zone == zoneLoop ? theme::ink : theme::dim,
                   juce::Justification::centredLeft);

    const auto fitArea = headerChipArea (2);
    const auto fit = processor.getLiveParameters().isOn (ParamId::fit);
    theme::drawChip (g, fitArea, fit ? theme::chipActive : theme::chipPlain);
    drawChipLabel (g, fitChipText(), labelArea (fitArea, 12.0f), fit || hover.zone == zoneFit ? theme::ink : theme::dim,
                   juce::Justification::centredLeft);
}

void LoopView::drawRightChips (juce::Graphics& g)
{
    const auto direction = rightChipArea (0), slices = rightChipArea (1);
    // The two halves share one background, drawn from their union, so they look like a single chip
    // with a divider on the direction half's left edge.
    theme::drawChip (g, direction.getUnion (slices), theme::chipPlain);
    g.setColour (theme::outline);
    g.fillRect (juce::Rectangle<float> (direction.getX(), direction.getY() + 7.0f, 1.0f, direction.getHeight() - 14.0f));

    const std::tuple<juce::Rectangle<float>, juce::String, Zone> halves[] {
        { direction, directionChipText(), zoneDirection },
        { slices, slicesChipText(), zoneSlices },
    };

    for (const auto& [area, text, zone] : halves)
    {
        const auto colour = hover.zone == zone ? theme::ink : theme::dim;
        drawChipLabel (g, text, area.withTrimmedLeft (12.0f), colour, juce::Justification::centredLeft);
        const auto rx = area.getRight() - 14.0f, cy = area.getCentreY() - 1.0f;
        juce::Path chevron;
        chevron.addTriangle (rx - 3.5f, cy - 1.5f, rx + 3.5f, cy - 1.5f, rx, cy + 2.5f);
        g.setColour (colour);
        g.fillPath (chevron);
    }

    const auto locked = processor.isLocked (ParamId::direction);
    // The layer fades the padlock as one picture, so its overlapping shapes do not show through
    // each other. Each begin needs its matching end, or later drawing would land in the layer too.
    g.beginTransparencyLayer (locked || hover.zone == zonePadlock ? 1.0f : 0.45f);
    theme::drawPadlock (g, padlockArea(), locked);
    g.endTransparencyLayer();

    const auto crop = rightChipArea (2);

    // An area without size means there is no crop chip to draw.
    if (crop.getWidth() > 0.0f && crop.getHeight() > 0.0f)
    {
        const auto flagsIn = processor.areFlagsActive();
        g.setColour (flagsIn ? theme::accent : theme::ink);
        g.fillRoundedRectangle (crop, crop.getHeight() / 2.0f);
        g.setColour (theme::white);
        g.setFont (chipFont().withExtraKerningFactor (chipSpacing));
        g.drawText (cropChipText(), crop, juce::Justification::centred, false);
    }
}
} // namespace dravo
