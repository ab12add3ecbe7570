/*
 * Drives the top bar through its preset arrows, save dialog, export button, menus and painting,
 * and checks what reaches the processor. A fixture builds the bar in a plain window over an
 * offline processor, and the last test builds its own set because it needs real keyboard focus.
 * File work runs off the message thread, so a test starts a read or save, then settles it by
 * running ticks that refresh the bar until the result is taken in. Stalled openers, writers and
 * listings hold that work at a known point, and the tests inspect the bar there before releasing
 * it. Tests that route real mouse input skip themselves when there is no display.
 */
#include "core/DravoProcessor.h"
#include "core/PresetFile.h"
#include "ui/frame/DravoEditor.h"
#include "ui/frame/LookAndFeel.h"
#include "ui/frame/Theme.h"
#include "ui/frame/ThemeDrawing.h"
#include "ui/frame/TopBar.h"

#include "support/ChildOf.h"
#include "support/DesktopHost.h"
#include "support/FakePrintRunner.h"
#include "support/GestureRecorder.h"
#include "support/MessagePump.h"
#include "support/MouseEvents.h"
#include "support/PixelProbe.h"
#include "support/PresetSettle.h"
#include "support/ProcessorTestSeam.h"
#include "support/RepaintLog.h"
#include "support/ScopedDesktop.h"
#include "support/Snapshot.h"
#include "support/Stall.h"
#include "support/StalledOpens.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using namespace dravo;
using test::FakeRunner;
using Runner = DravoProcessor::PrintRunner;

constexpr float barY = 22.0f;   // the middle of the 44 px bar
// The 912 px bar starts 24 px in, which leaves the same 24 px at the right of a 960 px window. The
// positions expected in the editor tests rest on this origin too.
const juce::Point<int> barOrigin { 24, 12 };

/** A point of the bar in the window's (and the editor's) coordinates. */
juce::Point<float> inWindowOf (juce::Point<float> p)
{
    // Only a shift, with no scaling: the bar's (580, 22) becomes (604, 34) in the window. It holds
    // while the window is at its 960 x 780 size.
    return p + barOrigin.toFloat();
}

/** A window of the editor's size with the bar where the editor puts it, over an offline
    processor whose Music folder is a temp folder, with a stand-in export runner. */
class TopBarTest : public ::testing::Test
{
protected:
    // The look and feel goes on the window, and the bar inherits it as a child. The onRefract hook
    // counts calls, so a test can tell that REFRACT acted without looking at the sound.
    TopBarTest()
    {
        window.setLookAndFeel (&theme);
        window.setSize (960, 780);
        window.addAndMakeVisible (bar);
        bar.setBounds (juce::Rectangle<int> (912, 44) + barOrigin);
        bar.onRefract = [this] { ++refracts; };
    }

    // A component does not own its look and feel, so the window lets go of the theme before either
    // of them is destroyed.
    ~TopBarTest() override { window.setLookAndFeel (nullptr); }

    /** A point of the bar in the window's coordinates. */
    static juce::Point<float> inWindow (juce::Point<float> p) { return inWindowOf (p); }

    juce::File folder() const { return processor.getPresetsFolder(); }

    /** Preset files saved under the names; the last saved is current. */
    juce::Array<juce::File> saveFiles (std::initializer_list<const char*> names)
    {
        // Saves in the order given, so the last name becomes the current preset. Callers pass
        // names in alphabetical order and then index the returned list by position, so files[0] is
        // Alpha whichever of the two orders the list follows.
        for (const auto* name : names)
            EXPECT_TRUE (processor.savePresetFile (name)) << name;

        return processor.getUserPresetFiles();
    }

    /** One step of the arrows, seen through as the editor's ticks see it: a user file read and
        applied, or stepped over. */
    void step (int delta)
    {
        // stepPreset may only start a file read, so the preset has not necessarily changed when it
        // returns. Settling runs the refresh until the read is done. A failed ASSERT here ends
        // this helper, not the test that called it.
        bar.stepPreset (delta);
        ASSERT_TRUE (test::settlePresetRead (processor, [this] { bar.refresh(); }));
    }

    /** The "Save preset" dialog's name field. */
    juce::TextEditor& nameField()
    {
        // Looks the dialog up afresh on each call, because a failed save can close one dialog and
        // open another. EXPECT is used since the ASSERT macros need a function that returns void.
        // A dialog must be open when this is called.
        auto* dialog = bar.getSaveDialog();
        EXPECT_NE (dialog, nullptr);
        return *dialog->getTextEditor ("name");
    }

    /** Answers the dialog with its Return (true) or Escape key, as its buttons' shortcuts, and
        sees a save it asked for through, as the editor's ticks do. */
    void answerDialog (bool save)
    {
        // Escape goes through the same path: with no save under way there is nothing to wait for
        // and the settle has to succeed at once. Use pressInDialog instead when a writer is
        // stalled, as settling would wait for it.
        pressInDialog (save);
        ASSERT_TRUE (test::settlePresetSave (processor, [this] { bar.refresh(); }));
    }

    // Sends the key and delivers the dialog's answer, but does not wait for the save. Tests that
    // look at the bar while a write is still held need this form.
    void pressInDialog (bool save)
    {
        auto* dialog = bar.getSaveDialog();
        ASSERT_NE (dialog, nullptr);
        // The call goes through juce::Component, where keyPressed is public; juce::AlertWindow
        // narrows its own override to protected.
        static_cast<juce::Component*> (dialog)->keyPressed (juce::KeyPress (save ? juce::KeyPress::returnKey : juce::KeyPress::escapeKey));
        // JUCE reports the end of a modal component through the message queue, so the bar does not
        // hear the answer until the pending messages have run.
        test::pumpPendingMessages();
    }

    // Members are destroyed from the bottom up. The bar holds on to the processor and the runner,
    // so it is declared after both and goes first.
    test::ScopedDesktop desktop;
    DravoProcessor processor { true };
    FakeRunner runner;
    theme::LookAndFeel theme;
    juce::Component window;
    TopBar bar { processor, &runner };
    int refracts = 0;
};

float presetParameterValue (DravoProcessor& p, const char* id)
{
    // Returns the normalised value, 0 to 1, not the one in the parameter's own units. The id must
    // name an existing parameter, as the pointer is used unchecked.
    return p.getHostParameters().getParameter (id)->getValue();
}

void setPresetParameterValue (DravoProcessor& p, const char* id, float normalised)
{
    // Takes the path a host or control would, listeners included, and expects a value already
    // normalised to 0 to 1.
    p.getHostParameters().getParameter (id)->setValueNotifyingHost (normalised);
}
} // namespace

