#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace dravo::test
{
/** A mouse event for calling a component's mouse handlers directly, from the desktop's main
    mouse source. Position in the component's coordinates; the press is taken to have been
    at the same place unless given. Where routing matters (enter and exit, listeners,
    double-click counting), inject through a real peer with DesktopHost instead. */
inline juce::MouseEvent makeMouseEvent (juce::Component& component, juce::Point<float> position,
                                        juce::ModifierKeys modifiers = {}, int clicks = 1,
                                        juce::Point<float> pressedAt = { -1.0e9f, -1.0e9f }, bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    const auto down = pressedAt.x < -1.0e8f ? position : pressedAt;

    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now, down, now, clicks,
                             dragged);
}
} // namespace dravo::test
