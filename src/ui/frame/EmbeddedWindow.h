#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace dravo
{
/** The window-system calls behind handing the keyboard back to a host's window (X11, through
    the framework's own Xlib symbols; elsewhere they find nothing to do).

    Message thread only. A window of another client may be handed the focus: X leaves the
    keyboard to whoever asks.
*/
class EmbeddedWindow
{
public:
    /** True when the component's native window sits inside a host's window: it has one, and
        the plug-in is not the stand-alone application. The window tree cannot tell, because a
        window manager gives every top-level window a parent too. */
    static bool isChildWindow (const juce::Component& component, juce::AudioProcessor::WrapperType wrapper);

    /** True when the keyboard focus is in the peer's native window or in a window inside it. */
    static bool hasKeyboardFocus (juce::ComponentPeer& peer);

    /** Gives the keyboard focus to the parent of the peer's native window, when that parent is
        a mapped window and not the screen's root; true when the parent has the focus then. */
    static bool giveFocusToParent (juce::ComponentPeer& peer);

    EmbeddedWindow() = delete;
};
} // namespace dravo
