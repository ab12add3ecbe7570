// Sees Xlib through the framework: its macros stay out of the other test files.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "support/ForeignHostWindow.h"
#include "support/DesktopHost.h"

#include <X11/keysym.h>
#include <dlfcn.h>


namespace dravo::test
{
namespace
{
juce::X11Symbols& x11()
{
    return *juce::X11Symbols::getInstance();
}
} // namespace

/** The host's own connection, and the server's input faking (libXtst, loaded here: the
    framework does not use it). */
struct ForeignHostWindow::Connection
{
    // A connection apart from the framework's makes the server treat the host as another client,
    // with its own event queue. That is why pump() has to read this one separately.
    Connection()
    {
        display = x11().xOpenDisplay (nullptr);
        xtest = dlopen ("libXtst.so.6", RTLD_LAZY);
        jassert (display != nullptr && xtest != nullptr);

        fakeMotion = reinterpret_cast<FakeMotion> (dlsym (xtest, "XTestFakeMotionEvent"));
        fakeButton = reinterpret_cast<FakeButton> (dlsym (xtest, "XTestFakeButtonEvent"));
        fakeKey = reinterpret_cast<FakeKey> (dlsym (xtest, "XTestFakeKeyEvent"));
        jassert (fakeMotion != nullptr && fakeButton != nullptr && fakeKey != nullptr);

        // False creates the atom when nobody has yet, so neither comes back as None on a bare
        // server.
        protocols = x11().xInternAtom (display, "WM_PROTOCOLS", False);
        takeFocus = x11().xInternAtom (display, "WM_TAKE_FOCUS", False);
    }

    ~Connection()
    {
        // The display goes first: libXtst hooks its clean-up into it, and closing it after the
        // library was unloaded would call code that is gone.
        x11().xCloseDisplay (display);
        dlclose (xtest);
    }

    using FakeMotion = int (*) (::Display*, int, int, int, unsigned long);
    using FakeButton = int (*) (::Display*, unsigned int, int, unsigned long);
    using FakeKey = int (*) (::Display*, unsigned int, int, unsigned long);

