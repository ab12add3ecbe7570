/*
 * Gives the band layers one set of rules for colour, count, level and shift, so that views showing
 * them agree. Parameters are read on every call and nothing is cached here. Layer numbers are
 * clamped before they reach the colour table or the conversion to bands, which count from 1.
 * Values are made finite first and then limited to their range, and the bar drawing guards its own
 * level in the same spirit.
 */
#include "ui/panels/BandLayers.h"

#include "base/FiniteValues.h"
#include "base/ParameterChoices.h"
#include "ui/frame/Theme.h"

#include <array>

namespace dravo
{
namespace
{
constexpr std::array<juce::uint32, maxLayers> layerColours { 0xffff7aa8, 0xffffb36b, 0xfff2c94c, 0xff5fd3b0,
                                                             0xff7fb8ff, 0xffb79cff, 0xfff2a9c6, 0xff6fd3d3 };

const juce::Colour cardTrack (0x12221e33);   // the ink at alpha 18

// Keeps a wrong index inside the table: -1 becomes 0 and 8 becomes 7.
int clampedLayer (int layer) noexcept
{
    return juce::jlimit (0, maxLayers - 1, layer);
}

float barAlpha (bool hot, bool on) noexcept
{
    if (! on)
        return 0.4f;

    return hot ? 1.0f : 0.85f;
}
} // namespace

juce::Colour layerColour (int layer) noexcept
{
    return juce::Colour (layerColours[(size_t) clampedLayer (layer)]);
}

int layerCount (const DravoProcessor& processor) noexcept
{
    return bandCountFor (processor.getLiveParameters().choice<BandsCount> (ParamId::bandsCount));
}

ParamId layerLevelParam (int layer) noexcept
{
    return bandLevelParam (clampedLayer (layer) + 1);
}

ParamId layerShiftParam (int layer) noexcept
{
    return bandShiftParam (clampedLayer (layer) + 1);
}

float layerLevel (const DravoProcessor& processor, int layer) noexcept
{
    return juce::jlimit (0.0f, 1.0f, finiteOrZero (processor.getLiveParameters().value (bandLevelParam (clampedLayer (layer) + 1))));
}

int layerShift (const DravoProcessor& processor, int layer) noexcept
{
    const auto shift = finiteOrZero (processor.getLiveParameters().value (bandShiftParam (clampedLayer (layer) + 1)));
    // Limiting before rounding keeps the number well within int: 2.6 gives 3, and 100 gives 8.
    return juce::roundToInt (juce::jlimit (-8.0f, 8.0f, shift));
}

float levelAtPointer (juce::Rectangle<float> bar, float x) noexcept
{
    // The width counts as at least 1, so an empty bar does not divide by zero.
    return juce::jlimit (0.0f, 1.0f, (x - bar.getX()) / juce::jmax (bar.getWidth(), 1.0f));
}

void resetLayer (DravoProcessor& processor, int layer)
{
    processor.setParameterById (layerLevelParam (layer), 1.0f);
    processor.setParameterById (layerShiftParam (layer), 0.0f);
}

void drawLayerBar (juce::Graphics& g, juce::Rectangle<float> area, int layer, float level, bool hot, bool on,
                   bool inView)
{
    const auto corner = area.getHeight() / 2.0f;
    g.setColour (inView ? theme::inkWash : cardTrack);
    g.fillRoundedRectangle (area, corner);

    level = juce::jmin (finiteOrZero (level), 1.0f);

    if (! (level > 0.0f))
        return;

    // On a bar 200 wide and 10 high, a level of 0.01 would be 2 px, so the height of 10 is used;
    // 0.5 gives 100.
    const auto width = juce::jmax (0.0f, juce::jmax (level * area.getWidth(), area.getHeight()));
    g.setColour (layerColour (layer).withAlpha ((juce::uint8) juce::roundToInt (barAlpha (hot, on) * 255.0f)));
    g.fillRoundedRectangle (area.withWidth (width), corner);
}
} // namespace dravo
