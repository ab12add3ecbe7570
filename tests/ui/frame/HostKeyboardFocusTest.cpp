#include "ui/frame/DravoEditor.h"
#include "ui/frame/EmbeddedWindow.h"
#include "ui/frame/HostKeyboardFocus.h"
#include "ui/frame/Popover.h"

#include "support/DesktopHost.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
using namespace dravo;

/** A plug-in window's content: a knob, a button, a panel with a child, a text field. */
struct TestEditor : juce::AudioProcessorEditor
{
    explicit TestEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p)
    {
        for (auto* c : std::initializer_list<juce::Component*> { &knob, &button, &panel, &text })
            addAndMakeVisible (c);

        panel.addAndMakeVisible (inPanel);
        knob.setBounds (10, 10, 60, 60);
        button.setBounds (80, 10, 60, 24);
        panel.setBounds (10, 80, 130, 60);
        inPanel.setBounds (5, 5, 50, 20);
        text.setBounds (150, 10, 120, 24);

        // Everything would take the keyboard on a click, as the framework's widgets may.
        for (auto* c : std::initializer_list<juce::Component*> { this, &knob, &button, &panel, &inPanel, &text })
        {
            c->setWantsKeyboardFocus (true);
            c->setMouseClickGrabsKeyboardFocus (true);
        }

        setSize (300, 160);
    }

    juce::Slider knob;
    juce::TextButton button { "B" };
    juce::Component panel, inPanel;
    juce::TextEditor text;
};

/** Both focus settings of every component of a tree. */
using FocusSettings = std::map<const juce::Component*, std::pair<bool, bool>>;

FocusSettings settingsOf (const juce::Component& root)
{
    FocusSettings settings { { &root, { root.getMouseClickGrabsKeyboardFocus(), root.getWantsKeyboardFocus() } } };

    for (auto* child : root.getChildren())
        settings.merge (settingsOf (*child));

    return settings;
}

/** Components the framework makes and replaces by itself (a text field's caret) come and go;
    every one in both trees must have its settings as before. */
::testing::AssertionResult sameSettings (const FocusSettings& now, const FocusSettings& before)
{
    int compared = 0;

    for (const auto& [component, settings] : before)
    {
        if (const auto found = now.find (component); found != now.end())
        {
            if (found->second != settings)
                return ::testing::AssertionFailure() << "changed: " << typeid (*component).name();

            ++compared;
        }
    }

    if (compared < 6)
        return ::testing::AssertionFailure() << "only " << compared << " components left to compare";

    return ::testing::AssertionSuccess();
}

/** Delivers the window system's news (focus moved) and every message that follows from it or
    was posted before (hand-backs are asynchronous). */
void settle()
{
    EXPECT_TRUE (test::DesktopHost::settle());
}

struct HostKeyboardFocusTest : ::testing::Test
{
    /** A processor of the given wrapper, as a plug-in format's wrapper makes it. */
    static std::unique_ptr<DravoProcessor> makeProcessor (juce::AudioProcessor::WrapperType wrapper)
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
        auto p = std::make_unique<DravoProcessor> (true);
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        return p;
    }

    HostKeyboardFocus::HandBack counting()
    {
        return [this] { ++handBacks; return true; };
    }

    std::unique_ptr<DravoProcessor> processor = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    TestEditor editor { *processor };
    juce::Component hostWindow;
    int handBacks = 0;
};
} // namespace

//==============================================================================
TEST (HostTransportKeys, TheEditorOrAnyParentCarriesThem)
{
    juce::Component editor, panel, card;
    editor.addChildComponent (panel);
    panel.addChildComponent (card);

    EXPECT_FALSE (hostTransportKeysActive (&card));
    editor.getProperties().set (hostTransportKeysProperty(), true);
    EXPECT_TRUE (hostTransportKeysActive (&card));
    EXPECT_TRUE (hostTransportKeysActive (&editor));
    EXPECT_EQ (hostTransportKeysProperty().toString(), "dravo.hostTransportKeys");

    editor.getProperties().set (hostTransportKeysProperty(), false);
    EXPECT_FALSE (hostTransportKeysActive (&card));
    EXPECT_FALSE (hostTransportKeysActive (nullptr));
}

