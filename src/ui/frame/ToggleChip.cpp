/*
 * Shows one on/off parameter as a captioned chip and inverts it on a click. The parameter is the
 * truth and shown is only a copy for painting, so the constructor and mouseUp() end in refresh(),
 * which compares the two and repaints on a difference.
 */
#include "ui/frame/ToggleChip.h"

#include "ui/frame/Click.h"
#include "ui/frame/ThemeDrawing.h"

namespace dravo
{
namespace
{
juce::Font captionFont()
{
    return theme::font (8.5f, theme::extraBold);
}
} // namespace

ToggleChip::ToggleChip (DravoProcessor& p, const juce::String& on, const juce::String& off)
    : processor (p), onCaption (on), offCaption (off)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    refresh();
}

int ToggleChip::preferredWidth() const
{
    const auto& longer = onCaption.length() > offCaption.length() ? onCaption : offCaption;
    // 0.68 is the font height 8.5 times the spacing 0.08 that paint() passes, so the three must
    // change together; a ten-letter caption adds 6.8.
    const auto width = captionFont().getStringWidthFloat (longer) + 0.68f * (float) longer.length();
    return juce::roundToInt (width) + 20;
}

bool ToggleChip::refresh()
{
    // Gives 0 or 1, never the initial -1 of shown, so the constructor's call always stores a
    // state.
    const auto state = processor.getParameterValue (parameter) > 0.5f ? 1 : 0;

    if (state == shown)
        return false;

    shown = state;
    repaint();
    return true;
}

void ToggleChip::mouseEnter (const juce::MouseEvent&)
{
    repaint();
}

void ToggleChip::mouseExit (const juce::MouseEvent&)
{
    repaint();
}

void ToggleChip::mouseUp (const juce::MouseEvent& e)
{
    if (! isClick (e))
        return;

    processor.setParameterById (parameter, processor.getParameterValue (parameter) > 0.5f ? 0.0f : 1.0f);
    refresh();
}

void ToggleChip::paint (juce::Graphics& g)
{
    const auto on = shown == 1;
    const juce::Rectangle<float> area (1.0f, 2.0f, juce::jmax ((float) getWidth() - 2.0f, 0.0f),
                                       juce::jmax ((float) getHeight() - 4.0f, 0.0f));

    theme::drawChip (g, area, on ? theme::chipActive : theme::chipPlain);

    g.setColour (on || isMouseOver() ? theme::ink : theme::dim);
    g.setFont (captionFont());
    theme::drawSpacedText (g, on ? onCaption : offCaption, area, juce::Justification::centred, 0.08f);
}
} // namespace dravo
