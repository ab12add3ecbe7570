#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace dravo
{
/** The window-system calls behind handing the keyboard back to a host's window (X11, through
    the framework's own Xlib symbols; elsewhere they find nothing to do).

    Message thread only. A window of another client may be handed the focus: X leaves the
    keyboard to whoever asks. Errors about the host's windows (one may be gone by now) are kept
    from the process's error handler, which in a host may end the process.
*/
class EmbeddedWindow
{
public:
    /** A window of the display, as the window system names it; 0 for none. */
    using WindowId = juce::uint64;

    /** True when the component's native window sits inside a host's window: it has one, and
        the plug-in is not the stand-alone application. The window tree cannot tell, because a
        window manager gives every top-level window a parent too. */
    static bool isChildWindow (const juce::Component& component, juce::AudioProcessor::WrapperType wrapper);

    /** True when the keyboard focus is in the peer's native window or in a window inside it. */
    static bool hasKeyboardFocus (juce::ComponentPeer& peer);

    /** The window with the keyboard focus when it is the host's own: neither the peer's window
        nor one inside it, nor one that holds it. 0 otherwise (also for no focus).

        `known`, a window this gave before, is taken as it was without asking again: it is
        called on every pointer move. */
    static WindowId hostFocusWindow (juce::ComponentPeer& peer, WindowId known);

    /** Gives the keyboard focus back to the host. It goes to `remembered` (a window
        hostFocusWindow gave) when that still is a viewable window of the same top-level
        window as the peer's and still none that holds the peer's window. Otherwise the peer's
        top-level window is asked to take it, as a window manager asks (WM_TAKE_FOCUS), or,
        when it does not take part in that, is given it. True when the focus went to
        `remembered` or to the top-level window, or the top-level window was asked. */
    static bool giveFocusToHost (juce::ComponentPeer& peer, WindowId remembered);

    /** Whether the peer's window takes the keys typed while the pointer is over it. The window
        system hands such keys to it while the focus is in it or in a window that holds it;
        while it does not take them, they go on to the windows that hold it, the host's own. */
    static void setTakesKeys (juce::ComponentPeer& peer, bool takesKeys);

    EmbeddedWindow() = delete;
};
} // namespace dravo
