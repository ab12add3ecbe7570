#include "ui/frame/QueuedWindowEvents.h"

#include "support/DesktopHost.h"
#include "support/MessagePump.h"
#include "support/WindowSystemEvents.h"

#include <gtest/gtest.h>

namespace
{
using namespace dravo;
using test::WindowSystemEvents;

/** What reaches a component from the mouse. */
struct MouseCounts : juce::MouseListener
{
    void mouseDown (const juce::MouseEvent&) override { ++presses; }
    void mouseDrag (const juce::MouseEvent&) override { ++drags; }
    void mouseUp (const juce::MouseEvent&) override { ++releases; }

    int presses = 0, drags = 0, releases = 0;
};

/** The stand-alone application's window, with the framework's own title bar; it notes a close
    instead of quitting. */
struct AppWindow : juce::DocumentWindow
{
    AppWindow() : juce::DocumentWindow ("Dravo", juce::Colours::darkgrey, juce::DocumentWindow::allButtons)
    {
        setUsingNativeTitleBar (false);
        content.setSize (400, 300);
        setContentNonOwned (&content, true);
    }

    void closeButtonPressed() override { closed = true; }

    juce::Component content;
    bool closed = false;
};

// A click that arrives while the framework is busy with another call to the display is read in
// with that call's answer. The framework's loop waits for the connection to turn readable, so
// the click would wait for some later event; the editor's tick hands it on.
TEST (QueuedWindowEvents, AClickReadInWithAnotherCallIsHandedOn)
{
    SKIP_WITHOUT_DISPLAY();

    AppWindow window;
    window.setTopLeftPosition (40, 40);
    window.addToDesktop();
    window.setVisible (true);
    ASSERT_TRUE (test::DesktopHost::settle());

    auto& peer = *window.getPeer();
    auto* closeButton = window.getCloseButton();
    ASSERT_NE (closeButton, nullptr);
    const auto onClose = window.getLocalPoint (closeButton, closeButton->getLocalBounds().getCentre());

    // The title bar's buttons are made anew when the window goes on the desktop: listened to now.
    MouseCounts onCloseButton;
    closeButton->addMouseListener (&onCloseButton, false);
    const auto forget = [&]
    {
        window.closed = false;
        onCloseButton = {};
    };

    // The framework alone leaves the click waiting, unless some other event reaches the shared
    // display meanwhile and wakes its loop, which then takes the click too: such a round shows
    // nothing, and the click is made again until one round shows it waiting. The cap only
    // bounds a display that never falls quiet.
    bool leftWaiting = false;

    for (int round = 0; round < 200 && ! leftWaiting; ++round)
    {
        forget();
        WindowSystemEvents::click (peer, onClose);
        ASSERT_EQ (WindowSystemEvents::clicksReadInWithAnotherCall (peer), 2) << "a press and a release, read in";

        test::pumpPendingMessages();
        leftWaiting = onCloseButton.presses == 0 && WindowSystemEvents::clicksReadInWithAnotherCall (peer) == 2;
    }

    ASSERT_TRUE (leftWaiting) << "the display never fell quiet long enough to show a click left waiting";
    EXPECT_FALSE (window.closed);

    QueuedWindowEvents::deliver();
    EXPECT_EQ (onCloseButton.presses, 1);
    EXPECT_EQ (onCloseButton.releases, 1);
    EXPECT_EQ (WindowSystemEvents::clicksReadInWithAnotherCall (peer), 0);

    // The real pointer is the display's too: moved off the button between the press and the
    // release, it makes the click a drag, which closes nothing.
    EXPECT_EQ (window.closed, onCloseButton.drags == 0);

    // Nothing waiting: nothing happens.
    forget();
    QueuedWindowEvents::deliver();
    EXPECT_EQ (onCloseButton.presses + onCloseButton.releases, 0);
    EXPECT_FALSE (window.closed);

    closeButton->removeMouseListener (&onCloseButton);
    window.clearContentComponent();
    window.removeFromDesktop();
    EXPECT_TRUE (test::DesktopHost::settle());
}
} // namespace