TEST_F (HostKeyboardFocusTest, EmbeddedNothingButTextTakesTheKeyboard)
{
    SKIP_WITHOUT_DISPLAY();
    hostWindow.setSize (400, 300);
    test::DesktopHost host (hostWindow);
    test::DesktopHost embedded (editor, host.peer(), { 20, 20 });
    editor.getProperties().set (hostTransportKeysProperty(), "the host's own");
    const auto before = settingsOf (editor);

    {
        HostKeyboardFocus focus (editor, counting());
        ASSERT_TRUE (focus.isActive());
        EXPECT_TRUE ((bool) editor.getProperties()[hostTransportKeysProperty()]);

        for (const auto& [component, was] : settingsOf (editor))
        {
            const auto isText = component == &editor.text;
            EXPECT_EQ (component->getMouseClickGrabsKeyboardFocus(), isText) << component->getName();
            EXPECT_EQ (component->getWantsKeyboardFocus(), isText) << component->getName();
        }

        // Panels added later, at any depth, are found too.
        juce::Component late, lateChild;
        late.setWantsKeyboardFocus (true);
        lateChild.setWantsKeyboardFocus (true);
        editor.addAndMakeVisible (late);
        EXPECT_FALSE (late.getWantsKeyboardFocus());
        EXPECT_FALSE (late.getMouseClickGrabsKeyboardFocus());
        editor.inPanel.addAndMakeVisible (lateChild);
        EXPECT_FALSE (lateChild.getWantsKeyboardFocus());

        // One that leaves the editor gets its own settings back.
        editor.removeChildComponent (&late);
        EXPECT_TRUE (late.getWantsKeyboardFocus());
        EXPECT_TRUE (late.getMouseClickGrabsKeyboardFocus());

        editor.inPanel.removeChildComponent (&lateChild);
    }

    EXPECT_TRUE (sameSettings (settingsOf (editor), before));
    EXPECT_EQ (editor.getProperties()[hostTransportKeysProperty()].toString(), "the host's own");
}

TEST_F (HostKeyboardFocusTest, HandBacksComeOncePerTurnAndNotWhileTyping)
{
    SKIP_WITHOUT_DISPLAY();
    hostWindow.setSize (400, 300);
    test::DesktopHost host (hostWindow);
    test::DesktopHost embedded (editor, host.peer(), { 20, 20 });
    HostKeyboardFocus focus (editor, counting());

    // The window system's focus in the editor's window first, and its news delivered: from
    // here on the focus moves inside the window only, as the counting hand-back leaves it.
    editor.getPeer()->grabFocus();
    settle();
    ASSERT_TRUE (EmbeddedWindow::hasKeyboardFocus (*editor.getPeer()));
    handBacks = 0;

    // Three presses in one turn of the message loop: one hand-back.
    for (int i = 0; i < 3; ++i)
    {
        embedded.wait (1000);
        embedded.click ({ 40.0f, 40.0f });
    }
    EXPECT_EQ (handBacks, 0) << "not before the message loop turns";
    settle();
    EXPECT_EQ (handBacks, 1);

    // Typing: a press into the text field keeps the keyboard there.
    editor.text.grabKeyboardFocus();
    ASSERT_TRUE (editor.text.hasKeyboardFocus (false));
    embedded.wait (1000);
    embedded.click (editor.text.getBounds().toFloat().getCentre());
    settle();
    EXPECT_EQ (handBacks, 1);
    EXPECT_TRUE (editor.text.hasKeyboardFocus (false));

    // A press elsewhere ends the typing at once, and the keyboard goes home. (With the
    // window system's focus left in the editor's window, as this hand-back leaves it, the
    // framework may give the text field the focus again later: a real hand-back moves it.)
    embedded.wait (1000);
    embedded.click (editor.panel.getBounds().toFloat().getCentre());
    EXPECT_FALSE (editor.text.hasKeyboardFocus (false));
    settle();
    EXPECT_EQ (handBacks, 2);

}

TEST_F (HostKeyboardFocusTest, FollowsTheEditorIntoAndOutOfTheHostsWindow)
{
    SKIP_WITHOUT_DISPLAY();
    hostWindow.setSize (400, 300);
    test::DesktopHost host (hostWindow);

    // As a plug-in format's wrapper does: its own component owns the window in the host's.
    juce::Component wrapper;
    wrapper.setSize (300, 160);
    wrapper.setMouseClickGrabsKeyboardFocus (true);
    test::DesktopHost embedded (wrapper, host.peer(), { 20, 20 });
    const auto before = settingsOf (editor);

    HostKeyboardFocus focus (editor, {});
    EXPECT_FALSE (focus.isActive()) << "no window yet";
    EXPECT_FALSE (hostTransportKeysActive (&editor));

    wrapper.addAndMakeVisible (editor);
    EXPECT_TRUE (focus.isActive());
    EXPECT_TRUE (hostTransportKeysActive (&editor.inPanel));
    EXPECT_FALSE (editor.knob.getWantsKeyboardFocus());
    EXPECT_FALSE (wrapper.getMouseClickGrabsKeyboardFocus()) << "the window's own component";

    wrapper.removeChildComponent (&editor);
    EXPECT_FALSE (focus.isActive()) << "out of the window";
    EXPECT_FALSE (editor.getProperties().contains (hostTransportKeysProperty()));
    EXPECT_TRUE (sameSettings (settingsOf (editor), before));
    EXPECT_TRUE (wrapper.getMouseClickGrabsKeyboardFocus());
}

