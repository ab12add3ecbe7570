// Sees Xlib through the framework: its macros stay out of the other files.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "support/DesktopHost.h"
#include "support/MessagePump.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <X11/Xlib.h>
#include <dlfcn.h>

#undef KeyPress   // X's event number, not the framework's class

#include <cstdlib>

namespace dravo::test
{
namespace
{
// Xlib calls this for each protocol error. It ignores the result, so returning at all is what lets
// the process go on.
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

void DesktopHost::tolerateXErrors()
{
    // A function-local static runs its initialiser once, so later calls, such as the one in each
    // open(), cost nothing and keep the first result.
    static const bool installed = []
    {
        // This has to come before dlopen: with RTLD_NOLOAD the call gives a handle only for a
        // library already in the process, and null otherwise.
        juce::Desktop::getInstance().getDisplays();   // the framework connects, loading Xlib
        auto* xlib = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);

        if (xlib == nullptr)
            return false;

        using SetHandler = XErrorHandler (*) (XErrorHandler);

        if (auto* setHandler = reinterpret_cast<SetHandler> (dlsym (xlib, "XSetErrorHandler")))
            setHandler (ignoreXError);

        // Gives back only the reference taken above; RTLD_NODELETE keeps the library mapped after
        // the last one goes.
        dlclose (xlib);
        return true;
    }();

    jassert (installed);
    juce::ignoreUnused (installed);
}

bool DesktopHost::settle (int timeoutMs)
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;
    auto* x = juce::X11Symbols::getInstance();
    // The counter is unsigned 32-bit, so the subtraction below stays right when it wraps.
    const auto start = juce::Time::getMillisecondCounter();

    for (;;)
    {
        bool any = false;

        if (display != nullptr)
        {
            // A round trip: the server has answered everything asked so far, and its news lies
            // in Xlib's queue, where the framework, which waits for the connection to be
            // readable, would not see it.
            int queued = 0;
            {
                juce::XWindowSystemUtilities::ScopedXLock lock;
                // False keeps the events that arrive in the queue; True would throw them away.
                x->xSync (display, False);
                queued = x->xPending (display);
            }

            if (queued > 0)
            {
                // Runs the framework's own reader for the connection by hand, as its event loop
                // would if the descriptor had become readable.
                juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (x->xConnectionNumber (display));
                any = true;
            }
        }

        while (juce::dispatchNextMessageOnSystemQueue (true))
            any = true;

        if (! any)
            return true;

        // Looked at only after a round that found work, so a quiet round counts as settled even
        // when it ends late.
        if (juce::Time::getMillisecondCounter() - start > (juce::uint32) timeoutMs)
            return false;
    }
}

bool DesktopHost::hasDisplay()
{
    const auto* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != 0;
}

DesktopHost::DesktopHost (juce::Component& c, juce::Point<int> screenPosition)
    : content (c), time (juce::Time::currentTimeMillis())
{
    open (screenPosition, nullptr);
}

DesktopHost::DesktopHost (juce::Component& c, juce::ComponentPeer& parentWindow, juce::Point<int> position)
    : content (c), time (juce::Time::currentTimeMillis())
{
    open (position, parentWindow.getNativeHandle());
}

void DesktopHost::open (juce::Point<int> position, void* parentWindow)
{
    jassert (hasDisplay());

    // The bottom right corner lies just outside the area: on a 1920 x 1080 display at the origin,
    // taking 1 off each gives (1919, 1079), the last pixel.
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        juce::Desktop::setMousePosition (display->totalArea.getBottomRight() - juce::Point<int> (1, 1));

    tolerateXErrors();

    content.setTopLeftPosition (position);
    content.addToDesktop (0, parentWindow);
    content.setVisible (true);
}

DesktopHost::~DesktopHost()
{
    // A test may end in mid-drag. The button goes up and the pointer leaves while the peer still
    // exists, since send() needs one.
    if (held.isAnyMouseButtonDown())
        release();

    leave();
    content.removeFromDesktop();
}

juce::ComponentPeer& DesktopHost::peer() const
{
    auto* p = content.getPeer();
    jassert (p != nullptr);
    return *p;
}

void DesktopHost::send (juce::Point<float> position, juce::ModifierKeys modifiers)
{
    // The clock moves before each event, so no two share a time. A click is three events (move,
    // press, release), which puts the presses of a double-click 30 ms apart.
    time += stepMs;
    last = position;
    // Code that asks for the global modifiers, not the event's, must see the same state.
    juce::ModifierKeys::currentModifiers = modifiers;
    peer().handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, modifiers,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
}

void DesktopHost::moveTo (juce::Point<float> position)
{
    send (position, held);
}

void DesktopHost::press (juce::Point<float> position, juce::ModifierKeys modifiers)
{
    // The pointer arrives with the button still up, so enter and hover come before the press.
    moveTo (position);
    held = modifiers.withFlags (juce::ModifierKeys::leftButtonModifier);
    send (position, held);
}

void DesktopHost::dragTo (juce::Point<float> position)
{
    send (position, held);
}

void DesktopHost::release()
{
    // Drops the button but keeps keys such as shift, so the mouse-up still carries them; both are
    // cleared afterwards, or they would leak into the next gesture.
    held = held.withoutMouseButtons();
    send (last, held);
    held = {};
    juce::ModifierKeys::currentModifiers = {};
}

void DesktopHost::click (juce::Point<float> position, juce::ModifierKeys modifiers)
{
    press (position, modifiers);
    release();
}

void DesktopHost::doubleClick (juce::Point<float> position)
{
    click (position);
    click (position);
}

void DesktopHost::drag (juce::Point<float> from, juce::Point<float> to, int steps)
{
    press (from);

    // Counts from 1 so that the last move lands on the target: (0, 0) to (80, 0) in 8 steps gives
    // x = 10, 20, ... 80. With no steps it is a press and release at the start.
    for (int i = 1; i <= steps; ++i)
        dragTo (from + (to - from) * ((float) i / (float) steps));

    release();
}

void DesktopHost::leave()
{
    send ({ -100.0f, -100.0f }, held);
}

bool DesktopHost::key (const juce::KeyPress& keyPress)
{
    return peer().handleKeyPress (keyPress);
}

void DesktopHost::type (const juce::String& text)
{
    for (const auto c : text)
        key (juce::KeyPress ((int) c, {}, c));
}
} // namespace dravo::test
