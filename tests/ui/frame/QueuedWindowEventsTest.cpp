#include "ui/frame/QueuedWindowEvents.h"

#include "support/DesktopHost.h"
#include "support/MessagePump.h"
#include "support/WindowSystemEvents.h"

#include <gtest/gtest.h>

namespace
{
using namespace dravo;
using test::WindowSystemEvents;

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

    auto* closeButton = window.getCloseButton();
    ASSERT_NE (closeButton, nullptr);
    WindowSystemEvents::click (*window.getPeer(), window.getLocalPoint (closeButton, closeButton->getLocalBounds().getCentre()));
    ASSERT_GT (WindowSystemEvents::readInWithAnotherCall(), 0);

    test::pumpPendingMessages();
    EXPECT_FALSE (window.closed);

    QueuedWindowEvents::deliver();
    EXPECT_TRUE (window.closed);
    EXPECT_EQ (WindowSystemEvents::readInWithAnotherCall(), 0);

    // Nothing waiting: nothing happens.
    QueuedWindowEvents::deliver();

    window.clearContentComponent();
    window.removeFromDesktop();
    EXPECT_TRUE (test::DesktopHost::settle());
}
} // namespace
