// The one file that sees Xlib: its macros (None, Bool, Status...) stay out of the others.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "ui/frame/EmbeddedWindow.h"

namespace dravo
{
bool EmbeddedWindow::isChildWindow (const juce::Component& component, juce::AudioProcessor::WrapperType wrapper)
{
    return component.getPeer() != nullptr && wrapper != juce::AudioProcessor::wrapperType_Standalone;
}

#if JUCE_LINUX || JUCE_BSD
namespace
{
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
    juce::X11Symbols::getInstance()->xGetInputFocus (d, &focus, &revertTo);
    return focus == PointerRoot ? 0 : focus;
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

bool EmbeddedWindow::giveFocusToParent (juce::ComponentPeer& peer)
{
    auto* d = display();
    const auto window = (::Window) peer.getNativeHandle();

    if (d == nullptr || window == 0)
        return false;

    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;

    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int numChildren = 0;

    if (x->xQueryTree (d, window, &root, &parent, &children, &numChildren) == 0)
        return false;

    if (children != nullptr)
        x->xFree (children);

    // Focus may only go to a window that can be seen, else X refuses with an error.
    XWindowAttributes attributes;

    if (parent == 0 || parent == root || x->xGetWindowAttributes (d, parent, &attributes) == 0
        || attributes.map_state != IsViewable)
        return false;

    x->xSetInputFocus (d, parent, RevertToParent, CurrentTime);
    x->xSync (d, False);
    return focusWindow (d) == parent;
}
#else
bool EmbeddedWindow::hasKeyboardFocus (juce::ComponentPeer&)
{
    return false;
}

bool EmbeddedWindow::giveFocusToParent (juce::ComponentPeer&)
{
    return false;
}
#endif
} // namespace dravo
