#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace dravo::test
{
/** Events for a window of the framework's, sent through the X server from a connection of
    another client, as the server sends them for the user's pointer; each call returns once the
    server has passed them on. Needs a display; message thread. */
class WindowSystemEvents
{
public:
    /** A press and release of the first button at a point of the peer's window. */
    static void click (juce::ComponentPeer& peer, juce::Point<int> position);

    /** The framework's connection reads whatever has arrived for it while making some other
        call (a round trip), as a paint checking that its image landed or a focus query does.
        Returns the button presses and releases for the peer's window then waiting in Xlib's
        queue, which the framework has not seen (other events the display sends meanwhile are
        not counted, and stay queued). */
    static int clicksReadInWithAnotherCall (juce::ComponentPeer& peer);

    WindowSystemEvents() = delete;
};
} // namespace dravo::test
