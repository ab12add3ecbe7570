// Sees Xlib through the framework: its macros stay out of the other test files.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "support/WindowSystemEvents.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <functional>

namespace dravo::test
{
namespace
{
juce::X11Symbols& x11()
{
    return *juce::X11Symbols::getInstance();
}

// Opens a second connection for each event, so the event reaches the framework's window from
// outside its own connection. `fill` sets the fields of the event's type; the window is written
// after it, so a value set there would be overwritten.
void sendFromAnotherClient (juce::ComponentPeer& peer, long mask, const std::function<void (::Display*, XEvent&)>& fill)
{
    const auto window = (::Window) peer.getNativeHandle();
    auto* other = x11().xOpenDisplay (nullptr);
    jassert (other != nullptr);

    // The assertion is compiled out of release builds; there, with no display to open, nothing is
    // sent.
    if (other == nullptr)
        return;

    XEvent event {};
    fill (other, event);
    event.xany.window = window;
    // False means no propagation: only clients that selected `mask` on this very window get the
    // event, not those listening on its ancestors.
    x11().xSendEvent (other, window, False, mask, &event);
    // Waits until the server has processed the send, so a release sent next can't overtake its
    // press.
    x11().xSync (other, False);
    x11().xCloseDisplay (other);
}
} // namespace

void WindowSystemEvents::click (juce::ComponentPeer& peer, juce::Point<int> position)
{
    for (const auto type : { ButtonPress, ButtonRelease })
        sendFromAnotherClient (peer, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask,
                               [type, position] (::Display* d, XEvent& e)
                               {
                                   e.xbutton.type = type;
                                   e.xbutton.root = x11().xDefaultRootWindow (d);
                                   e.xbutton.x = position.x;
                                   e.xbutton.y = position.y;
                                   e.xbutton.button = Button1;
                                   // X reports the buttons held just before the event: none for
                                   // the press, the first for its release.
                                   e.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
                                   e.xbutton.same_screen = True;
                               });
}

int WindowSystemEvents::clicksReadInWithAnotherCall (juce::ComponentPeer& peer)
{
    // The framework's symbol table has no call that looks through the queue without taking
    // from it; the Xlib it loaded has.
    using CheckIf = Bool (*) (::Display*, XEvent*, Bool (*) (::Display*, XEvent*, XPointer), XPointer);
    static const auto checkIf = []
    {
        // RTLD_NOLOAD yields a handle only if the library is already in the process, so no second
        // Xlib is brought in.
        auto* xlib = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        auto* found = xlib != nullptr ? reinterpret_cast<CheckIf> (dlsym (xlib, "XCheckIfEvent")) : nullptr;

        // Gives back just the reference taken above; the framework's own keeps the library loaded
        // and `found` valid.
        if (xlib != nullptr)
            dlclose (xlib);

        return found;
    }();
    jassert (checkIf != nullptr);

    struct Count
    {
        ::Window window;
        int clicks = 0;
    } count { (::Window) peer.getNativeHandle() };

    // Says no to every event, so nothing leaves the queue; each queued event is looked at once.
    const auto countClicks = [] (::Display*, XEvent* event, XPointer arg) -> Bool
    {
        auto& c = *reinterpret_cast<Count*> (arg);

        if ((event->type == ButtonPress || event->type == ButtonRelease) && event->xany.window == c.window)
            ++c.clicks;

        return False;
    };

    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    // False keeps the events read in during the round trip; True would discard them. After one
    // unread click the count is 2.
    x11().xSync (display, False);

    if (checkIf != nullptr)
    {
        XEvent unused;
        checkIf (display, &unused, countClicks, reinterpret_cast<XPointer> (&count));
    }

    return count.clicks;
}
} // namespace dravo::test