TEST_F (HostKeyboardFocusTest, TheDefaultHandBackGivesTheKeyboardToTheHostsWindow)
{
    SKIP_WITHOUT_DISPLAY();
    hostWindow.setSize (400, 300);
    test::DesktopHost host (hostWindow);
    test::DesktopHost embedded (editor, host.peer(), { 20, 20 });
    HostKeyboardFocus focus (editor, {});
    ASSERT_TRUE (focus.isActive());
    settle();

    auto& editorWindow = *editor.getPeer();
    editorWindow.grabFocus();
    ASSERT_TRUE (EmbeddedWindow::hasKeyboardFocus (editorWindow));

    EXPECT_TRUE (focus.returnFocusToHost());
    EXPECT_FALSE (EmbeddedWindow::hasKeyboardFocus (editorWindow));
    EXPECT_TRUE (EmbeddedWindow::hasKeyboardFocus (host.peer()));

    // The keyboard is not the editor's to give away now.
    EXPECT_FALSE (focus.returnFocusToHost());

    // The window system's focus in the editor's window, its news delivered; then a click on
    // the knob: the keyboard ends with the host by itself.
    editorWindow.grabFocus();
    settle();
    embedded.click (editor.knob.getBounds().toFloat().getCentre());
    settle();
    EXPECT_FALSE (EmbeddedWindow::hasKeyboardFocus (editorWindow));
    EXPECT_TRUE (EmbeddedWindow::hasKeyboardFocus (host.peer()));

    // Typing in the text field, then a click on the knob: the keyboard ends with the host.
    editor.text.grabKeyboardFocus();
    settle();
    EXPECT_TRUE (EmbeddedWindow::hasKeyboardFocus (editorWindow)) << "typing keeps it";
    embedded.wait (1000);
    embedded.click (editor.knob.getBounds().toFloat().getCentre());
    settle();
    EXPECT_FALSE (editor.text.hasKeyboardFocus (false));
    EXPECT_TRUE (EmbeddedWindow::hasKeyboardFocus (host.peer()));
    EXPECT_FALSE (EmbeddedWindow::hasKeyboardFocus (editorWindow));

    // A top-level window has no host window to give it to.
    EXPECT_FALSE (EmbeddedWindow::giveFocusToParent (host.peer()));
}

TEST_F (HostKeyboardFocusTest, AStandaloneWindowIsLeftAlone)
{
    SKIP_WITHOUT_DISPLAY();
    auto standalone = makeProcessor (juce::AudioProcessor::wrapperType_Standalone);
    ASSERT_EQ (standalone->wrapperType, juce::AudioProcessor::wrapperType_Standalone);
    TestEditor own (*standalone);
    const auto before = settingsOf (own);

    test::DesktopHost window (own);
    HostKeyboardFocus focus (own, {});
    settle();
    EXPECT_FALSE (focus.isActive());
    EXPECT_FALSE (own.getProperties().contains (hostTransportKeysProperty()));
    EXPECT_TRUE (sameSettings (settingsOf (own), before));
    EXPECT_FALSE (focus.returnFocusToHost());
}

TEST_F (HostKeyboardFocusTest, WithoutAWindowNothingChanges)
{
    const auto before = settingsOf (editor);
    HostKeyboardFocus focus (editor, counting());
    EXPECT_FALSE (focus.isActive());
    EXPECT_FALSE (hostTransportKeysActive (&editor));
    EXPECT_TRUE (sameSettings (settingsOf (editor), before));
}

TEST_F (HostKeyboardFocusTest, ThePluginsEditorEmbedded)
{
    SKIP_WITHOUT_DISPLAY();
    hostWindow.setSize (1000, 800);
    test::DesktopHost host (hostWindow);
    DravoEditor dravo (*processor);
    dravo.setSize (960, 780);
    test::DesktopHost embedded (dravo, host.peer(), { 0, 0 });

    ASSERT_NE (dravo.getHostKeyboardFocus(), nullptr);
    EXPECT_TRUE (dravo.getHostKeyboardFocus()->isActive());
    EXPECT_TRUE (hostTransportKeysActive (&dravo.getLoopView()));

    for (const auto& [component, settings] : settingsOf (dravo))
        EXPECT_FALSE (settings.first || settings.second) << typeid (*component).name();

    // A card opened with focus leaves the keyboard alone.
    struct Card : Popover
    {
        int itemAt (juce::Point<float>) override { return -1; }
        void itemClicked (int) override {}
        void paintContent (juce::Graphics&) override {}
    } card;

    card.attachTo (dravo.getLoopView(), {});
    card.setCard ({ 10, 10, 200, 100 });
    card.show (true);
    EXPECT_FALSE (card.hasKeyboardFocus (false));
    EXPECT_FALSE (card.getWantsKeyboardFocus());
}
