#pragma once

#include "ui/frame/EmbeddedWindow.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

namespace dravo
{
/** True when the component or one of its parents carries the property
    "dravo.hostTransportKeys" with a true value: the host keeps the keyboard, so nothing of
    the editor should take the focus (popovers, the loop view). Message thread. */
bool hostTransportKeysActive (const juce::Component* component);

/** The property's name, made once. */
const juce::Identifier& hostTransportKeysProperty();

/** Keeps the host's own keys (above all its transport's space bar) working while the user
    clicks around an editor that sits inside the host's window.

    While active (the editor has a native window, and that window is a child of the host's, or
    a custom hand-back was given): every component of the editor except text inputs stops
    taking the keyboard focus, on clicks or otherwise; the editor carries the property
    "dravo.hostTransportKeys"; and whenever the focus lands in the editor it is handed back to
    the host's window, except while the user types into an active text input. The hand-backs
    asked for within one turn of the message loop become one. In a top-level window (the
    stand-alone application) it does nothing.

    The keyboard goes back to where the host had it before the press: the host's focus is
    noted while the pointer moves over the editor (a press takes the focus to the editor's
    window before any component hears of it). Keys typed over the editor while no text input
    takes them are left to the host's windows.

    Everything it changed is put back when it goes inactive and when it is destroyed; it must
    be destroyed before the editor. Message thread only.
*/
class HostKeyboardFocus : private juce::MouseListener,
                          private juce::FocusChangeListener,
                          private juce::ComponentListener,
                          private juce::AsyncUpdater
{
public:
    /** Gives the focus back; true when it did. */
    using HandBack = std::function<bool()>;

    /** An empty hand-back means returnFocusToHost. */
    HostKeyboardFocus (juce::AudioProcessorEditor& editor, HandBack handBack);
    ~HostKeyboardFocus() override;

    /** Re-evaluates whether it is active and applies or undoes its changes. Called on
        construction and whenever the editor's parent hierarchy changes. */
    void update();

    bool isActive() const noexcept { return active; }

    /** The default hand-back: the focus goes from the editor's child window back to the host's
        window that had it, or to the host's top-level window (EmbeddedWindow::giveFocusToHost). */
    bool returnFocusToHost();

private:
    struct Changed
    {
        juce::Component::SafePointer<juce::Component> component;
        bool grabsFocusOnClick;
        bool wantsFocus;
    };

    void handleAsyncUpdate() override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void globalFocusChanged (juce::Component* focused) override;
    void componentChildrenChanged (juce::Component&) override;
    void componentParentHierarchyChanged (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;

    void track (juce::Component* topLevel);
    void walk (juce::Component& component);
    void restoreComponents();
    void restoreAll();
    bool isRecorded (const juce::Component& component) const;
    void noteHostFocus();
    void takeKeys (bool takesKeys);

    juce::AudioProcessorEditor& editor;
    HandBack handBack;
    juce::Component::SafePointer<juce::Component> trackedTopLevel;
    std::vector<Changed> changed;
    juce::var savedProperty;
    juce::Component::FocusContainerType savedFocusContainer = juce::Component::FocusContainerType::none;
    EmbeddedWindow::WindowId hostFocus = 0;
    juce::Component::SafePointer<juce::Component> leftTextInput;
    const bool customHandBack;
    bool active = false;
    bool trackedGrabbedFocusOnClick = false;
    bool propertySet = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostKeyboardFocus)
};
} // namespace dravo