//==============================================================================
TEST_F (TopBarTest, ZonesTooltipsAndHintKeys)
{
    // The box's left edge is a fraction, so it is compared with a tolerance. Moving the box to x =
    // 0 then lets its top and size be compared exactly.
    const auto box = bar.presetBoxArea();
    EXPECT_NEAR (box.getX(), 283.52f, 1.0e-4f);
    EXPECT_EQ (box.withX (0.0f), juce::Rectangle<float> (0.0f, 5.0f, 272.0f, 34.0f));
    const auto exportCentre = bar.exportButtonArea().getCentre();

    struct Case
    {
        juce::Point<float> at;
        int zone;
        const char* hintKey;
        const char* tooltip;
    };

    // The box spans 283.52 to 555.52, with 36 px arrows at its ends. Its left edge already counts
    // as the previous arrow and 319.52 as the name. At the other end 519.52 is still the save
    // button, 519.6 is the next arrow and 555.52 is outside. The point at y = 2 lies above the
    // box, which starts at y = 5.
    const Case cases[] {
        { { 300.0f, barY }, TopBar::previousPreset, "presets", "The previous or next preset." },
        { { box.getX(), barY }, TopBar::previousPreset, "presets", "The previous or next preset." },
        { { box.getX() + 36.0f, barY }, TopBar::presetName, "presets",
          "Presets: click for the list. A dot means you've changed it." },
        { { 400.0f, barY }, TopBar::presetName, "presets", "Presets: click for the list. A dot means you've changed it." },
        { { 500.0f, barY }, TopBar::savePreset, "presets", "Save this sound as your own preset." },
        { { box.getRight() - 36.0f, barY }, TopBar::savePreset, "presets", "Save this sound as your own preset." },
        { { 519.6f, barY }, TopBar::nextPreset, "presets", "The previous or next preset." },
        { { box.getRight(), barY }, TopBar::none, "", "" },
        { { 580.0f, barY }, TopBar::refractButton, "refract", "REFRACT: a new variation of this sound. Shift-click: wild." },
        { { 620.0f, barY }, TopBar::bypassButton, "bypass", "BYPASS: hear the original loop, untouched, to compare." },
        { exportCentre, TopBar::exportButton, "export", "EXPORT: what you hear as a WAV, to drag into the DAW." },
        { { 890.0f, barY }, TopBar::moreButton, "", "More: reset to Init, and about Karvele." },
        { { 200.0f, barY }, TopBar::none, "", "" },
        { { 400.0f, 2.0f }, TopBar::none, "", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.at.toString());
        const auto zone = bar.zoneAt (c.at);
        EXPECT_EQ (zone, c.zone);
        EXPECT_EQ (TopBar::hintKeyFor (zone), c.hintKey);
        EXPECT_EQ (TopBar::tooltipFor (zone, false), c.tooltip);
    }

    EXPECT_EQ (TopBar::tooltipFor (TopBar::bypassButton, true),
               "BYPASS is on: you hear the original loop. Click for Karvele's sound.");

    // The EXPORT pill: its caption's spaced width and 52 px, 10 px left of More.
    const auto pill = bar.exportButtonArea();
    // The width is worked out from the font and letter spacing rather than written as a number, so
    // the check follows the caption's real width. The right edge comes to 868.
    EXPECT_FLOAT_EQ (pill.getWidth(), theme::spacedTextWidth (theme::font (9.5f, theme::extraBold), "EXPORT", 0.12f) + 52.0f);
    EXPECT_FLOAT_EQ (pill.getRight(), 912.0f - 34.0f - 10.0f);
    EXPECT_EQ (bar.moreButtonArea(), juce::Rectangle<float> (878.0f, 5.0f, 34.0f, 34.0f));
}

// One index runs through the factory presets and then the user files. With F factory presets and
// three files, the files are F, F + 1 and F + 2, and a step past either end wraps round.
TEST_F (TopBarTest, StepPresetWrapsFromTheLastUserFileToTheFirstFactoryPresetAndBack)
{
    const auto files = saveFiles ({ "Alpha", "Beta", "Gamma" });
    const auto factory = processor.getNumPrograms();
    ASSERT_GT (factory, 1);
    ASSERT_EQ (files.size(), 3);
    EXPECT_EQ (bar.currentPresetIndex(), factory + 2);

    step (1);
    EXPECT_EQ (bar.currentPresetIndex(), 0);
    EXPECT_TRUE (processor.getPresetFile().isEmpty());

    step (-1);
    EXPECT_EQ (bar.currentPresetIndex(), factory + 2);
    EXPECT_EQ (processor.getPresetFile(), files[2].getFullPathName());

    // Starts from the last factory preset to cross the other seam, between index F - 1 and the
    // first user file at F, in both directions.
    processor.applyProgramFromEditor (factory - 1);
    step (1);
    EXPECT_EQ (processor.getPresetFile(), files[0].getFullPathName());
    EXPECT_EQ (processor.getPresetName(), "Alpha");

    step (-1);
    EXPECT_EQ (bar.currentPresetIndex(), factory - 1);
    EXPECT_EQ (processor.getPresetName(), processor.getProgramName (factory - 1));
}

TEST_F (TopBarTest, ADeletedCurrentFileFallsBackToTheCurrentProgram)
{
    // Program 5 is chosen before the files are saved and loaded, so the processor has a program to
    // fall back to once the current file is gone.
    processor.applyProgramFromEditor (5);
    const auto files = saveFiles ({ "Alpha", "Beta" });
    ASSERT_TRUE (processor.loadPresetFile (files[0]));
    EXPECT_EQ (bar.currentPresetIndex(), processor.getNumPrograms());

    ASSERT_TRUE (files[0].deleteFile());
    // Deleting the file does not by itself update the listing the bar works from. Listing the
    // folder again here makes the result certain instead of a matter of timing.
    ASSERT_TRUE (test::listPresetsFolderNow (processor));
    EXPECT_EQ (bar.currentPresetIndex(), 5);

    // Stepping goes on from the fallback, 5 to 6, and not from the place the deleted file had at
    // the start of the user files.
    step (1);
    EXPECT_EQ (processor.getCurrentProgram(), 6);
    EXPECT_EQ (processor.getPresetName(), processor.getProgramName (6));
}

TEST_F (TopBarTest, AUserFileThatNoLongerLoadsIsSteppedOver)
{
    const auto files = saveFiles ({ "Alpha", "Beta", "Gamma" });
    // Beta stays in the folder under its own name, so it is still listed and is only found out
    // when read. Stepping has to pass over it in both directions: Alpha to Gamma, then Gamma back
    // to Alpha.
    ASSERT_TRUE (files[1].replaceWithText ("not a preset"));
    ASSERT_TRUE (processor.loadPresetFile (files[0]));

    step (1);
    EXPECT_EQ (processor.getPresetFile(), files[2].getFullPathName());

    step (-1);
    EXPECT_EQ (processor.getPresetFile(), files[0].getFullPathName());
}

// The arrows never wait for a file: a step while one does not answer goes on from it, and the
// file, when it answers at last, changes nothing.
TEST_F (TopBarTest, AStepWhileAFileDoesNotAnswerGoesOnFromIt)
{
    const auto files = saveFiles ({ "Alpha", "Beta", "Gamma" });
    ASSERT_TRUE (processor.loadPresetFile (files[0]));

    test::StalledOpens stall;
    DravoProcessor::TestSeam::setPresetOpener (processor, stall.opener());
    bar.stepPreset (1);
    ASSERT_TRUE (stall.waitUntilStalled());
    // The tick is run by hand while Beta's read is still held. The pending read must name Beta,
    // yet the sound must stay on Alpha, because nothing is applied before the file has answered.
    processor.timerCallback();
    bar.refresh();
    EXPECT_EQ (processor.getPresetRead().file, files[1]);
    EXPECT_EQ (processor.getPresetName(), "Alpha");

    // Gamma needs an opener that answers, so the system one goes back in before the second step.
    // Beta's read stays held by the stall. Landing on Gamma shows that the step counted from the
    // pending Beta and not from Alpha, which was still sounding.
    DravoProcessor::TestSeam::setPresetOpener (processor, OffThreadFile::openWithTheSystem);
    step (1);
    EXPECT_EQ (processor.getPresetName(), "Gamma");

    stall.release();
    // Waits for the held thread to end, so that the tick below runs with Beta's late answer
    // already given. Without the wait the last check could pass simply because the answer had not
    // come yet.
    ASSERT_TRUE (test::waitUntil ([] { return OffThreadFile::getLiveThreads() == 0; }));
    processor.timerCallback();
    bar.refresh();
    EXPECT_EQ (processor.getPresetName(), "Gamma");
}

