#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace dravo
{
/** The furthest a release may land from its press (rounded, in the component's units) and
    still count as a click; anything longer is a drag. */
constexpr int maxClickTravel = 3;

/** Whether a mouse-up ends a click rather than a drag. Message thread. */
inline bool isClick (const juce::MouseEvent& e) noexcept
{
    return juce::roundToInt (e.mouseDownPosition.getDistanceFrom (e.position)) <= maxClickTravel;
}
} // namespace dravo
