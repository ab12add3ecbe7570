/*
 * Lays out, hit-tests and paints a caption followed by a row of equal cells. The cell width
 * follows from the component's width and the number of cells, and both cellArea and cellAt build
 * on it, so a change of layout has to reach both. A click goes through cellAt to the inherited
 * choose, and refresh then follows.
 */
#include "ui/frame/ResyncSwitch.h"

#include "ui/frame/Click.h"
#include "ui/frame/ThemeDrawing.h"

#include <iterator>

namespace dravo
{
namespace
{
constexpr float captionWidth = 44.0f;
// firstCell is captionWidth plus cellInset (44 + 3) and has to change with them.
constexpr float firstCell = 47.0f, cellInset = 3.0f;

const char* const labels[] { "LOOP", "\xc2\xbd", "1", "2", "4", "FREE" };
static_assert (std::size (labels) == resyncTexts.size());
} // namespace

ResyncSwitch::ResyncSwitch (DravoProcessor& p) : ChoiceSwitch (p, ParamId::resync)
{
    refresh();
}

float ResyncSwitch::cellWidth() const noexcept
{
    const auto track = juce::jmax ((float) getWidth() - captionWidth, 0.0f);
    // With six cells, a width of 230 leaves a track of 186, and (186 - 6) / 6 makes each cell 30
    // wide.
    return juce::jmax (track - 2.0f * cellInset, 0.0f) / (float) getNumCells();
}

juce::Rectangle<float> ResyncSwitch::cellArea (int cell) const noexcept
{
    const auto c = cellWidth();
    return { firstCell + (float) cell * c, cellInset, c, juce::jmax ((float) getHeight() - 2.0f * cellInset, 0.0f) };
}

int ResyncSwitch::cellAt (juce::Point<float> position) const noexcept
{
    const auto c = cellWidth();
    // The hit band reaches 1 unit past the top and bottom: a height of 26 gives 20 + 7 = 27.
    const auto bottom = juce::jmax ((float) getHeight() - 2.0f * cellInset, 0.0f) + 7.0f;

    if (position.y < -1.0f || position.y >= bottom)
        return -1;

    // Half-open ranges give a shared edge to the right-hand cell; at a cell width of 0 nothing
    // matches.
    for (int i = 0; i < getNumCells(); ++i)
        if (position.x >= firstCell + (float) i * c && position.x < firstCell + (float) (i + 1) * c)
            return i;

    return -1;
}

void ResyncSwitch::mouseUp (const juce::MouseEvent& e)
{
    if (! isClick (e))
        return;

    if (const auto cell = cellAt (e.position); cell >= 0)
        choose (cell);

    refresh();
}

void ResyncSwitch::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto caption = juce::jmin (w, captionWidth);

    g.setColour (theme::dim);
    g.setFont (theme::font (8.5f, theme::extraBold));
    theme::drawSpacedText (g, "RESYNC", { 0.0f, 0.0f, caption, h }, juce::Justification::centredLeft, 0.14f);

    theme::drawChip (g, { caption, 0.0f, w - caption, h }, theme::chipPlain);
    paintCells (g, labels, 0.06f);
}
} // namespace dravo