    ::Display* display = nullptr;
    void* xtest = nullptr;
    FakeMotion fakeMotion = nullptr;
    FakeButton fakeButton = nullptr;
    FakeKey fakeKey = nullptr;
    ::Atom protocols = 0, takeFocus = 0;
};

namespace
{
constexpr long keyEvents = KeyPressMask | KeyReleaseMask;
constexpr int keyPressEvent = 2;   // X's KeyPress, a name the framework's class takes

::Window makeWindow (::Display* d, ::Window parent, juce::Rectangle<int> area, long events, bool inputOnly = false)
{
    // An InputOnly window may have no background, and the server refuses to create one that names
    // it, so the pixel's flag is left out of the mask below.
    XSetWindowAttributes attributes {};
    attributes.event_mask = events;
    attributes.background_pixel = 0xffffff;

    return x11().xCreateWindow (d, parent, area.getX(), area.getY(), (unsigned int) area.getWidth(),
                                (unsigned int) area.getHeight(), 0, CopyFromParent,
                                inputOnly ? InputOnly : InputOutput, nullptr,
                                CWEventMask | (inputOnly ? 0 : CWBackPixel), &attributes);
}
} // namespace

ForeignHostWindow::ForeignHostWindow (juce::Point<int> holderSize) : connection (std::make_unique<Connection>())
{
    DesktopHost::tolerateXErrors();
    auto* d = connection->display;
    const auto root = x11().xDefaultRootWindow (d);
    const juce::Point<int> holderAt { 10, 40 };

    // Leaves a margin of 10 around the holder, and 40 above it for the entry: a 400 x 300 holder
    // gives a top window of 420 x 350.
    top = makeWindow (d, root, { 20, 20, holderSize.x + 20, holderSize.y + 50 }, keyEvents | FocusChangeMask);
    // The host selects no events here, so keys the embedded window does not take pass up to top.
    holderWindow = makeWindow (d, top, { holderAt, holderAt + holderSize }, NoEventMask);
    // One pixel outside its parent's corner, so it is never seen; being mapped in a mapped parent
    // is enough to hold the keyboard.
    focus = makeWindow (d, top, { -1, -1, 1, 1 }, keyEvents | FocusChangeMask, true);
    entry = makeWindow (d, top, { 10, 10, 100, 24 }, keyEvents | FocusChangeMask);
    // Starts 20 below the end of top, which is at holderSize.y + 70, so the two do not overlap
    // where no window manager moves them.
    main = makeWindow (d, root, { 20, holderSize.y + 90, 400, 100 }, keyEvents | FocusChangeMask);

    for (auto window : { top, main })
    {
        ::Atom protocols[] { connection->takeFocus };
        // Announces that these windows want to be told to take the focus; pump() answers that
        // message. Format 32 means an array of longs to Xlib, which Atom matches.
        x11().xChangeProperty (d, window, connection->protocols, XA_ATOM, 32, PropModeReplace,
                               reinterpret_cast<unsigned char*> (protocols), 1);
    }

    for (auto window : { holderWindow, focus, entry, top, main })
        x11().xMapWindow (d, window);

    x11().xSync (d, False);

    int x = 0, y = 0;
    ::Window child = 0;
    // Asked of the server, not added up, since a window manager may have moved top. Taken once, so
    // moveTo() relies on top staying where it is.
    x11().xTranslateCoordinates (d, holderWindow, root, 0, 0, &x, &y, &child);
    holderOnScreen = { x, y };
}

ForeignHostWindow::~ForeignHostWindow()
{
    // Destroying top destroys the windows inside it, so the component's own must be gone first,
    // and settle() lets the framework finish with it.
    if (auto* component = embedded.getComponent())
        component->removeFromDesktop();

    DesktopHost::settle();

    auto* d = connection->display;
    x11().xDestroyWindow (d, top);
    x11().xDestroyWindow (d, main);
    x11().xSync (d, False);
}

void ForeignHostWindow::embed (juce::Component& component)
{
    embedded = &component;
    component.setTopLeftPosition (0, 0);
    component.addToDesktop (0, reinterpret_cast<void*> (holderWindow));
    component.setVisible (true);
}

// The server's answer, which may also be None or PointerRoot and not a real window.
ForeignHostWindow::Window ForeignHostWindow::inputFocus() const
{
    ::Window window = 0;
    int revertTo = 0;
    x11().xGetInputFocus (connection->display, &window, &revertTo);
    return window;
}

void ForeignHostWindow::setInputFocus (Window window)
{
    x11().xSetInputFocus (connection->display, window, RevertToParent, CurrentTime);
    x11().xSync (connection->display, False);
}

bool ForeignHostWindow::pump()
{
    auto* d = connection->display;
    // Brings in whatever the server has sent so far, so that an empty queue below means there was
    // no news.
    x11().xSync (d, False);
    bool any = false;

    while (x11().xPending (d) > 0)
    {
        XEvent event;
        x11().xNextEvent (d, &event);
        // Events that are otherwise ignored count too, so settle() goes round once more.
        any = true;

        // The first long names the protocol and the second is the time of the request; passing
        // that time on lets the server drop a request older than the last focus change.
        if (event.type == ClientMessage && event.xclient.message_type == connection->protocols
            && (::Atom) event.xclient.data.l[0] == connection->takeFocus)
        {
            // As a GTK host does: the keyboard goes to its focus window.
            x11().xSetInputFocus (d, focus, RevertToParent, (::Time) event.xclient.data.l[1]);
        }
        else if (event.type == keyPressEvent)
        {
            keys.push_back (event.xkey.window);
        }
    }

    return any;
}

bool ForeignHostWindow::settle()
{
    const auto start = juce::Time::getMillisecondCounter();

    // Each side can cause news for the other: a focus change made in pump() reaches the
    // framework's windows. So the two take turns until the host's queue is empty right after the
    // framework has settled.
    for (;;)
    {
        if (! DesktopHost::settle())
            return false;

        if (! pump())
            return true;

        if (juce::Time::getMillisecondCounter() - start > 60000)
            return false;
    }
}

void ForeignHostWindow::flush()
{
    // Faked input waits in this connection's output buffer until it is sent; without this,
    // settling would find nothing to wait for.
    x11().xSync (connection->display, False);
    settle();
}

void ForeignHostWindow::moveTo (juce::Point<int> position)
{
    const auto onScreen = holderOnScreen + position;
    // -1 means the screen the pointer is on. The last argument is a delay in milliseconds, and
    // CurrentTime is 0, so there is none.
    connection->fakeMotion (connection->display, -1, onScreen.x, onScreen.y, CurrentTime);
    flush();
}

void ForeignHostWindow::moveAway()
{
    int x = 0, y = 0;
    ::Window child = 0;
    // The middle of the 400 x 100 main window, looked up each time.
    x11().xTranslateCoordinates (connection->display, main, x11().xDefaultRootWindow (connection->display), 200, 50,
                                 &x, &y, &child);
    connection->fakeMotion (connection->display, -1, x, y, CurrentTime);
    flush();
}

void ForeignHostWindow::press (juce::Point<int> position)
{
    // A faked button carries no position; it goes down wherever the pointer is.
    moveTo (position);
    connection->fakeButton (connection->display, 1, True, CurrentTime);
    flush();
}

void ForeignHostWindow::release()
{
    connection->fakeButton (connection->display, 1, False, CurrentTime);
    flush();
}

void ForeignHostWindow::click (juce::Point<int> position)
{
    press (position);
    release();
}

void ForeignHostWindow::drag (juce::Point<int> from, juce::Point<int> to, int steps)
{
    press (from);

    // Multiplies before dividing, so whole numbers lose little and the last step is exact: 0 to 10
    // in 4 steps gives 2, 5, 7, 10.
    for (int i = 1; i <= steps; ++i)
        moveTo (from + (to - from) * i / steps);

    release();
}

void ForeignHostWindow::fakeKey (unsigned int keycode, bool down)
{
    // Does not send or settle by itself; typeKey() flushes once after the whole sequence.
    connection->fakeKey (connection->display, keycode, down ? True : False, CurrentTime);
}

void ForeignHostWindow::typeKey (unsigned long keySymbol)
{
    auto* d = connection->display;
    const auto keycode = (unsigned int) x11().xKeysymToKeycode (d, (KeySym) keySymbol);
    // A letter's two cases share a key, so a capital needs shift held around it: for 'A', shift
    // down, key down, key up, shift up.
    const auto shifted = keySymbol >= XK_A && keySymbol <= XK_Z;
    const auto shift = (unsigned int) x11().xKeysymToKeycode (d, XK_Shift_L);
    // Zero means that no key of the server's layout gives this symbol.
    jassert (keycode != 0);

    if (shifted)
        fakeKey (shift, true);

    fakeKey (keycode, true);
    fakeKey (keycode, false);

    if (shifted)
        fakeKey (shift, false);

    flush();
}

void ForeignHostWindow::type (const juce::String& text)
{
    for (const auto c : text)
        typeKey ((unsigned long) c);   // Latin-1 characters are their own key symbols
}
} // namespace dravo::test