//==============================================================================
// The presets folder never holds the bar up: the arrows step through what is known, and the
// preset box says what is loading or saving.

// A folder that has not given its names since the editor opened: the arrows step through the
// factory presets at once; once it answers they reach its files.
TEST_F (TopBarTest, TheArrowsStepThroughWhatIsKnownWithoutWaitingForTheFolder)
{
    ASSERT_TRUE (folder().createDirectory().wasOk());

    // Writes the preset files straight to disk, so no processor has learned their names by saving
    // them.
    for (const auto* name : { "Alpha", "Beta" })
        ASSERT_TRUE (folder().getChildFile (juce::String (name) + PresetFile::extension)
                         .replaceWithText ("<DravoPreset version=\"4\" name=\"" + juce::String (name) + "\"/>"));

    // A second processor starts with no knowledge of the folder. Its listing is stalled before its
    // bar is built, because the wait that follows expects the listing to be under way by then.
    DravoProcessor other { true };
    test::Stall stall;
    DravoProcessor::TestSeam::setPresetListingSteps (other, test::stalledNames (stall));
    TopBar otherBar (other, &runner);
    ASSERT_TRUE (stall.waitUntilStalled());

    const auto factory = other.getNumPrograms();
    other.applyProgramFromEditor (factory - 1);

    // With no files known, the first step from the last factory preset wraps to program 0, and the
    // tenth lands on 9. Had the files been counted, the first step would have gone to Alpha.
    for (int i = 0; i < 10; ++i)
        otherBar.stepPreset (1);

    EXPECT_EQ (other.getCurrentProgram(), 9);
    EXPECT_EQ (other.getPresetRead().outcome, PresetReads::Outcome::none);

    stall.release();
    ASSERT_TRUE (test::waitForPresetListing (other, [] (const auto& l) { return l.files.size() == 2; }));
    // Goes back to the same starting point as before. Now that two files are listed, the same step
    // leads to Alpha and then Beta instead of wrapping.
    other.applyProgramFromEditor (factory - 1);

    for (const auto* name : { "Alpha", "Beta" })
    {
        otherBar.stepPreset (1);
        ASSERT_TRUE (test::settlePresetRead (other, [&] { otherBar.refresh(); }));
        EXPECT_EQ (other.getPresetName(), name);
    }
}

// Picker closed: while a chosen file loads, and while a preset saves, the preset box says so.
TEST_F (TopBarTest, ThePresetBoxSaysWhatIsLoadingOrSaving)
{
    saveFiles ({ "Alpha", "Beta" });
    test::StalledOpens opens;
    DravoProcessor::TestSeam::setPresetOpener (processor, opens.opener());
    // Brings the bar up to date before the log is attached, so that a repaint logged later comes
    // from the loading text and not from the saves above.
    bar.refresh();
    auto& log = test::RepaintLog::attachTo (bar);

    bar.stepPreset (-1);
    ASSERT_TRUE (opens.waitUntilStalled());
    processor.timerCallback();
    bar.refresh();
    EXPECT_FALSE (bar.getPicker().isVisible());
    // The text ends in a UTF-8 ellipsis, so it goes through CharPointer_UTF8; a juce::String built
    // from a plain char pointer expects ASCII. The box names the file on its way while the
    // processor still reports Beta as the current preset.
    EXPECT_EQ (bar.getActivity(), juce::String (juce::CharPointer_UTF8 ("Loading Alpha\xe2\x80\xa6")));
    EXPECT_FALSE (log.areas.empty());
    EXPECT_EQ (processor.getPresetName(), "Beta");

    opens.release();
    ASSERT_TRUE (test::settlePresetRead (processor, [this] { bar.refresh(); }));
    EXPECT_TRUE (bar.getActivity().isEmpty());
    EXPECT_EQ (processor.getPresetName(), "Alpha");

    test::Stall writes;
    DravoProcessor::TestSeam::setPresetWriter (processor, test::stalledWriter (writes));
    log.areas.clear();
    bar.showSavePresetDialog();
    nameField().setText ("Gamma");
    // Presses Return without settling, since the writer is stalled and the point is to see the bar
    // and the dialog in the middle of a save.
    pressInDialog (true);
    ASSERT_TRUE (writes.waitUntilStalled());
    bar.refresh();
    EXPECT_EQ (bar.getActivity(), juce::String (juce::CharPointer_UTF8 ("Saving Gamma\xe2\x80\xa6")));
    // The dialog stays up and modal until the write has ended, so a refusal can be shown in it
    // with the typed name still there.
    ASSERT_NE (bar.getSaveDialog(), nullptr);
    EXPECT_EQ (bar.getSaveDialogMessage(), juce::String (juce::CharPointer_UTF8 ("Saving\xe2\x80\xa6")));
    EXPECT_TRUE (bar.getSaveDialog()->isCurrentlyModal());
    EXPECT_FALSE (log.areas.empty());

    writes.release();
    ASSERT_TRUE (test::settlePresetSave (processor, [this] { bar.refresh(); }));
    EXPECT_EQ (bar.getSaveDialog(), nullptr) << "saved: the dialog goes";
    EXPECT_TRUE (bar.getActivity().isEmpty());
    EXPECT_EQ (processor.getPresetName(), "Gamma");
    log.detach();
}

// Cancelled while its file was on its way, a save that then fails says so all the same: the
// dialog comes back with the name as typed and the reason.
TEST_F (TopBarTest, ASaveThatFailsAfterItsDialogWasClosedOpensItAgainWithTheReason)
{
    // Creating "inside" makes Blocked.karvelepreset a folder with something in it. The preset file
    // of that name then cannot take its place, and the real write fails.
    ASSERT_TRUE (folder().getChildFile ("Blocked.karvelepreset").getChildFile ("inside").create().wasOk());
    test::Stall writes;
    DravoProcessor::TestSeam::setPresetWriter (processor, test::stalledWriter (writes));

    bar.showSavePresetDialog();
    nameField().setText ("Blocked");
    pressInDialog (true);
    ASSERT_TRUE (writes.waitUntilStalled());
    // Escape while the write is held closes the dialog but does not call the save back. Its result
    // still arrives after the release and is picked up by a refresh.
    pressInDialog (false);
    EXPECT_EQ (bar.getSaveDialog(), nullptr);

    writes.release();
    ASSERT_TRUE (test::settlePresetSave (processor, [this] { bar.refresh(); }));
    ASSERT_NE (bar.getSaveDialog(), nullptr);
    EXPECT_TRUE (bar.getSaveDialog()->isCurrentlyModal());
    EXPECT_EQ (nameField().getText(), "Blocked");
    EXPECT_EQ (bar.getSaveDialogMessage(), "Couldn't save the preset in " + folder().getFullPathName()
                                               + ". Check that the folder can be written to.");
    EXPECT_EQ (processor.getPresetName(), "Init");
    pressInDialog (false);
}

