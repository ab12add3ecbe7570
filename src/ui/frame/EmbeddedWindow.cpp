// Sees Xlib: its macros (None, Bool, Status...) stay out of the other files.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "ui/frame/EmbeddedWindow.h"

#include <algorithm>
#include <vector>

namespace dravo
{
bool EmbeddedWindow::isChildWindow (const juce::Component& component, juce::AudioProcessor::WrapperType wrapper)
{
    return component.getPeer() != nullptr && wrapper != juce::AudioProcessor::wrapperType_Standalone;
}

#if JUCE_LINUX || JUCE_BSD
namespace
{
juce::X11Symbols& x11()
{
    return *juce::X11Symbols::getInstance();
}

::Display* display()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    return system != nullptr ? system->getDisplay() : nullptr;
}

/** The window with the keyboard focus; 0 for none and for "wherever the pointer is". */
::Window focusWindow (::Display* d)
{
    ::Window focus = 0;
    int revertTo = 0;
    x11().xGetInputFocus (d, &focus, &revertTo);
    return focus == PointerRoot ? 0 : focus;
}

/** While it lives, X errors are noted here instead of reaching the process's handler: a host's
    handler may end the process on an error about a window that has just gone. */
class ErrorTrap
{
public:
    explicit ErrorTrap (::Display* d) : display (d)
    {
        x11().xSync (display, False);
        failed = false;
        previous = x11().xSetErrorHandler (note);
    }

    ~ErrorTrap()
    {
        x11().xSync (display, False);
        x11().xSetErrorHandler (previous);
    }

    /** True when no request made so far failed. */
    bool succeeded() const
    {
        x11().xSync (display, False);
        return ! failed;
    }

private:
    static int note (::Display*, XErrorEvent*)
    {
        failed = true;
        return 0;
    }

    ::Display* display;
    XErrorHandler previous = nullptr;
    static inline bool failed = false;
};

/** The window's parent; 0 when it has none, is the root or the window is gone. */
::Window parentOf (::Display* d, ::Window window)
{
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int numChildren = 0;

    if (x11().xQueryTree (d, window, &root, &parent, &children, &numChildren) == 0)
        return 0;

    if (children != nullptr)
        x11().xFree (children);

    return parent == root ? 0 : parent;
}

/** The windows that hold this one, nearest first, up to the one below the root. */
std::vector<::Window> holdersOf (::Display* d, ::Window window)
{
    std::vector<::Window> holders;

    for (auto w = parentOf (d, window); w != 0; w = parentOf (d, w))
        holders.push_back (w);

    return holders;
}

bool hasProperty (::Display* d, ::Window window, ::Atom property)
{
    ::Atom type = 0;
    int format = 0;
    unsigned long numItems = 0, bytesLeft = 0;
    unsigned char* data = nullptr;

    if (x11().xGetWindowProperty (d, window, property, 0, 0, False, AnyPropertyType, &type, &format, &numItems,
                                  &bytesLeft, &data) != Success)
        return false;

    if (data != nullptr)
        x11().xFree (data);

    return type != 0;
}

bool listsProtocol (::Display* d, ::Window window, ::Atom protocols, ::Atom protocol)
{
    ::Atom type = 0;
    int format = 0;
    unsigned long numItems = 0, bytesLeft = 0;
    unsigned char* data = nullptr;

    if (x11().xGetWindowProperty (d, window, protocols, 0, 64, False, XA_ATOM, &type, &format, &numItems, &bytesLeft,
                                  &data) != Success)
        return false;

    bool found = false;

    if (data != nullptr)
    {
        const auto* atoms = reinterpret_cast<const long*> (data);

        for (unsigned long i = 0; format == 32 && i < numItems; ++i)
            found = found || (::Atom) atoms[i] == protocol;

        x11().xFree (data);
    }

    return found;
}

/** The client's own top-level window among the holders: the outermost one a window manager
    manages (it carries WM_STATE), else the outermost one. */
::Window topLevelOf (::Display* d, const std::vector<::Window>& holders)
{
    if (holders.empty())
        return 0;

    if (const auto wmState = x11().xInternAtom (d, "WM_STATE", True); wmState != 0)
        for (auto w = holders.rbegin(); w != holders.rend(); ++w)
            if (hasProperty (d, *w, wmState))
                return *w;

    return holders.back();
}

bool isViewable (::Display* d, ::Window window)
{
    XWindowAttributes attributes;
    return x11().xGetWindowAttributes (d, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

bool contains (const std::vector<::Window>& windows, ::Window window)
{
    return std::find (windows.begin(), windows.end(), window) != windows.end();
}

/** The remembered window still is one the host may have back: it is viewable, inside the
    top-level window, not inside the editor's window and none that holds it. */
bool canTakeFocusBack (::Display* d, ::Window remembered, ::Window editor, const std::vector<::Window>& holders,
                       ::Window topLevel)
{
    if (remembered == 0 || remembered == editor || contains (holders, remembered))
        return false;

    const ErrorTrap trap (d);
    const auto itsHolders = holdersOf (d, remembered);
    const auto fits = contains (itsHolders, topLevel) && ! contains (itsHolders, editor) && isViewable (d, remembered);
    return trap.succeeded() && fits;
}

bool setFocus (::Display* d, ::Window window)
{
    const ErrorTrap trap (d);
    x11().xSetInputFocus (d, window, RevertToParent, CurrentTime);
    return trap.succeeded() && focusWindow (d) == window;
}

/** Asks a top-level window to take the keyboard, as a window manager asks: its client then
    puts the focus where it keeps it. */
void askToTakeFocus (::Display* d, ::Window topLevel, ::Atom protocols, ::Atom takeFocus)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = topLevel;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) takeFocus;
    event.xclient.data.l[1] = CurrentTime;

    const ErrorTrap trap (d);
    x11().xSendEvent (d, topLevel, False, NoEventMask, &event);
}
} // namespace

