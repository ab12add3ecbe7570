#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace dravo::test
{
/** A host's plug-in window as another program makes it: windows of a second connection to the
    display, the host's own, standing in for a host such as a GTK one. A top-level window holds
    a window for the editor (the holder) and a 1 x 1 window where the host keeps the keyboard
    focus (its focus window), and a window of its own for a text entry (as some toolkits give
    their widgets); a second top-level window stands in for the host's main window.
    It answers a window manager's request to take the keyboard (WM_TAKE_FOCUS) by putting the
    focus on its focus window, as such a host does, and notes every key that reaches its
    windows.

    The pointer and the keyboard are driven through the X server (its XTEST extension), so that
    the server routes the events and the framework handles them as a user's: a press goes
    through the framework's own press handling, which takes the focus to the editor's window.

    Positions are in the holder's coordinates, which are the embedded component's. Needs a
    display (SKIP_WITHOUT_DISPLAY); message thread.
*/
class ForeignHostWindow
{
public:
    using Window = unsigned long;

    /** The holder gets the given size. */
    explicit ForeignHostWindow (juce::Point<int> holderSize);

    /** Takes an embedded component out of the holder first. */
    ~ForeignHostWindow();

    /** Puts the component's own window into the holder, at its top left. */
    void embed (juce::Component& component);

    Window topLevel() const noexcept { return top; }
    Window holder() const noexcept { return holderWindow; }
    Window focusWindow() const noexcept { return focus; }
    Window entryWindow() const noexcept { return entry; }
    Window mainWindow() const noexcept { return main; }

    /** The window with the keyboard focus, as the server has it now. */
    Window inputFocus() const;

    /** Gives the keyboard focus to one of the host's windows. */
    void setInputFocus (Window window);

    /** Delivers everything on both sides (the framework's events and messages, the host's
        events, answered) until neither has anything left. False when it never settled within
        the hang guard. */
    bool settle();

    void moveTo (juce::Point<int> position);
    void press (juce::Point<int> position);
    void release();
    void click (juce::Point<int> position);
    void drag (juce::Point<int> from, juce::Point<int> to, int steps = 8);

    /** Moves the pointer over the host's main window, away from the editor. */
    void moveAway();

    /** Presses and releases the key of the given key symbol (XK_space...), shift held for
        upper-case letters, wherever the server sends it. */
    void typeKey (unsigned long keySymbol);
    void type (const juce::String& text);

    /** The host's windows that got a key press, one entry per press, since the last clear. */
    const std::vector<Window>& keysToHost() const noexcept { return keys; }
    void clearKeys() { keys.clear(); }

private:
    struct Connection;

    bool pump();
    void fakeKey (unsigned int keycode, bool down);
    void flush();

    std::unique_ptr<Connection> connection;
    Window top = 0, holderWindow = 0, focus = 0, entry = 0, main = 0;
    juce::Point<int> holderOnScreen;
    juce::Component::SafePointer<juce::Component> embedded;
    std::vector<Window> keys;
};
} // namespace dravo::test
