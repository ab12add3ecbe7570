#include "ui/frame/HostKeyboardFocus.h"

#include "ui/frame/EmbeddedWindow.h"

#include <algorithm>

namespace dravo
{
namespace
{
bool isTextInput (const juce::Component& component)
{
    return dynamic_cast<const juce::TextInputTarget*> (&component) != nullptr;
}

juce::Component::FocusContainerType focusContainerTypeOf (const juce::Component& component)
{
    using Type = juce::Component::FocusContainerType;

    if (component.isKeyboardFocusContainer())
        return Type::keyboardFocusContainer;

    return component.isFocusContainer() ? Type::focusContainer : Type::none;
}

/** The component itself or its nearest parent that is a text input taking text now. */
juce::Component* activeTextInputAt (juce::Component* component)
{
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
        if (auto* input = dynamic_cast<juce::TextInputTarget*> (c); input != nullptr && input->isTextInputActive())
            return c;

    return nullptr;
}
} // namespace

const juce::Identifier& hostTransportKeysProperty()
{
    static const juce::Identifier id ("dravo.hostTransportKeys");
    return id;
}

bool hostTransportKeysActive (const juce::Component* component)
{
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
        if ((bool) c->getProperties()[hostTransportKeysProperty()])
            return true;

    return false;
}

HostKeyboardFocus::HostKeyboardFocus (juce::AudioProcessorEditor& e, HandBack h)
    : editor (e), handBack (std::move (h)), customHandBack (handBack != nullptr)
{
    if (! customHandBack)
        handBack = [this] { return returnFocusToHost(); };

    editor.addMouseListener (this, true);
    editor.addComponentListener (this);
    juce::Desktop::getInstance().addFocusChangeListener (this);
    update();
}

HostKeyboardFocus::~HostKeyboardFocus()
{
    cancelPendingUpdate();
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    restoreAll();
    editor.removeComponentListener (this);
    editor.removeMouseListener (this);
    track (nullptr);
}

void HostKeyboardFocus::update()
{
    auto* peer = editor.getPeer();
    active = peer != nullptr && (customHandBack || EmbeddedWindow::isChildWindow (editor, editor.processor.wrapperType));
    track (active ? &peer->getComponent() : nullptr);

    if (! active)
    {
        restoreAll();
        return;
    }

    if (! propertySet)
    {
        auto& properties = editor.getProperties();
        const auto* previous = properties.getVarPointer (hostTransportKeysProperty());
        savedProperty = previous != nullptr ? *previous : juce::var();
        properties.set (hostTransportKeysProperty(), true);

        // When a press on something else brings the focus to the window, the framework gives
        // it to the first component below that wants it, a text field perhaps: in the editor,
        // only a click into a field or a card opening one chooses it.
        savedFocusContainer = focusContainerTypeOf (editor);
        editor.setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
        propertySet = true;
    }

    walk (editor);

    if (auto* top = trackedTopLevel.getComponent())
        top->setMouseClickGrabsKeyboardFocus (false);

    triggerAsyncUpdate();
}

void HostKeyboardFocus::track (juce::Component* topLevel)
{
    if (topLevel == trackedTopLevel.getComponent())
        return;

    if (auto* previous = trackedTopLevel.getComponent())
    {
        previous->setMouseClickGrabsKeyboardFocus (trackedGrabbedFocusOnClick);

        if (auto* peer = previous->getPeer())
            EmbeddedWindow::setTakesKeys (*peer, true);
    }

    trackedTopLevel = topLevel;

    if (topLevel != nullptr)
        trackedGrabbedFocusOnClick = topLevel->getMouseClickGrabsKeyboardFocus();
}

void HostKeyboardFocus::walk (juce::Component& component)
{
    if (! isRecorded (component))
    {
        changed.push_back ({ &component, component.getMouseClickGrabsKeyboardFocus(), component.getWantsKeyboardFocus() });
        component.addComponentListener (this);
    }

    if (! isTextInput (component))
    {
        component.setMouseClickGrabsKeyboardFocus (false);
        component.setWantsKeyboardFocus (false);
    }

    for (auto* child : component.getChildren())
        walk (*child);
}

bool HostKeyboardFocus::isRecorded (const juce::Component& component) const
{
    for (const auto& c : changed)
        if (c.component.getComponent() == &component)
            return true;

    return false;
}

void HostKeyboardFocus::restoreComponents()
{
    for (const auto& c : changed)
    {
        if (auto* component = c.component.getComponent())
        {
            component->setMouseClickGrabsKeyboardFocus (c.grabsFocusOnClick);
            component->setWantsKeyboardFocus (c.wantsFocus);

            if (component != &editor)
                component->removeComponentListener (this);
        }
    }

    changed.clear();
}

void HostKeyboardFocus::restoreAll()
{
    restoreComponents();

    if (! propertySet)
        return;

    if (savedProperty.isVoid())
        editor.getProperties().remove (hostTransportKeysProperty());
    else
        editor.getProperties().set (hostTransportKeysProperty(), savedProperty);

    editor.setFocusContainerType (savedFocusContainer);

    savedProperty = juce::var();
    propertySet = false;
}

void HostKeyboardFocus::handleAsyncUpdate()
{
    if (! active || ! editor.isShowing())
        return;

    auto* focused = juce::Component::getCurrentlyFocusedComponent();

    // The window gave the focus back to the text input the press left (see mouseDown).
    if (focused != nullptr && leftTextInput != nullptr && activeTextInputAt (focused) == leftTextInput.getComponent())
    {
        focused->giveAwayKeyboardFocus();
        focused = nullptr;
    }

    leftTextInput = nullptr;

    // Focus in another window of ours (a menu, a dialog) stays there.
    const auto elsewhere = focused != nullptr && focused->getPeer() != editor.getPeer();
    auto* input = elsewhere ? nullptr : activeTextInputAt (focused);
    const auto typing = input != nullptr && input->isShowing() && input->isEnabled();
    takeKeys (typing);

    if (! elsewhere && ! typing)
        handBack();
}

void HostKeyboardFocus::takeKeys (bool takesKeys)
{
    if (auto* top = trackedTopLevel.getComponent())
        if (auto* peer = top->getPeer())
            EmbeddedWindow::setTakesKeys (*peer, takesKeys);
}

void HostKeyboardFocus::noteHostFocus()
{
    if (auto* peer = editor.getPeer())
        if (const auto focus = EmbeddedWindow::hostFocusWindow (*peer, hostFocus); focus != 0)
            hostFocus = focus;
}

bool HostKeyboardFocus::returnFocusToHost()
{
    auto* peer = editor.getPeer();

    if (peer == nullptr || ! EmbeddedWindow::isChildWindow (editor, editor.processor.wrapperType))
        return false;

    return EmbeddedWindow::hasKeyboardFocus (*peer) && EmbeddedWindow::giveFocusToHost (*peer, hostFocus);
}

// The press takes the focus to the editor's window before any component hears of it: where
// the host had it is noted while the pointer comes and moves over the editor.
void HostKeyboardFocus::mouseEnter (const juce::MouseEvent&)
{
    if (active)
        noteHostFocus();
}

void HostKeyboardFocus::mouseMove (const juce::MouseEvent&)
{
    if (active)
        noteHostFocus();
}

void HostKeyboardFocus::mouseDown (const juce::MouseEvent& e)
{
    if (! active)
        return;

    if (activeTextInputAt (e.eventComponent) != nullptr)
    {
        leftTextInput = nullptr;
    }
    else
    {
        // A click elsewhere ends typing: the text input lets the focus go, so it can go home.
        // When the press brings the keyboard back to the window (after the host had it, or
        // under a window manager that hands it to the top-level window on every click), the
        // window gives it to the text input that had it last: the hand-back takes it away.
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        auto* peer = editor.getPeer();
        auto* left = editor.isParentOf (focused) ? activeTextInputAt (focused) : nullptr;
        auto* restored = peer != nullptr ? activeTextInputAt (peer->getLastFocusedSubcomponent()) : nullptr;

        if (left != nullptr)
            focused->giveAwayKeyboardFocus();
        else if (editor.isParentOf (restored))
            left = restored;

        leftTextInput = left;
    }

    triggerAsyncUpdate();
}

void HostKeyboardFocus::globalFocusChanged (juce::Component*)
{
    if (active)
        triggerAsyncUpdate();
}

void HostKeyboardFocus::componentChildrenChanged (juce::Component&)
{
    if (active)
        walk (editor);
}

void HostKeyboardFocus::componentParentHierarchyChanged (juce::Component& component)
{
    if (&component == &editor)
    {
        update();
        return;
    }

    // A component may have left the editor: put everything back, then take what is still in it.
    if (active)
    {
        restoreComponents();
        walk (editor);
    }
}

void HostKeyboardFocus::componentBeingDeleted (juce::Component& component)
{
    changed.erase (std::remove_if (changed.begin(), changed.end(),
                                   [&component] (const Changed& c)
                                   { return c.component == nullptr || c.component.getComponent() == &component; }),
                   changed.end());
}
} // namespace dravo
