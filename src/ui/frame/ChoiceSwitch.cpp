/*
 * Keeps a row of cells in step with one choice parameter: choose() only writes the parameter, and
 * the lit cell follows when refresh() next reads it back, so a click and any other change reach
 * the picture by one path.
 */
#include "ui/frame/ChoiceSwitch.h"

#include "ui/frame/ThemeDrawing.h"

namespace dravo
{
ChoiceSwitch::ChoiceSwitch (DravoProcessor& p, ParamId choiceParameter) : processor (p), parameter (choiceParameter)
{
    jassert (rowOf (parameter).kind == ParameterKind::choice);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

int ChoiceSwitch::getNumCells() const noexcept
{
    return rowOf (parameter).choices.size;
}

bool ChoiceSwitch::refresh()
{
    const auto value = processor.getLiveParameters().index (parameter);

    if (value == shown)
        return false;

    shown = value;
    shownChanged();
    repaint();
    return true;
}

void ChoiceSwitch::choose (int cell)
{
    processor.setParameterById (parameter, (float) cell);
}

void ChoiceSwitch::paintCells (juce::Graphics& g, const char* const* labels, float spacing) const
{
    // Limited here, at painting: the -1 held before the first refresh lights cell 0, and a value
    // past the end lights the last.
    const auto lit = juce::jlimit (0, getNumCells() - 1, shown);
    const auto litArea = cellArea (lit);
    g.setColour (theme::ink);
    g.fillRoundedRectangle (litArea, juce::jmin (litArea.getHeight(), litArea.getWidth()) * 0.5f);

    for (int i = 0; i < getNumCells(); ++i)
    {
        g.setColour (i == lit ? theme::white : theme::dim);
        theme::drawSpacedText (g, juce::CharPointer_UTF8 (labels[i]), cellArea (i), juce::Justification::centred, spacing);
    }
}
} // namespace dravo
