#include "ui/frame/DravoEditor.h"
#include "ui/frame/EmbeddedWindow.h"
#include "ui/frame/HostKeyboardFocus.h"
#include "ui/frame/Popover.h"
#include "ui/frame/TopBar.h"
#include "ui/panels/LensButton.h"
#include "ui/panels/LensCard.h"
#include "ui/panels/LightPathView.h"

#include "support/DesktopHost.h"
#include "support/ForeignHostWindow.h"
#include "support/ScopedDesktop.h"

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
    EXPECT_TRUE (editor.isKeyboardFocusContainer()) << "the window's own focus search stays out";
    EXPECT_FALSE (editor.knob.getWantsKeyboardFocus());
    EXPECT_FALSE (wrapper.getMouseClickGrabsKeyboardFocus()) << "the window's own component";

    wrapper.removeChildComponent (&editor);
    EXPECT_FALSE (focus.isActive()) << "out of the window";
    EXPECT_FALSE (editor.getProperties().contains (hostTransportKeysProperty()));
    EXPECT_FALSE (editor.isFocusContainer());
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

    // The host's window may be asked to take the keyboard: its answer comes as news.
    EXPECT_TRUE (focus.returnFocusToHost());
    settle();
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
    EXPECT_FALSE (EmbeddedWindow::giveFocusToHost (host.peer(), 0));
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

//==============================================================================
namespace
{
/** The first component of the tree (depth first, the root too) that is of the type and passes
    the test. */
template <typename Type>
Type* findIn (juce::Component& root, const std::function<bool (Type&)>& passes = {})
{
    if (auto* found = dynamic_cast<Type*> (&root); found != nullptr && (passes == nullptr || passes (*found)))
        return found;

    for (auto* child : root.getChildren())
        if (auto* found = findIn<Type> (*child, passes))
            return found;

    return nullptr;
}

/** An editor in a host's window of another program (ForeignHostWindow), the host keeping the
    keyboard on its own focus window, and the pointer over the editor, as it is before a press.
    As a plug-in format's wrapper does, a component of its own owns the editor's window. */
template <typename Editor>
struct InForeignHost
{
    explicit InForeignHost (juce::Point<int> size) : host (size)
    {
        editor.setSize (size.x, size.y);
        wrapper.setSize (size.x, size.y);
        wrapper.addAndMakeVisible (editor);
        host.embed (wrapper);
        host.setInputFocus (host.focusWindow());
        host.moveTo ({ 4, size.y - 4 });
        EXPECT_TRUE (host.settle());
    }

    /** A point of the component, from its top left, in the editor. */
    juce::Point<int> at (juce::Component& component, juce::Point<float> offset) const
    {
        return editor.getLocalPoint (&component, offset).roundToInt();
    }

    juce::Point<int> centreOf (juce::Component& component) const
    {
        return at (component, component.getLocalBounds().toFloat().getCentre());
    }

    test::ScopedDesktop desktop;
    std::unique_ptr<DravoProcessor> processor = HostKeyboardFocusTest::makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    Editor editor { *processor };
    juce::Component wrapper;
    test::ForeignHostWindow host;
};

/** The centre of the top bar zone's points on the bar's middle line, in the bar. */
juce::Point<float> zoneCentre (const TopBar& bar, int zone)
{
    juce::Range<float> span;
    const auto y = (float) bar.getHeight() / 2.0f;

    for (float x = 0.0f; x < (float) bar.getWidth(); x += 1.0f)
        if (bar.zoneAt ({ x, y }) == zone)
            span = span.isEmpty() ? juce::Range<float> (x, x + 1.0f) : span.getUnionWith (x + 1.0f);

    jassert (! span.isEmpty());
    return { span.getStart() + span.getLength() / 2.0f, y };
}
} // namespace

