#include "ui/frame/ToggleChip.h"

#include "ui/frame/Theme.h"

namespace dravo
{
ToggleChip::ToggleChip (DravoProcessor& p, const juce::String& on, const juce::String& off)
    : processor (p), onCaption (on), offCaption (off)
{
}

int ToggleChip::preferredWidth() const
{
    const auto& longer = onCaption.length() > offCaption.length() ? onCaption : offCaption;
    const auto width = theme::font (8.5f, theme::extraBold).getStringWidthFloat (longer) + 0.68f * (float) longer.length();
    return juce::roundToInt (width) + 20;
}
} // namespace dravo
