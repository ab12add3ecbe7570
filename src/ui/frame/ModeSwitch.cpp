/*
 * Draws a three-segment switch for the tuning mode and turns mouse releases into mode changes. The
 * geometry comes from pillArea, which cellArea builds on, and modeAt tests points against the
 * grown cells. mouseUp passes a hit to the base's choose and then calls refresh; shownChanged puts
 * the tooltip in step with the base's shown value.
 */
#include "ui/frame/ModeSwitch.h"

#include "ui/frame/ThemeDrawing.h"

#include <array>

namespace dravo
{
namespace
{
constexpr float pillWidth = 134.0f, pillHeight = 26.0f, segmentInset = 3.0f, segmentHeight = 20.0f;
// With the 3 px inset at both ends these fill the pill: 3 + 38 + 40 + 50 + 3 = 134.
constexpr std::array<float, ModeSwitch::numModes> segmentWidths { 38.0f, 40.0f, 50.0f };
const std::array<const char*, ModeSwitch::numModes> labels { "PULL", "SNAP", "FILTER" };
const std::array<const char*, ModeSwitch::numModes> tooltips {
    "PULL: off-key notes slide to the nearest key note.",
    "SNAP: every note lands exactly on your key.",
    "FILTER: in-key notes stay, off-key notes fade.",
};
// Stops the build when the mode texts and the segment tables here no longer match in number.
static_assert (ModeSwitch::numModes == (int) tuneModeTexts.size());
} // namespace

ModeSwitch::ModeSwitch (DravoProcessor& p) : ChoiceSwitch (p, ParamId::tuneMode)
{
    refresh();
}

void ModeSwitch::shownChanged()
{
    setTooltip (tooltipFor (getShown()));
}

juce::String ModeSwitch::tooltipFor (int mode)
{
    return tooltips[(size_t) juce::jlimit (0, numModes - 1, mode)];
}

juce::Rectangle<float> ModeSwitch::pillArea() const noexcept
{
    // Centred across; a component lower than 26 px lets the pill overhang equally, so a height of
    // 20 gives y = -3.
    return { ((float) getWidth() - pillWidth) * 0.5f, (juce::jmin ((float) getHeight(), pillHeight) - pillHeight) * 0.5f,
             pillWidth, pillHeight };
}

juce::Rectangle<float> ModeSwitch::cellArea (int mode) const noexcept
{
    // The mode must be 0 to 2, as it indexes the widths unchecked.
    const auto pill = pillArea();
    auto x = pill.getX() + segmentInset;

    for (int i = 0; i < mode; ++i)
        x += segmentWidths[(size_t) i];

    return { x, pill.getY() + segmentInset, segmentWidths[(size_t) mode], segmentHeight };
}

int ModeSwitch::modeAt (juce::Point<float> position) const noexcept
{
    // Neighbours overlap: the last segment hit wins, and is the only one set.
    for (int mode = numModes - 1; mode >= 0; --mode)
        if (cellArea (mode).expanded (2.0f, 4.0f).contains (position))
            return mode;

    return -1;
}

void ModeSwitch::mouseUp (const juce::MouseEvent& e)
{
    if (const auto mode = modeAt (e.position); mode >= 0)
        choose (mode);

    refresh();
}

void ModeSwitch::paint (juce::Graphics& g)
{
    theme::drawChip (g, pillArea(), theme::chipPlain);
    g.setFont (theme::font (8.5f, theme::extraBold));
    paintCells (g, labels.data(), 0.06f);
}
} // namespace dravo