TEST_F (HostKeyboardFocusTest, AfterAnyPressTheKeyboardGoesBackWhereTheHostHadIt)
{
    SKIP_WITHOUT_DISPLAY();
    InForeignHost<DravoEditor> in ({ 960, 780 });
    auto& host = in.host;
    auto& bar = *findIn<TopBar> (in.editor);
    auto& lights = *findIn<LightPathView> (in.editor);
    auto& stretch = *in.editor.getKnob (ParamId::stretch);
    const auto dial = in.at (stretch, { (float) stretch.getWidth() / 2.0f, 33.0f });
    const auto emptyBar = in.at (bar, { 200.0f, 22.0f });
    ASSERT_EQ (bar.zoneAt ({ 200.0f, 22.0f }), TopBar::none);

    struct Case
    {
        const char* what;
        std::function<void()> act;
        std::function<bool()> opened;
    };

    const Case cases[] {
        { "a knob pressed", [&] { host.click (dial); }, {} },
        { "a knob dragged", [&] { host.drag (dial, dial - juce::Point<int> (0, 60)); }, {} },
        { "the top bar pressed", [&] { host.click (emptyBar); }, {} },
        { "the preset picker opened", [&] { host.click (in.at (bar, zoneCentre (bar, TopBar::presetName))); },
          [&] { return bar.getPicker().isVisible(); } },
        { "a lens card opened", [&] { host.click (in.at (lights.getBloomTile(), lights.getBloomTile().nameStrip().getCentre())); },
          [&] { return lights.getCard().isVisible(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto& stretchValue = *in.processor->getHostParameters().getRawParameterValue ("stretch");
        const auto before = stretchValue.load();
        c.act();
        ASSERT_TRUE (host.settle());

        if (c.opened != nullptr)
        {
            EXPECT_TRUE (c.opened()) << "a card is open";
        }

        EXPECT_EQ (host.inputFocus(), host.focusWindow());

        if (std::string (c.what) == "a knob dragged")
        {
            EXPECT_NE (stretchValue.load(), before) << "the drag turned the knob";
        }

        // The host's keys come to it, over the editor and away from it.
        host.clearKeys();
        host.typeKey (' ');
        host.moveAway();
        host.typeKey (' ');
        host.moveTo (dial);
        EXPECT_EQ (host.keysToHost(), (std::vector<test::ForeignHostWindow::Window> (2, host.focusWindow())));

        if (c.opened != nullptr)
        {
            host.click (emptyBar);
            ASSERT_TRUE (host.settle());
            EXPECT_FALSE (c.opened());
            EXPECT_EQ (host.inputFocus(), host.focusWindow());
        }
    }
}

TEST_F (HostKeyboardFocusTest, TheKeyboardGoesBackToTheHostsOwnWindowOrToTheTopLevelWindowsChoice)
{
    SKIP_WITHOUT_DISPLAY();
    InForeignHost<TestEditor> in ({ 300, 160 });
    HostKeyboardFocus focus (in.editor, {});
    auto& host = in.host;

    struct Case
    {
        const char* what;
        test::ForeignHostWindow::Window before, after;
    };

    // From another top-level window (the user clicked there, then came to the editor), the
    // editor's top-level window is asked for it, as a window manager asks on a click.
    const Case cases[] { { "the host's own entry window", host.entryWindow(), host.entryWindow() },
                         { "the host's focus window", host.focusWindow(), host.focusWindow() },
                         { "the host's main window", host.mainWindow(), host.focusWindow() },
                         { "the top-level window holding the editor's", host.topLevel(), host.focusWindow() } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        host.setInputFocus (c.before);
        host.moveTo (in.centreOf (in.editor.panel));
        host.click (in.centreOf (in.editor.knob));
        ASSERT_TRUE (host.settle());
        EXPECT_EQ (host.inputFocus(), c.after);
    }
}

TEST_F (HostKeyboardFocusTest, KeysTypedOverTheEditorReachTheHostWhoseWindowHoldsIt)
{
    SKIP_WITHOUT_DISPLAY();
    InForeignHost<TestEditor> in ({ 300, 160 });
    HostKeyboardFocus focus (in.editor, {});
    auto& host = in.host;

    for (const auto holding : { host.topLevel(), host.focusWindow() })
    {
        host.setInputFocus (holding);
        host.moveTo (in.centreOf (in.editor.panel));
        host.clearKeys();
        host.typeKey ('q');
        EXPECT_EQ (host.keysToHost(), (std::vector<test::ForeignHostWindow::Window> { holding }));
        EXPECT_EQ (host.inputFocus(), holding);
    }
}

TEST_F (HostKeyboardFocusTest, ATextFieldKeepsTheKeyboardUntilItIsLeft)
{
    SKIP_WITHOUT_DISPLAY();
    InForeignHost<TestEditor> in ({ 300, 160 });
    HostKeyboardFocus focus (in.editor, {});
    auto& host = in.host;
    const auto editorWindow = (test::ForeignHostWindow::Window) in.editor.getPeer()->getNativeHandle();
    const auto typeInto = [&] (const char* text)
    {
        host.click (in.centreOf (in.editor.text));
        ASSERT_TRUE (host.settle());
        EXPECT_TRUE (in.editor.text.hasKeyboardFocus (false));
        EXPECT_EQ (host.inputFocus(), editorWindow) << "typing";

        host.clearKeys();
        host.type (text);
        EXPECT_TRUE (host.keysToHost().empty());
    };
    const auto pressAndExpectTheHostsKeyboard = [&] (juce::Component& pressed)
    {
        host.click (in.centreOf (pressed));
        ASSERT_TRUE (host.settle());
        EXPECT_FALSE (in.editor.text.hasKeyboardFocus (false));
        EXPECT_EQ (host.inputFocus(), host.focusWindow());

        host.clearKeys();
        host.typeKey (' ');
        EXPECT_EQ (host.keysToHost(), (std::vector<test::ForeignHostWindow::Window> { host.focusWindow() }));
    };

    typeInto ("Dusk");
    EXPECT_EQ (in.editor.text.getText(), "Dusk");

    // Left for a knob: the keyboard goes back to the host; nor does a later press give the
    // field the keyboard again.
    pressAndExpectTheHostsKeyboard (in.editor.knob);
    pressAndExpectTheHostsKeyboard (in.editor.panel);

    // Typing, the user goes to the host, then comes back with a press on a knob: the window
    // would give the field the keyboard again, as it had it when the window lost it.
    typeInto ("!");
    EXPECT_EQ (in.editor.text.getText().length(), 5);
    host.setInputFocus (host.focusWindow());
    ASSERT_TRUE (host.settle());
    pressAndExpectTheHostsKeyboard (in.editor.knob);

    // A click back into the field types again.
    typeInto ("?");
    EXPECT_EQ (in.editor.text.getText().length(), 6);
}

TEST_F (HostKeyboardFocusTest, TheSavePresetNameTakesTypedTextAndGivesTheKeyboardBackWhenLeft)
{
    SKIP_WITHOUT_DISPLAY();
    InForeignHost<DravoEditor> in ({ 960, 780 });
    auto& host = in.host;
    auto& bar = *findIn<TopBar> (in.editor);

    host.click (in.at (bar, zoneCentre (bar, TopBar::savePreset)));
    ASSERT_TRUE (host.settle());
    auto* dialog = bar.getSaveDialog();
    ASSERT_NE (dialog, nullptr);
    auto* field = dialog->getTextEditor ("name");
    ASSERT_NE (field, nullptr);
    EXPECT_TRUE (field->hasKeyboardFocus (false));

    host.clearKeys();
    host.type ("Dusk");   // replaces the selected prefill
    EXPECT_EQ (field->getText(), "Dusk");
    EXPECT_TRUE (host.keysToHost().empty());

    // Left for a press beside it, under a window manager that first gives the top-level window
    // the keyboard on every click: the dialog stays, the keyboard goes back to the host.
    host.setInputFocus (host.topLevel());
    host.click (in.at (*dialog, { 20.0f, (float) dialog->getHeight() - 20.0f }));
    ASSERT_TRUE (host.settle());
    EXPECT_EQ (bar.getSaveDialog(), dialog);
    EXPECT_FALSE (field->hasKeyboardFocus (false));
    EXPECT_EQ (host.inputFocus(), host.focusWindow());
    host.typeKey (' ');
    EXPECT_EQ (host.keysToHost(), (std::vector<test::ForeignHostWindow::Window> { host.focusWindow() }));
    EXPECT_EQ (field->getText(), "Dusk");

    // A click back into the field types again.
    host.click (in.centreOf (*field));
    ASSERT_TRUE (host.settle());
    EXPECT_TRUE (field->hasKeyboardFocus (false));
    host.clearKeys();
    host.type ("Dawn");   // replaces the text, all selected as the field gets the keyboard
    EXPECT_EQ (field->getText(), "Dawn");
    EXPECT_TRUE (host.keysToHost().empty());

    auto* cancel = findIn<juce::Button> (*dialog, [] (juce::Button& b) { return b.getButtonText() == "Cancel"; });
    ASSERT_NE (cancel, nullptr);
    host.click (in.centreOf (*cancel));
    ASSERT_TRUE (host.settle());
    EXPECT_EQ (bar.getSaveDialog(), nullptr);
    EXPECT_EQ (host.inputFocus(), host.focusWindow());
    EXPECT_EQ (in.processor->getUserPresetFiles().size(), 0);
}