TEST_F (TopBarTest, TheChangedDotLightsOnlyBeyondTheToleranceAndClearsWhenMovedBack)
{
    processor.applyProgramFromEditor (0);
    bar.refresh();
    ASSERT_FALSE (bar.isShowingChanged());
    auto& log = test::RepaintLog::attachTo (bar);

    const auto start = presetParameterValue (processor, "stretch");
    // Moves the value towards the farther end of the range, so that adding the offset cannot push
    // it past 0 or 1 and have it clipped.
    const auto direction = start < 0.5f ? 1.0f : -1.0f;

    struct Step
    {
        float offset;
        bool changed, repaints;
    };

    // The tolerance lies between 0.00005 and 0.0002 of the normalised range. Each step is measured
    // from the start value, not the one before. Going back to 0 repaints once because the dot goes
    // out, and a second 0 changes nothing and must not repaint.
    const Step steps[] { { 5.0e-5f, false, false }, { 2.0e-4f, true, true }, { 0.0f, false, true }, { 0.0f, false, false } };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.offset);
        setPresetParameterValue (processor, "stretch", start + direction * step.offset);
        // Cleared after the parameter has moved, so that what is logged comes from the refresh
        // alone.
        log.clear();
        bar.refresh();
        EXPECT_EQ (bar.isShowingChanged(), step.changed);
        EXPECT_EQ (! log.areas.empty(), step.repaints);
    }

    // A new preset repaints through the counter, even when it reads as unchanged.
    log.clear();
    processor.applyProgramFromEditor (0);
    bar.refresh();
    EXPECT_FALSE (log.areas.empty());
    log.detach();
}

TEST_F (TopBarTest, ExportRefreshRepaintsTheButtonOnlyOnAStateChangeOrAProgressStep)
{
    // The expected area is the pill with 2 px around it, in whole pixels. Comparing the complete
    // list of areas also catches a repaint of the whole bar or a second one of the same button.
    auto& log = test::RepaintLog::attachTo (bar);
    const auto button = bar.exportButtonArea().toNearestInt().expanded (2);

    struct Tick
    {
        int state;
        float progress;
        bool repaints;
    };

    // Progress counts from the value last painted, not from the last tick. From 0, neither 0.005
    // nor 0.0095 is far enough, while 0.0105 is. Then 0.02 is just 0.0095 further and stays quiet,
    // although it has reached a new whole percent. A new state repaints whatever the progress.
    const Tick ticks[] {
        { Runner::idle, 0.0f, false },     { Runner::running, 0.0f, true },    { Runner::running, 0.005f, false },
        { Runner::running, 0.0095f, false }, { Runner::running, 0.0105f, true }, { Runner::running, 0.02f, false },
        { Runner::running, 0.5f, true },
        { Runner::written, 1.0f, true },   { Runner::written, 1.0f, false },
    };

    for (const auto& tick : ticks)
    {
        SCOPED_TRACE (juce::String (tick.state) + " " + juce::String (tick.progress));
        runner.state = tick.state;
        runner.progress = tick.progress;
        log.clear();
        bar.refresh();

        if (tick.repaints)
            EXPECT_EQ (log.areas, std::vector<juce::Rectangle<int>> { button });
        else
            EXPECT_TRUE (log.areas.empty());
    }

    log.detach();
}

TEST_F (TopBarTest, NameGroupIsCentredAndALongNameIsCutKeepingDotAndCaretAtItsRight)
{
    // Of the 272 px box, 36 px go to the previous arrow, 172 to the name, 28 to the save button
    // and 36 to the next arrow. The name area therefore starts at 319.52.
    const juce::Rectangle<float> box (283.52f, 5.0f, 272.0f, 34.0f);
    const auto areaLeft = box.getX() + 36.0f;

    // A short name: name, dot and caret centred as one group in the 172 px area.
    for (const auto changed : { false, true })
    {
        const auto dot = changed ? 9.0f : 0.0f;
        // A 40 px text gets a 41 px field. Without the dot the group is 41 + 14 = 55 px wide and
        // starts at 319.52 + 86 - 27.5 = 378.02. The 9 px dot makes it 64 px, and it starts 4.5 px
        // further left.
        const auto group = TopBar::nameGroupFor (box, 40.0f, changed);
        EXPECT_FLOAT_EQ (group.name.getWidth(), 41.0f);
        const auto groupWidth = 41.0f + dot + 14.0f;
        EXPECT_FLOAT_EQ (group.name.getX(), areaLeft + 86.0f - groupWidth / 2.0f);
        EXPECT_FLOAT_EQ (group.dotLeft, group.name.getRight() + 3.5f);
        EXPECT_FLOAT_EQ (group.caretX, group.name.getRight() + dot + 9.0f);
        EXPECT_EQ (group.name.getY(), box.getY());
        EXPECT_EQ (group.name.getHeight(), box.getHeight());
    }

    // Wider than 149 px with the dot: cut to it, the group filling the area, the caret last.
    const auto group = TopBar::nameGroupFor (box, 400.0f, true);
    EXPECT_FLOAT_EQ (group.name.getWidth(), 149.0f);
    EXPECT_FLOAT_EQ (group.name.getX(), areaLeft);
    EXPECT_FLOAT_EQ (group.dotLeft, areaLeft + 152.5f);
    EXPECT_FLOAT_EQ (group.caretX, areaLeft + 167.0f);
    EXPECT_FLOAT_EQ (TopBar::nameGroupFor (box, 400.0f, false).name.getWidth(), 158.0f);
}

//==============================================================================
// Through a window: mouse input routed as the user's.

