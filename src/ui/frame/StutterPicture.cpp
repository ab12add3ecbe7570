/*
 * Draws a planned slice as a row of blocks, or a caption when the knobs leave the slice alone.
 * refresh compares the knobs with the values last shown and, on a change, works out the plan and
 * its offset together. The geometry, the colours and paint read that stored state, so they show a
 * knob's move only after refresh has run.
 */
#include "ui/frame/StutterPicture.h"

#include "ui/frame/ThemeDrawing.h"

namespace dravo
{
namespace
{
const juce::Colour pictureBackground { 0xfff7f4fc };
const juce::Colour untouched { 0xffffe3c8 };   // the slice as it is, or a piece in its own place
constexpr float inset = 3.0f;
constexpr float rollHue = 0.07777778f, rollSaturation = 0.95f;

bool differs (float shownValue, float value) noexcept
{
    return ! (shownValue == value);   // a NaN never equals: always a change
}
} // namespace

StutterPicture::StutterPicture (DravoProcessor& p) : processor (p)
{
    // The shown values start at -1, so knobs standing at 0 still count as a change and the first
    // plan gets made.
    refresh();
}

bool StutterPicture::refresh()
{
    const auto knobs = processor.getStutterKnobs();

    if (! (differs (shown.loop, knobs.loop) || differs (shown.pos, knobs.pos) || differs (shown.ramp, knobs.ramp)))
        return false;

    // Stored first, because the plan and the offset below are both worked out from it.
    shown = knobs;
    plan = stutterSegments (sliceLength, shown, sliceRate);
    offset = stutterPosOffset (sliceLength, shown, sliceRate);
    repaint();
    return true;
}

bool StutterPicture::showsCaption() const noexcept
{
    return shown.loop == 0.0f && shown.pos == 0.0f && shown.ramp == 0.0f;
}

juce::Rectangle<float> StutterPicture::innerArea() const noexcept
{
    return { inset, inset, juce::jmax ((float) getWidth() - 2.0f * inset, 0.0f),
             juce::jmax ((float) getHeight() - 2.0f * inset, 0.0f) };
}

juce::Rectangle<float> StutterPicture::segmentArea (const StutterSegment& segment) const noexcept
{
    const auto inner = innerArea();
    const auto scale = inner.getWidth() / (float) sliceLength;
    // Each block starts half a pixel late and is one pixel short, which leaves a gap between
    // neighbours. With an inner width of 240 a sample is 0.01 px: a piece of 6000 samples at
    // 12000, offset 0, starts at 123.5 and is 59 wide. Very short pieces keep a width of 1.
    return { 3.5f + (float) (segment.start + offset) * scale, inset,
             juce::jmax ((float) segment.length * scale - 1.0f, 1.0f), inner.getHeight() };
}

juce::Colour StutterPicture::segmentColour (int k) const noexcept
{
    const auto& segment = plan[(size_t) k];

    // A piece counts as in its own place when it plays where it was taken from, offset included. A
    // plan of a single piece is coloured as changed all the same.
    if (segment.start + offset == segment.sourceStart && plan.size() >= 2)
        return untouched;

    // Two lightnesses take turns, so neighbouring pieces stay distinguishable.
    return theme::colourFromHsl (rollHue, rollSaturation, k % 2 == 1 ? 0.62f : 0.70f, 1.0f);
}

void StutterPicture::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (pictureBackground);
    g.fillRoundedRectangle (bounds, juce::jmin (bounds.getWidth(), bounds.getHeight()) * 0.5f);

    const auto inner = innerArea();
    const auto innerCorner = juce::jmin (inner.getWidth(), inner.getHeight()) * 0.5f;

    if (showsCaption())
    {
        g.setColour (untouched);
        g.fillRoundedRectangle (inner, innerCorner);
        g.setColour (theme::dim);
        g.setFont (theme::font (8.0f, theme::extraBold));
        theme::drawSpacedText (g, "EACH SLICE AS IT IS", inner, juce::Justification::centred, 0.1f);
        return;
    }

    juce::Path clip;
    clip.addRoundedRectangle (inner, innerCorner);
    const juce::Graphics::ScopedSaveState save (g);
    // Cuts the blocks to the rounded inner area, as square ends would stick out of it.
    g.reduceClipRegion (clip);

    const auto scale = inner.getWidth() / (float) sliceLength;

    for (int k = 0; k < (int) plan.size(); ++k)
    {
        g.setColour (segmentColour (k));
        // The corner is 0.3 of the piece's width up to 2 px: 3 px wide gives 0.9, 60 px gives 2.
        g.fillRoundedRectangle (segmentArea (plan[(size_t) k]),
                                juce::jmin (0.3f * (float) plan[(size_t) k].length * scale, 2.0f));
    }
}
} // namespace dravo
