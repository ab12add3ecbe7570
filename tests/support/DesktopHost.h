#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** In a test body: skips the test when there is no display to open windows on. */
#define SKIP_WITHOUT_DISPLAY() \
    if (! dravo::test::DesktopHost::hasDisplay()) GTEST_SKIP() << "needs a display: run under xvfb-run"

namespace dravo::test
{
/** Puts a component on the desktop in a window of its own (a real peer) and feeds it mouse
    input through that peer, so that it is routed as the user's would be: hit-testing, enter
    and exit, mouse listeners, drag thresholds and double-click counting. For direct calls
    where routing does not matter, makeMouseEvent (MouseEvents.h) is enough.

    Positions are in the content's coordinates. Event times come from a clock of its own that
    advances stepMs per event (wait() adds more), so double-clicks and long presses do not
    depend on how fast the test runs. The real pointer is moved to the screen's far corner
    first, away from the window.

    Needs a display: tests run under xvfb-run, and skip when hasDisplay() is false.
    Message thread.
*/
class DesktopHost
{
public:
    static bool hasDisplay();

    /** Delivers the window system's news about everything asked of it so far (focus, mapping,
        exposure, destroyed windows) and runs every message that follows, again and again until
        a round trip to the server brings nothing and no message waits: what a test that waited
        "a moment" for these meant. Without a display, only the messages. False when it never
        settled within the timeout, which only bounds a hang. Message thread. */
    static bool settle (int timeoutMs = 60000);

    /** Without a window manager (a bare Xvfb) the framework asks X about atoms nobody made, and
        X reports an error; only a stand-alone application gets the framework's own handler, and
        Xlib's default one ends the process. This puts a handler in that ignores them, taken from
        the Xlib the framework loaded and kept loaded to the end (unloaded at shutdown, it would
        take with it the only pointers to its own caches, and the leak checker would report
        them). The test programs call it at start, before any test opens a window. */
    static void tolerateXErrors();

    /** The content keeps its size; it is placed at (x, y) on the screen. */
    explicit DesktopHost (juce::Component& content, juce::Point<int> screenPosition = { 40, 40 });

    /** The content's window goes inside another window, as a plug-in's inside a host's: at
        (x, y) of that window. */
    DesktopHost (juce::Component& content, juce::ComponentPeer& parentWindow, juce::Point<int> position);
    ~DesktopHost();

    juce::ComponentPeer& peer() const;

    void moveTo (juce::Point<float> position);
    void press (juce::Point<float> position, juce::ModifierKeys modifiers = {});
    void dragTo (juce::Point<float> position);
    void release();

    /** Press and release in place, with the left button and any extra modifiers. */
    void click (juce::Point<float> position, juce::ModifierKeys modifiers = {});
    void doubleClick (juce::Point<float> position);

    /** Press at from, drag to `to` in `steps` moves, release there. */
    void drag (juce::Point<float> from, juce::Point<float> to, int steps = 8);

    /** Moves the pointer out of the window. */
    void leave();

    /** A key pressed in the window, as the peer hands it on: to the component with the
        keyboard focus, then up its parents. True when one of them used it. */
    bool key (const juce::KeyPress& keyPress);

    /** Each character as a key press with that text character. */
    void type (const juce::String& text);

    /** Lets time pass on the event clock (e.g. to keep two clicks from pairing up). */
    void wait (int milliseconds) { time += milliseconds; }

    static constexpr int stepMs = 10;

private:
    void send (juce::Point<float> position, juce::ModifierKeys modifiers);
    void open (juce::Point<int> position, void* parentWindow);

    juce::Component& content;
    juce::int64 time;
    juce::ModifierKeys held;
    juce::Point<float> last;
};
} // namespace dravo::test