TEST_F (TopBarTest, ActsOnTheReleaseZoneAndRefractsFullOnlyWithShift)
{
    SKIP_WITHOUT_DISPLAY();
    test::DesktopHost host (window);
    test::GestureRecorder gestures (processor);

    // Pressed on REFRACT, released on BYPASS: BYPASS flips, nothing refracts.
    host.press (inWindow ({ 580.0f, barY }));
    host.dragTo (inWindow ({ 620.0f, barY }));
    host.release();
    EXPECT_TRUE (processor.isBypassCompareOn());
    EXPECT_EQ (refracts, 0);
    EXPECT_EQ (gestures.gestures ("direction"), 0);

    // The wild variation always chooses a direction; the subtle one never does.
    host.wait (500);
    host.click (inWindow ({ 580.0f, barY }));
    EXPECT_EQ (refracts, 1);
    EXPECT_EQ (gestures.gestures ("direction"), 0);

    host.wait (500);
    host.click (inWindow ({ 580.0f, barY }), juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (refracts, 2);
    EXPECT_EQ (gestures.gestures ("direction"), 1);
    EXPECT_TRUE (gestures.problems().isEmpty()) << gestures.problems();
}

TEST_F (TopBarTest, BypassFlipsTheSwitchAndRepaintsOnEveryClick)
{
    SKIP_WITHOUT_DISPLAY();
    test::DesktopHost host (window);
    auto& log = test::RepaintLog::attachTo (bar);

    for (int i = 1; i <= 5; ++i)
    {
        // The switch starts off, so odd clicks turn it on and even ones off. Clearing the log each
        // time means a click cannot pass on the repaint of an earlier one.
        log.clear();
        host.wait (500);
        host.click (inWindow ({ 620.0f, barY }));
        EXPECT_EQ (processor.isBypassCompareOn(), i % 2 == 1);
        EXPECT_FALSE (log.areas.empty());
    }

    log.detach();
}

TEST_F (TopBarTest, HoverRepaintsOnAZoneChangeWithThePointingHand)
{
    SKIP_WITHOUT_DISPLAY();
    test::DesktopHost host (window);
    auto& log = test::RepaintLog::attachTo (bar);

    host.moveTo (inWindow ({ 400.0f, barY }));
    EXPECT_EQ (bar.getHoverZone(), TopBar::presetName);
    EXPECT_FALSE (log.areas.empty());
    EXPECT_EQ (bar.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    log.clear();
    // Still inside the preset name, so moving 10 px must cost no repaint. The move to 200 then
    // leaves the zones altogether and brings back the normal cursor.
    host.moveTo (inWindow ({ 410.0f, barY }));
    EXPECT_TRUE (log.areas.empty());

    host.moveTo (inWindow ({ 200.0f, barY }));
    EXPECT_EQ (bar.getHoverZone(), TopBar::none);
    EXPECT_FALSE (log.areas.empty());
    EXPECT_EQ (bar.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
    log.detach();
}

TEST_F (TopBarTest, TheMoreMenuClosesBeforeItResetsOnceAndAPressOutsideReachesNothing)
{
    SKIP_WITHOUT_DISPLAY();
    test::DesktopHost host (window);
    auto& menu = bar.getMenu();
    int resets = 0;
    // Starts as true, so the later check fails unless the reset callback really ran and found the
    // menu already closed.
    bool openAtReset = true;
    // Keeps the bar's own handler and calls it from the wrapper. The reset still takes place, and
    // its effect on the processor can be checked.
    const auto reset = menu.onReset;
    menu.onReset = [&]
    {
        ++resets;
        openAtReset = menu.isVisible();
        reset();
    };

    host.click (inWindow ({ 890.0f, barY }));
    ASSERT_TRUE (menu.isVisible());

    // A press on BYPASS under the modal menu only closes the menu.
    host.wait (500);
    host.click (inWindow ({ 620.0f, barY }));
    EXPECT_FALSE (menu.isVisible());
    EXPECT_FALSE (processor.isBypassCompareOn());

    // Changes and locks a parameter first, so the reset has something to undo. Afterwards the lock
    // must be gone and the bar must no longer show a change.
    setPresetParameterValue (processor, "stretch", 0.7f);
    processor.setLocked ("stretch", true);
    host.wait (500);
    host.click (inWindow ({ 890.0f, barY }));
    ASSERT_TRUE (menu.isVisible());
    host.wait (500);
    host.click (menu.getResetRow().getCentre());
    EXPECT_EQ (resets, 1);
    EXPECT_FALSE (openAtReset);
    EXPECT_FALSE (menu.isVisible());
    EXPECT_EQ (processor.getPresetName(), "Init");
    EXPECT_FALSE (processor.isLocked ("stretch"));
    EXPECT_FALSE (bar.isShowingChanged());
}

TEST_F (TopBarTest, ThePickerOpensUnderThePresetBoxAndRefreshesTheBarWhenAPresetIsChosen)
{
    SKIP_WITHOUT_DISPLAY();
    test::DesktopHost host (window);
    auto& picker = bar.getPicker();

    host.click (inWindow ({ 400.0f, barY }));
    ASSERT_TRUE (picker.isVisible());
    // The anchor is in the window's coordinates, hence the added origin. The picker's and the
    // menu's rows are likewise clicked at their own positions with no shift.
    EXPECT_EQ (picker.getAnchor(), bar.presetBoxArea() + barOrigin.toFloat());
    EXPECT_EQ (picker.getCurrent(), bar.currentPresetIndex());

    auto& log = test::RepaintLog::attachTo (bar);
    host.wait (500);
    host.click (picker.getRows()[3].bounds.getCentre());
    // The expected name comes from the row's own index, so the test does not assume that the
    // fourth row is program 3.
    EXPECT_EQ (processor.getPresetName(), processor.getProgramName (picker.getRows()[3].index));
    EXPECT_FALSE (log.areas.empty());
    log.detach();
}

//==============================================================================
// The "Save preset" dialog.

TEST_F (TopBarTest, TheSaveDialogOffersACopyOfAProgramAndTheNameOfAUserFile)
{
    bar.showSavePresetDialog();
    auto* dialog = bar.getSaveDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Save preset");
    EXPECT_EQ (nameField().getText(), "Init copy");
    EXPECT_EQ (dialog->getParentComponent(), &window);
    EXPECT_EQ (dialog->getBounds().getCentre(), window.getLocalBounds().getCentre());
    EXPECT_TRUE (dialog->isCurrentlyModal());

    const juce::TextButton* save = nullptr;

    // Searches the children by button text, because the test needs the button itself to read its
    // colours. Any other child fails the cast and is passed over.
    for (auto* child : dialog->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == "Save")
            save = button;

    ASSERT_NE (save, nullptr);
    EXPECT_EQ (save->findColour (juce::TextButton::buttonColourId), juce::Colour (0xff7b5cf5));
    EXPECT_EQ (save->findColour (juce::TextButton::textColourOffId), juce::Colours::white);

    answerDialog (false);
    EXPECT_EQ (bar.getSaveDialog(), nullptr);
    // The folder does not exist until something is saved, so this shows that opening and
    // cancelling the dialog left nothing on disk.
    EXPECT_FALSE (folder().exists());

    // With a user file current, the dialog offers its name unchanged, so Return would save over
    // it. A factory program gets " copy" added instead.
    ASSERT_TRUE (processor.savePresetFile ("Mine"));
    bar.showSavePresetDialog();
    EXPECT_EQ (nameField().getText(), "Mine");
    answerDialog (false);
}

TEST_F (TopBarTest, SavedNamesStayInsideThePresetsFolderAndRefusedOnesKeepTheDialog)
{
    struct Case
    {
        juce::String typed;
        juce::String savedAs;   // empty: nothing written
        bool dialogStays;
    };

    // Slashes are dropped and dots kept, so "../../x" becomes "....x", a plain file name. Blank
    // input closes the dialog without saving, while "///" has nothing left to use and keeps it
    // open. The accented name is split into two literals because a hex escape takes in each hex
    // digit that follows, and "be" would become part of it.
    const Case cases[] {
        { "", {}, false },
        { "   ", {}, false },
        { "///", {}, true },
        { "  Night Drive  ", "Night Drive", false },
        { "../../x", "....x", false },
        { "a/b", "ab", false },
        { "nan", "nan", false },
        { juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9 \xc3\x9c" "ber")), juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9 \xc3\x9c" "ber")), false },
        { juce::String::repeatedString ("z", 500), juce::String::repeatedString ("z", 128), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed.substring (0, 20));
        // Read anew for each case, since earlier cases have already saved. A save must raise the
        // count by exactly one, and a refused name must leave it alone.
        const auto counter = processor.getPresetChangeCount();
        bar.showSavePresetDialog();
        nameField().setText (c.typed);
        answerDialog (true);

        if (c.savedAs.isNotEmpty())
        {
            const auto file = folder().getChildFile (c.savedAs + PresetFile::extension);
            EXPECT_TRUE (file.existsAsFile());
            EXPECT_EQ (processor.getPresetFile(), file.getFullPathName());
            EXPECT_EQ (processor.getPresetName(), c.savedAs);
            EXPECT_EQ (processor.getPresetChangeCount(), counter + 1);
        }
        else
        {
            EXPECT_EQ (processor.getPresetChangeCount(), counter);
        }

        // Looks through the presets folder's parent and everything below it. A name that climbed
        // out of the presets folder by one level would show up here.
        for (const auto& f : juce::File (folder().getParentDirectory()).findChildFiles (juce::File::findFiles, true, "*"))
            EXPECT_TRUE (f.isAChildOf (folder())) << f.getFullPathName();

        EXPECT_EQ (bar.getSaveDialog() != nullptr, c.dialogStays);

        if (c.dialogStays)
        {
            EXPECT_EQ (nameField().getText(), c.typed);
            EXPECT_TRUE (bar.getSaveDialog()->isCurrentlyModal());
            answerDialog (false);
        }
    }
}

TEST_F (TopBarTest, AFailedWriteSaysSoAndKeepsTheTypedName)
{
    // A file where the presets folder should be: the folder cannot be made.
    ASSERT_TRUE (folder().getParentDirectory().createDirectory());
    ASSERT_TRUE (folder().replaceWithText ("in the way"));
    const auto counter = processor.getPresetChangeCount();

    bar.showSavePresetDialog();
    nameField().setText ("Keeper");
    answerDialog (true);

    auto* dialog = bar.getSaveDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_TRUE (dialog->isCurrentlyModal());
    EXPECT_TRUE (dialog->isVisible());
    EXPECT_EQ (nameField().getText(), "Keeper");
    EXPECT_EQ (processor.getPresetName(), "Init");
    EXPECT_EQ (processor.getPresetChangeCount(), counter);

    // Once the folder can be made, the same name saves.
    ASSERT_TRUE (folder().deleteFile());
    answerDialog (true);
    EXPECT_EQ (bar.getSaveDialog(), nullptr);
    EXPECT_EQ (processor.getPresetName(), "Keeper");
}

//==============================================================================
// Painting.

TEST_F (TopBarTest, SnapshotsOfItsStates)
{
    test::StalledOpens opens;
    test::Stall writes;
    // Calls the bar's mouse handlers directly with made-up events, so the snapshots need no
    // display or real pointer.
    const auto hover = [this] (float x) { bar.mouseMove (test::makeMouseEvent (bar, { x, barY })); };
    const auto leave = [this] { bar.mouseExit (test::makeMouseEvent (bar, { 0.0f, 0.0f })); };

    struct State
    {
        const char* name;
        std::function<void()> set;
    };

    // The order matters: each state starts from what the one before left behind, including the
    // processor, the runner and the stalls. For example, BYPASS on first leaves the hovered zone,
    // and the saving state first releases the stalled opener. Put new states where their starting
    // point fits, and undo what the next one must not show.
    const State states[] {
        { "idle", [] {} },
        { "hover previous", [&] { hover (300.0f); } },
        { "hover name", [&] { hover (400.0f); } },
        { "hover save", [&] { hover (500.0f); } },
        { "hover next", [&] { hover (540.0f); } },
        { "hover REFRACT", [&] { hover (580.0f); } },
        { "hover BYPASS", [&] { hover (620.0f); } },
        { "hover EXPORT", [&] { hover (bar.exportButtonArea().getCentreX()); } },
        { "hover More", [&] { hover (890.0f); } },
        { "BYPASS on", [&] { leave(); processor.setBypassCompare (true); } },
        { "long name, changed", [&]
          {
              processor.setBypassCompare (false);
              processor.setPresetFile ("A preset name far too long for the box it sits in", {});
              setPresetParameterValue (processor, "stretch", 0.9f);
          } },
        { "export at 40 %", [&] { runner.state = Runner::running; runner.progress = 0.4f; } },
        { "export written", [&] { runner.state = Runner::written; runner.progress = 1.0f; } },
        { "a file loading", [&]
          {
              runner.state = Runner::idle;
              ASSERT_TRUE (processor.savePresetFile ("Slow Share"));
              processor.applyProgramFromEditor (0);
              DravoProcessor::TestSeam::setPresetOpener (processor, opens.opener());
              processor.requestPresetFile (folder().getChildFile ("Slow Share.karvelepreset"));
              ASSERT_TRUE (opens.waitUntilStalled());
          } },
        { "a preset saving", [&]
          {
              // The held read is released and applied before the save begins, so the box does not
              // have a load and a save to report at once.
              opens.release();
              ASSERT_TRUE (test::settlePresetRead (processor));
              DravoProcessor::TestSeam::setPresetWriter (processor, test::stalledWriter (writes));
              ASSERT_GT (processor.requestPresetSave ("Night Drive"), 0);
              ASSERT_TRUE (writes.waitUntilStalled());
          } },
        { "picker open", [&]
          {
              writes.release();
              ASSERT_TRUE (test::settlePresetSave (processor));
              processor.applyProgramFromEditor (0);
              bar.openPresetPicker();
          } },
    };

    // The bar is 44 px high, and each row adds 4 px above and 4 px below it. The 16 states make a
    // sheet 832 px high.
    constexpr int rowHeight = 52;
    juce::Image sheet (juce::Image::ARGB, 912, (int) std::size (states) * rowHeight, true);
    juce::Graphics g (sheet);
    g.fillAll (theme::paper);

    for (size_t i = 0; i < std::size (states); ++i)
    {
        states[i].set();
        bar.refresh();
        g.drawImageAt (test::snapshotOf (bar), 0, (int) i * rowHeight + 4);
    }

    EXPECT_TRUE (test::matchesSnapshot (sheet, "ui/frame/TopBar"));
    bar.getPicker().dismiss();
}

TEST_F (TopBarTest, TheCaretPointsUpInInkWhileThePickerIsOpen)
{
    const auto box = bar.presetBoxArea();
    // Measures "Init" in the font the name is expected to use, because the caret's position
    // follows from the name's width. If that font changes, the probe areas below miss the caret.
    const auto group = TopBar::nameGroupFor (box, theme::font (14.0f, theme::bold).getStringWidthFloat ("Init"), false);
    const auto x = juce::roundToInt (group.caretX), y = juce::roundToInt (box.getCentreY());
    // Pointing up, the triangle is narrow above its centre row and wide below it.
    const juce::Rectangle<int> upper (x - 5, y - 3, 11, 2), lower (x - 5, y, 11, 2);
    const auto inked = [] (const juce::Image& image, juce::Rectangle<int> r)
    { return test::countPixels (image, r, [] (juce::Colour c) { return c.getBrightness() < 0.45f; }); };

    const auto closed = test::snapshotOf (bar);
    // While the picker is closed the caret is drawn too light to count, so dark pixels in these
    // strips mean the open state.
    EXPECT_EQ (inked (closed, upper.getUnion (lower)), 0);

    bar.openPresetPicker();
    const auto open = test::snapshotOf (bar);
    EXPECT_GT (inked (open, lower), inked (open, upper));
    EXPECT_GT (inked (open, upper.getUnion (lower)), 0);
    bar.getPicker().dismiss();
}

TEST_F (TopBarTest, TheExportTrackFillsWithTheProgress)
{
    const auto a = bar.exportButtonArea();
    // The track is a 1 px line, inset 17 px at each side and 6.5 px above the pill's bottom edge,
    // rounded to whole pixels for counting.
    const auto track = juce::Rectangle<float> (a.getX() + 17.0f, a.getBottom() - 6.5f, a.getWidth() - 34.0f, 1.0f).toNearestInt();

    struct Case
    {
        float progress;
        int accentPixels;
    };

    for (const auto c : { Case { 0.0f, 0 }, Case { 1.0f, track.getWidth() } })
    {
        runner.state = Runner::running;
        runner.progress = c.progress;
        bar.refresh();
        const auto image = test::snapshotOf (bar);
        EXPECT_EQ (test::countPixelsNear (image, track, theme::accent, 12), c.accentPixels) << c.progress;
        // Accent and track pixels have to add up to the full width. An unpainted gap or a third
        // colour in the line would fail this even if the accent count were right.
        EXPECT_EQ (test::countPixelsNear (image, track, theme::track, 12), track.getWidth() - c.accentPixels) << c.progress;
        runner.state = Runner::idle;
        bar.refresh();
    }
}

TEST_F (TopBarTest, TheMoreMenuCardWithItsRowHovered)
{
    bar.openMoreMenu();
    auto& menu = bar.getMenu();
    const auto row = menu.getResetRow();
    // The icon's place inside the row: 10 px in, 6 px down, 16 x 20 px. No dark ink there before
    // the hover and some after it shows that the icon darkens with its row.
    const auto icon = juce::Rectangle<float> (row.getX() + 10.0f, row.getY() + 6.0f, 16.0f, 20.0f).toNearestInt();
    const auto area = menu.getCard().expanded (40.0f).toNearestInt().getIntersection (window.getLocalBounds());

    // The snapshot is taken of the window, not the bar, because the card hangs below the bar and
    // outside its bounds.
    EXPECT_EQ (test::countPixelsNear (test::snapshotOf (window), icon, theme::ink, 30), 0);
    menu.mouseMove (test::makeMouseEvent (menu, row.getCentre()));
    ASSERT_EQ (menu.getHoverItem(), MoreMenu::resetItem);
    const auto hovered = test::snapshotOf (window);
    EXPECT_GT (test::countPixelsNear (hovered, icon, theme::ink, 30), 0);
    // Reads 3 px in from the row's left edge, short of the icon at 10 px, so the pixel shows the
    // row's fill alone.
    EXPECT_EQ (hovered.getPixelAt (juce::roundToInt (row.getX()) + 3, juce::roundToInt (row.getCentreY())),
               juce::Colour (0xfff6f3fb));
    EXPECT_TRUE (test::matchesSnapshot (hovered.getClippedImage (area), "ui/frame/MoreMenu"));

    EXPECT_EQ (MoreMenu::aboutLine(), juce::String (juce::CharPointer_UTF8 ("Dravo DSP \xc2\xb7 version ")) + JucePlugin_VersionString);
    menu.dismiss();
}

//==============================================================================
// In the editor.

TEST_F (TopBarTest, InTheEditorTheCardsHangUnderTheirButtonsAndTheDialogSitsInTheMiddle)
{
    auto editor = std::make_unique<DravoEditor> (processor);
    editor->setSize (960, 780);
    auto* editorBar = test::childOf<TopBar> (editor->getSurface());
    ASSERT_NE (editorBar, nullptr);

    editorBar->openMoreMenu();
    // The More button ends at 24 + 912 = 936 and at 12 + 39 = 51. The 220 px card shares that
    // right edge, so it starts at 716, and it hangs 6 px lower, at 57. Its row is inset by 8 px.
    EXPECT_EQ (editorBar->getMenu().getCard(), juce::Rectangle<float> (716.0f, 57.0f, 220.0f, 89.0f));
    EXPECT_EQ (editorBar->getMenu().getResetRow(), juce::Rectangle<float> (724.0f, 65.0f, 204.0f, 32.0f));
    EXPECT_TRUE (editorBar->getMenu().modal);
    editorBar->getMenu().dismiss();

    editorBar->openExportPanel();
    const auto a = editorBar->exportButtonArea() + barOrigin.toFloat();
    EXPECT_EQ (editorBar->getPanel().getCard(), juce::Rectangle<float> (a.getRight() - 312.0f, a.getBottom() + 6.0f, 312.0f, 312.0f));
    EXPECT_EQ (editorBar->getPanel().getProperties()["hint"].toString(), "export");
    EXPECT_TRUE (editorBar->getPanel().isTimerRunning());
    editorBar->getPanel().dismiss();

    // The dialog goes on the editor itself, unscaled, centred on it; the editor may close
    // with it and the More menu open.
    editor->setSize (1440, 1170);
    editorBar->showSavePresetDialog();
    auto* dialog = editorBar->getSaveDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getParentComponent(), editor.get());
    EXPECT_EQ (dialog->getBounds().getCentre(), juce::Point<int> (720, 585));
    editorBar->openMoreMenu();

    editor.reset();
    // The end of a modal component is handled through the message queue, so the messages run
    // before the count. A dialog or menu that outlived the editor would show up as a component
    // left modal.
    test::pumpPendingMessages();
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

// The dialog is modal over the editor alone: a standalone window's own title bar (its close
// button) around the editor keeps taking clicks, so the window closes at the first click while
// a save waits on a folder that does not answer.
TEST_F (TopBarTest, TheSaveDialogLeavesTheWindowAroundTheEditorAnswering)
{
    juce::Component frame, closeButton;
    auto editor = std::make_unique<DravoEditor> (processor);
    frame.setSize (1000, 840);
    // The button is a sibling of the editor, above it in the frame, and stands for the title bar's
    // own button.
    frame.addAndMakeVisible (closeButton);
    closeButton.setBounds (960, 0, 30, 30);
    frame.addAndMakeVisible (*editor);
    editor->setBounds (20, 40, 960, 780);
    auto* editorBar = test::childOf<TopBar> (editor->getSurface());
    ASSERT_NE (editorBar, nullptr);

    test::Stall writes;
    DravoProcessor::TestSeam::setPresetWriter (processor, test::stalledWriter (writes));
    editorBar->showSavePresetDialog();
    auto* dialog = editorBar->getSaveDialog();
    ASSERT_NE (dialog, nullptr);
    static_cast<juce::Component*> (dialog)->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    test::pumpPendingMessages();
    ASSERT_TRUE (writes.waitUntilStalled());
    ASSERT_TRUE (dialog->isCurrentlyModal());
    EXPECT_EQ (editorBar->getSaveDialogMessage(), juce::String (juce::CharPointer_UTF8 ("Saving\xe2\x80\xa6")));

    // JUCE blocks components outside the modal one unless its canModalEventBeSentToComponent lets
    // them through. The dialog therefore has to allow this button while still blocking the editor
    // and the bar inside it.
    EXPECT_FALSE (closeButton.isCurrentlyBlockedByAnotherModalComponent());
    EXPECT_TRUE (editorBar->isCurrentlyBlockedByAnotherModalComponent());
    EXPECT_TRUE (editor->isCurrentlyBlockedByAnotherModalComponent());

    editor.reset();
    test::pumpPendingMessages();
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    // Released last, so the editor above is destroyed while its save is still held.
    writes.release();
}

// A save the disk or the folder refused says why, in the style of the other texts, and the
// preset of that name stays as it was, byte for byte.
TEST_F (TopBarTest, AFailedSaveSaysWhyTheDiskOrTheFolderRefusedIt)
{
    using Status = OffThreadWrite::Status;
    ASSERT_TRUE (processor.savePresetFile ("Same"));
    const auto same = folder().getChildFile ("Same.karvelepreset");
    // The file's bytes are read once, before any of the refused saves, and serve as the reference
    // for each case.
    juce::MemoryBlock kept;
    ASSERT_TRUE (same.loadFileAsData (kept));
    const auto start = "Couldn't save the preset in " + folder().getFullPathName();

    const struct
    {
        Status status;
        juce::String text;
    } cases[] {
        { Status::diskFull, start + ": the disk is full." },
        { Status::readOnly, start + ": the folder is read-only." },
        { Status::denied, start + ": you don't have permission to write there." },
        { Status::failed, start + ". Check that the folder can be written to." },
        { Status::noFolder, start + ". Check that the folder can be written to." },
    };

    for (const auto& c : cases)
    {
        // This writer returns the status and writes nothing. The byte comparison below therefore
        // checks the steps around the write, such as clearing the old file beforehand.
        DravoProcessor::TestSeam::setPresetWriter (processor, [status = c.status] (const OffThreadWrite::Job&) { return status; });
        // Makes the sound differ from the saved one, so a file that was written over would not
        // have the same bytes.
        processor.setParameterById ("spray", 0.75f);
        bar.showSavePresetDialog();
        nameField().setText ("Same");
        answerDialog (true);

        ASSERT_NE (bar.getSaveDialog(), nullptr) << c.text;
        EXPECT_EQ (bar.getSaveDialogMessage(), c.text);
        EXPECT_EQ (nameField().getText(), "Same");
        juce::MemoryBlock now;
        ASSERT_TRUE (same.loadFileAsData (now));
        EXPECT_EQ (now, kept) << c.text;
        pressInDialog (false);
    }
}

// The processor keeps how the last save ended until an editor has shown it: one that fails after
// its editor closed opens the next editor's dialog with the reason; one that lands is the
// current preset there, and is not shown again.
TEST_F (TopBarTest, ASaveThatEndsAfterTheEditorClosedIsShownByTheNextOne)
{
    const auto openEditor = [this]
    {
        auto editor = std::make_unique<DravoEditor> (processor);
        window.addAndMakeVisible (*editor);
        editor->setBounds (window.getLocalBounds());
        return editor;
    };

    const auto barOf = [] (DravoEditor& editor) -> TopBar&
    {
        auto* editorBar = test::childOf<TopBar> (editor.getSurface());
        EXPECT_NE (editorBar, nullptr);
        return *editorBar;
    };

    // Saves from an editor, closes that editor while the write is held, and only then lets it end
    // as the given status says. The order is the point: the result has to arrive when no editor is
    // there to take it.
    const auto saveAndClose = [&] (const juce::String& name, OffThreadWrite::Status then)
    {
        auto writes = std::make_shared<test::Stall>();
        DravoProcessor::TestSeam::setPresetWriter (processor, [wait = writes->waiter(), then] (const OffThreadWrite::Job& job)
        {
            wait();
            // A landing save goes through the real writer so that the file exists. The other
            // results are returned without touching the disk.
            return then == OffThreadWrite::Status::written ? OffThreadWrite::writeWithTheSystem (job) : then;
        });

        auto editor = openEditor();
        auto& editorBar = barOf (*editor);
        editorBar.showSavePresetDialog();
        auto* dialog = editorBar.getSaveDialog();
        EXPECT_NE (dialog, nullptr);
        dialog->getTextEditor ("name")->setText (name);
        static_cast<juce::Component*> (dialog)->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        test::pumpPendingMessages();
        EXPECT_TRUE (writes->waitUntilStalled());

        editor.reset();
        test::pumpPendingMessages();
        writes->release();
        // Settles without refreshing a bar. The result therefore stays unshown in the processor
        // for the next editor to find.
        EXPECT_TRUE (test::settlePresetSave (processor));
    };

    saveAndClose ("Refused", OffThreadWrite::Status::readOnly);
    EXPECT_FALSE (processor.getPresetSave().shown);

    {
        // The inner block destroys this editor, with its dialog open, before another one is made.
        auto editor = openEditor();
        auto& editorBar = barOf (*editor);
        editorBar.refresh();
        ASSERT_NE (editorBar.getSaveDialog(), nullptr);
        EXPECT_EQ (editorBar.getSaveDialogMessage(),
                   "Couldn't save the preset in " + folder().getFullPathName() + ": the folder is read-only.");
        EXPECT_EQ (editorBar.getSaveDialog()->getTextEditorContents ("name"), "Refused");
        EXPECT_TRUE (processor.getPresetSave().shown);
        EXPECT_EQ (processor.getPresetName(), "Init");
    }

    test::pumpPendingMessages();
    // A third editor on the same failed save. The second one has marked it as shown, so the dialog
    // must stay away.
    auto again = openEditor();
    barOf (*again).refresh();
    EXPECT_EQ (barOf (*again).getSaveDialog(), nullptr) << "shown once";
    again.reset();
    test::pumpPendingMessages();

    saveAndClose ("Landed", OffThreadWrite::Status::written);
    EXPECT_EQ (processor.getPresetName(), "Landed");
    auto next = openEditor();
    barOf (*next).refresh();
    EXPECT_EQ (barOf (*next).getSaveDialog(), nullptr);
    // A landed save is marked as shown as well, though no dialog opens for it. Otherwise it would
    // still be waiting for a later editor.
    EXPECT_TRUE (processor.getPresetSave().shown);
    next.reset();
    test::pumpPendingMessages();
}

//==============================================================================
// Typing into the dialog needs the display's keyboard focus: these run alone.

TEST (TopBarFocusTest, TypedNamesSaveWithReturnAndEscapeCancels)
{
    SKIP_WITHOUT_DISPLAY();
    test::ScopedDesktop desktop;
    DravoProcessor processor { true };
    theme::LookAndFeel theme;
    juce::Component window;
    window.setLookAndFeel (&theme);
    window.setSize (960, 780);
    // Built without an export runner, which this test has no use for; the bar has to work with
    // none.
    TopBar bar (processor, nullptr);
    window.addAndMakeVisible (bar);
    bar.setBounds (juce::Rectangle<int> (912, 44) + barOrigin);

    {
        test::DesktopHost host (window);

        struct Case
        {
            const char* typed;
            juce::KeyPress key;
            const char* nameAfter;
        };

        // The second case depends on the first: Escape must leave "Late Set" as the current
        // preset, not bring back the one from before it.
        const Case cases[] { { "Late Set", juce::KeyPress (juce::KeyPress::returnKey), "Late Set" },
                             { "Nope", juce::KeyPress (juce::KeyPress::escapeKey), "Late Set" } };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.typed);
            host.wait (500);
            host.click (inWindowOf ({ 500.0f, barY }));
            ASSERT_NE (bar.getSaveDialog(), nullptr);
            test::pumpPendingMessages();

            auto* field = bar.getSaveDialog()->getTextEditor ("name");
            ASSERT_NE (field, nullptr);
            // Checked before typing, because without the focus the keys would go elsewhere and the
            // later failures would say nothing of the cause.
            EXPECT_TRUE (field->hasKeyboardFocus (false));
            host.type (c.typed);   // replaces the selected prefill
            host.key (c.key);
            test::pumpPendingMessages();
            ASSERT_TRUE (test::settlePresetSave (processor, [&] { bar.refresh(); }));

            EXPECT_EQ (bar.getSaveDialog(), nullptr);
            EXPECT_EQ (processor.getPresetName(), c.nameAfter);
        }

        // One file after two dialogs: the cancelled name was not written.
        EXPECT_EQ (processor.getUserPresetFiles().size(), 1);
    }

    window.setLookAndFeel (nullptr);
}