bool EmbeddedWindow::hasKeyboardFocus (juce::ComponentPeer& peer)
{
    auto* d = display();
    const auto window = (::Window) peer.getNativeHandle();

    if (d == nullptr || window == 0)
        return false;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    return juce::XWindowSystem::getInstance()->isParentWindowOf (window, focusWindow (d));
}

EmbeddedWindow::WindowId EmbeddedWindow::hostFocusWindow (juce::ComponentPeer& peer, WindowId known)
{
    auto* d = display();
    const auto window = (::Window) peer.getNativeHandle();

    if (d == nullptr || window == 0)
        return 0;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto focus = focusWindow (d);

    if (focus == 0 || focus == known)
        return focus;

    if (focus == window || contains (holdersOf (d, window), focus))
        return 0;

    const ErrorTrap trap (d);
    const auto inside = contains (holdersOf (d, focus), window);
    return trap.succeeded() && ! inside ? focus : 0;
}

bool EmbeddedWindow::giveFocusToHost (juce::ComponentPeer& peer, WindowId remembered)
{
    auto* d = display();
    const auto window = (::Window) peer.getNativeHandle();

    if (d == nullptr || window == 0)
        return false;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto holders = holdersOf (d, window);
    const auto topLevel = topLevelOf (d, holders);

    if (topLevel == 0)
        return false;

    if (canTakeFocusBack (d, (::Window) remembered, window, holders, topLevel) && setFocus (d, (::Window) remembered))
        return true;

    const auto protocols = x11().xInternAtom (d, "WM_PROTOCOLS", True);
    const auto takeFocus = x11().xInternAtom (d, "WM_TAKE_FOCUS", True);

    if (protocols != 0 && takeFocus != 0 && listsProtocol (d, topLevel, protocols, takeFocus))
    {
        askToTakeFocus (d, topLevel, protocols, takeFocus);
        return true;
    }

    // The top-level window holds the editor's: keys typed over the editor pass it by to the
    // host only while it does not take them (setTakesKeys).
    return isViewable (d, topLevel) && setFocus (d, topLevel);
}

void EmbeddedWindow::setTakesKeys (juce::ComponentPeer& peer, bool takesKeys)
{
    auto* d = display();
    const auto window = (::Window) peer.getNativeHandle();

    if (d == nullptr || window == 0)
        return;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    XWindowAttributes attributes;

    if (x11().xGetWindowAttributes (d, window, &attributes) == 0)
        return;

    constexpr long keys = KeyPressMask | KeyReleaseMask;
    const auto mask = takesKeys ? (attributes.your_event_mask | keys) : (attributes.your_event_mask & ~keys);

    if (mask != attributes.your_event_mask)
        x11().xSelectInput (d, window, mask);
}
#else
bool EmbeddedWindow::hasKeyboardFocus (juce::ComponentPeer&)
{
    return false;
}

EmbeddedWindow::WindowId EmbeddedWindow::hostFocusWindow (juce::ComponentPeer&, WindowId)
{
    return 0;
}

bool EmbeddedWindow::giveFocusToHost (juce::ComponentPeer&, WindowId)
{
    return false;
}

void EmbeddedWindow::setTakesKeys (juce::ComponentPeer&, bool) {}
#endif
} // namespace dravo
