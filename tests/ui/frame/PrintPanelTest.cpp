#include "core/DravoProcessor.h"
#include "base/Platform.h"
#include "loop/LoopLoader.h"
#include "ui/frame/PrintPanel.h"
#include "ui/frame/Theme.h"

#include "../../loop/AnalysisFixtures.h"
#include "../../loop/LoopFixtures.h"
#include "../../playback/ExportFixtures.h"
#include "support/DesktopHost.h"
#include "support/DialogPrograms.h"
#include "support/FakePrintRunner.h"
#include "support/MessagePump.h"
#include "support/MouseEvents.h"
#include "support/PixelProbe.h"
#include "support/RepaintLog.h"
#include "support/ScopedDesktop.h"
#include "support/Snapshot.h"
#include "support/Stall.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>

#include <signal.h>

namespace
{
using namespace dravo;
using State = DravoProcessor::PrintRunner::State;
using test::FakeRunner;

/** A wave of 192 min and max pairs that swells and falls. */
std::vector<float> swellingOverview()
{
    std::vector<float> pairs;

    for (int i = 0; i < 192; ++i)
    {
        // The half sine runs from 0 at i = 0 to about 0 again at i = 191, so the envelope starts
        // and ends at 0.15 and comes close to 1.0 in the middle.
        const auto envelope = 0.15f + 0.85f * std::sin (juce::MathConstants<float>::pi * (float) i / 191.0f);
        // Stays between 0.2 and 1.0, so neighbouring pairs differ in height but none collapses to
        // zero.
        const auto wobble = 0.6f + 0.4f * std::sin ((float) i * 0.7f);
        // Minimum first, then maximum, which gives 384 floats in all. The different factors make
        // the wave reach further up (0.6) than down (0.5), so a picture drawn upside down would
        // differ.
        pairs.push_back (-envelope * wobble * 0.5f);
        pairs.push_back (envelope * wobble * 0.6f);
    }

    return pairs;
}

std::vector<juce::File>& revealed()
{
    return test::ScopedDesktop::revealed();
}

/** The panel on a fake runner in an editor-sized window, opened under the EXPORT button, with
    the chooser, the question and the drag replaced by recorders. */
class PrintPanelTest : public ::testing::Test
{
protected:
    PrintPanelTest()
    {
        // An offline processor brings no runner of its own, which is why the fake one is handed to
        // the panel next to it.
        processor = std::make_unique<DravoProcessor> (true);
        window.setSize (960, 780);
        panel = std::make_unique<PrintPanel> (*processor, &runner);

        // Nothing is answered here: the callback is kept in chosen, and the test calls it later
        // with the file the user is meant to have picked. The fixed true tells the panel that the
        // dialog has already confirmed that very name, so a replacement under the same name needs
        // no second question.
        panel->chooseCopyFile = [this] (const juce::String& suggestion, PrintPanel::Chosen done)
        {
            suggestions.add (suggestion);
            chosen = [done] (const juce::File& f) { done (f, true); };
        };
        panel->askToReplace = [this] (const juce::String& question, std::function<void (bool)> done)
        {
            questions.add (question);
            answer = std::move (done);
        };
        panel->dragFileOut = [this] (const juce::File& f) { drags.push_back (f); };
    }

    ~PrintPanelTest() override
    {
        // The panel goes first because it was built on the processor, and because its recorders
        // write to members declared after it, which would otherwise be destroyed before it.
        panel.reset();
        processor.reset();
    }

    void open() { panel->open (window, exportButton); }

    /** A written export with its overview. */
    juce::File writeExport (const juce::String& name = "Drums - Init - C minor - 120 BPM.wav")
    {
        // Puts a real file on disk and makes the runner report it as written. The generation stays
        // as it was and the panel is not told, so a test that needs a fresh look at the disk calls
        // lookAgain afterwards.
        const auto file = exports.file (name);
        file.replaceWithText ("RIFF and some audio");
        runner.file = file.getFullPathName();
        runner.state = State::written;
        runner.pairs = swellingOverview();
        return file;
    }

    juce::Point<float> centreOf (int item) const { return panel->itemBounds (item).getCentre(); }

    int itemAtCentre (int item) const { return panel->itemAt (centreOf (item)); }

    // The top bar's EXPORT button in the window: right-aligned 44 px in from the bar's right.
    static inline const juce::Rectangle<float> exportButton { 812.0f, 17.0f, 80.0f, 34.0f };

    // Declared first, so it is built before the processor and the panel and destroyed after them.
    test::ScopedDesktop desktop;
    // The export lies in one folder and the copies go to the other, so counting the entries of the
    // second sees copies and leftovers but never the source.
    test::TempFolder exports, elsewhere;
    std::unique_ptr<DravoProcessor> processor;
    FakeRunner runner;
    juce::Component window;
    std::unique_ptr<PrintPanel> panel;

    /** Opened again, the panel looks at the file afresh; until it has the answer. */
    bool lookAgain()
    {
        // Opening starts a new look at the file on another thread. Without it the panel goes on
        // showing what it last knew, even after the file has been deleted.
        open();
        return settle();
    }

    /** Until every answer the panel awaits from other threads is in and taken. */
    bool settle()
    {
        return test::waitUntil ([this]
                                {
                                    // Ticked by hand, since answers from other threads are taken
                                    // in by the timer callback. The result is false when the wait
                                    // runs out, so callers assert on it.
                                    panel->timerCallback();
                                    return ! panel->isAwaitingFiles();
                                });
    }

    juce::StringArray suggestions;
    std::vector<juce::File> drags;
    // The callbacks of the latest chooser and the latest question. They stay set after use, so a
    // test that wants proof of a new question clears answer first.
    std::function<void (const juce::File&)> chosen;
    juce::StringArray questions;
    std::function<void (bool)> answer;
};
} // namespace

//==============================================================================
TEST (PrintPanelTexts, DurationsMegabytesAndLabels)
{
    // Seconds are rounded before they are split into minutes, so 59.5 becomes 60 and reads "1 min
    // 0 s", never "60 s". Halves go to the even neighbour: 60.5 gives 60, but 61.5 gives 62 and so
    // "1 min 2 s". There is no hour unit, so 3600 s stays "60 min 0 s".
    struct Duration
    {
        double seconds;
        const char* text;
    };

    for (const auto d : { Duration { 150.0, "2 min 30 s" }, Duration { 59.4, "59 s" }, Duration { 59.5, "1 min 0 s" },
                          Duration { 3600.0, "60 min 0 s" }, Duration { 0.0, "0 s" }, Duration { 60.5, "1 min 0 s" },
                          Duration { 61.5, "1 min 2 s" }, Duration { 121.0, "2 min 1 s" } })
        EXPECT_EQ (PrintPanel::durationText (d.seconds), d.text) << d.seconds;

    // The size follows the length alone: 600 s is four times 150 s, and 165 MB is four times 41 MB
    // but for the rounding.
    EXPECT_EQ (PrintPanel::confirmationText (150.0), "This export runs 2 min 30 s (41 MB). Export it anyway?");
    EXPECT_EQ (PrintPanel::confirmationText (600.0), "This export runs 10 min 0 s (165 MB). Export it anyway?");

    EXPECT_EQ (PrintPanel::lengthLabel (1, false), "1 loop");
    EXPECT_EQ (PrintPanel::lengthLabel (4, false), "4 loops");
    EXPECT_EQ (PrintPanel::lengthLabel (1, true), "1 lap");
    EXPECT_EQ (PrintPanel::lengthLabel (2, true), "2 laps");
    EXPECT_EQ (PrintPanel::buttonText (false, 0.0f, 1, false), "EXPORT 1 LOOP");
    EXPECT_EQ (PrintPanel::buttonText (false, 0.0f, 2, false), "EXPORT 2 LOOPS");
    EXPECT_EQ (PrintPanel::buttonText (false, 0.0f, 2, true), "EXPORT 2 LAPS");
    EXPECT_EQ (PrintPanel::buttonText (false, 0.0f, 1, true), "EXPORT 1 LAP");
    // While an export runs the loop count plays no part in the text, and 0.37 is shown as a whole
    // percentage. The separator is given as UTF-8 bytes through CharPointer_UTF8, because JUCE's
    // plain const char* constructor expects ASCII.
    EXPECT_EQ (PrintPanel::buttonText (true, 0.37f, 2, false),
               juce::String (juce::CharPointer_UTF8 ("EXPORTING 37 %   \xc2\xb7   STOP")));
}

TEST_F (PrintPanelTest, ItemsLieWhereTheLayoutPutsThem)
{
    open();
    EXPECT_EQ (panel->getProperties()["hint"].toString(), "export");
    EXPECT_TRUE (panel->isTimerRunning());
    // The card's right edge lines up with the button's at 892, which puts its left edge at 580.
    // Its top lies 6 px under the button's bottom, 17 + 34 + 6 = 57.
    EXPECT_EQ (panel->getCard(), juce::Rectangle<float> (exportButton.getRight() - 312.0f, 57.0f, 312.0f, 312.0f));

    const auto card = panel->getCard();
    // The card's 312 px less 14 px on both sides leave 284, and the 64 px before the chips leave
    // 220 for three of them, about 73.33 each. The first starts at 14 + 64 = 78 and the third ends
    // at 298, as does the second of the two 110 px chips in the row below.
    const auto g3 = (284.0f - 64.0f) / 3.0f;
    // The position in this table is the item's number, so the order must match the panel's item
    // values. Items 5 and 6 share one box, and 7 and 8 lie inside 9, so a point alone does not
    // settle which item is meant: the runner's state and a pending question decide.
    const juce::Rectangle<float> expected[] {
        { 78.0f, 42, g3, 24 }, { 78.0f + g3, 42, g3, 24 }, { 78.0f + 2 * g3, 42, g3, 24 },
        { 78, 70, 110, 24 }, { 188, 70, 110, 24 },
        { 14, 108, 284, 36 }, { 14, 108, 284, 36 },
        { 14, 190, 138, 28 }, { 160, 190, 138, 28 },
        { 14, 156, 284, 64 },
        { 14, 230, 138, 30 }, { 160, 230, 138, 30 },
    };

    for (int item = 0; item < 12; ++item)
    {
        const auto found = panel->itemBounds (item) - card.getTopLeft();
        // Adds the distances of two opposite corners, so a wrong place and a wrong size both
        // count. The small tolerance is for the thirds, which floats cannot hold exactly.
        EXPECT_LT (found.getTopLeft().getDistanceFrom (expected[item].getTopLeft())
                       + found.getBottomRight().getDistanceFrom (expected[item].getBottomRight()),
                   1.0e-4f)
            << "item " << item << ": " << found.toString();
    }

    // One past the last item and one before the first: numbers outside the range get an empty box.
    EXPECT_TRUE (panel->itemBounds (12).isEmpty());
    EXPECT_TRUE (panel->itemBounds (-1).isEmpty());
}

TEST_F (PrintPanelTest, ItemsFollowTheRunnersState)
{
    open();
    const auto file = writeExport();

    struct Case
    {
        const char* what;
        std::function<void()> setUp;
        // An expected item of -1 means that nothing can be hit at that point.
        std::vector<std::pair<int, int>> hits;   // (item whose centre is probed, item found)
    };

    using P = PrintPanel;
    // The cases run in order and build on each other: the file written in the second is still
    // there while running and after the failure, is deleted in the fifth and has a folder put at
    // its path in the sixth. The second does not settle first, as a file the runner reports counts
    // as present until a look at the disk says otherwise.
    const Case cases[] {
        { "idle, nothing yet", [&] { runner.state = State::idle; runner.file = {}; },
          { { P::lengthOne, P::lengthOne }, { P::tailRing, P::tailRing }, { P::exportButton, P::exportButton },
            { P::resultCard, -1 }, { P::saveAs, -1 }, { P::exportAnyway, -1 } } },
        { "with a file", [&] { writeExport(); },
          { { P::lengthFour, P::lengthFour }, { P::exportButton, P::exportButton }, { P::resultCard, P::resultCard },
            { P::saveAs, P::saveAs }, { P::showInFolder, P::showInFolder } } },
        { "running", [&] { runner.state = State::running; },
          { { P::lengthTwo, -1 }, { P::tailCut, -1 }, { P::exportButton, P::stopButton }, { P::resultCard, -1 },
            { P::saveAs, -1 } } },
        { "failed, the earlier file kept", [&] { runner.state = State::failed; },
          { { P::resultCard, P::resultCard }, { P::showInFolder, P::showInFolder } } },
        { "the file deleted", [&] { file.deleteFile(); lookAgain(); },
          { { P::resultCard, -1 }, { P::saveAs, -1 }, { P::exportButton, P::exportButton } } },
        { "a folder in its place", [&] { file.createDirectory(); lookAgain(); },
          { { P::resultCard, -1 }, { P::showInFolder, -1 } } },
    };

    for (const auto& c : cases)
    {
        c.setUp();

        for (const auto& [probe, found] : c.hits)
            EXPECT_EQ (itemAtCentre (probe), found) << c.what << ", item " << probe;
    }

    // Asking: the answers instead of the result's buttons.
    file.deleteRecursively();
    // The folder left by the last case is gone, so a plain file can be written at the path again.
    // This also takes the runner from failed back to written.
    writeExport();
    // Longer than the 120 s up to which an export starts without a question.
    runner.seconds = 150.0;
    panel->itemClicked (P::exportButton);
    ASSERT_TRUE (panel->isConfirming());
    EXPECT_EQ (itemAtCentre (P::exportAnyway), P::exportAnyway);
    EXPECT_EQ (itemAtCentre (P::notNow), P::notNow);
    // Just inside the result card's corner rather than at its centre, clear of the answers: while
    // the question is up, the card itself cannot be hit.
    EXPECT_EQ (panel->itemAt (panel->itemBounds (P::resultCard).getTopLeft().translated (2, 2)), -1);
    EXPECT_EQ (itemAtCentre (P::saveAs), -1) << "the file's buttons wait";

    // No runner at all (an offline processor): nothing is an item, nothing is painted.
    PrintPanel none (*processor);
    none.open (window, exportButton);
    EXPECT_EQ (none.itemAt (none.itemBounds (P::exportButton).getCentre()), -1);
    none.itemClicked (P::exportButton);
    none.startExport();
    // Still empty for two reasons: the earlier click with 150 s only asked, and the panel without
    // a runner passed nothing on to this one.
    EXPECT_EQ (runner.starts.size(), 0u);
}

TEST_F (PrintPanelTest, LongExportsAskFirst)
{
    open();
    using P = PrintPanel;

    // The limit is 120 s and is itself still allowed: 120.0 starts at once, 120.01 asks. A length
    // of 0 starts without a question too.
    struct Case
    {
        double seconds;
        bool asks;
    };

    for (const auto c : { Case { 150.0, true }, Case { 120.0, false }, Case { 120.01, true }, Case { 0.0, false } })
    {
        runner.starts.clear();
        runner.seconds = c.seconds;
        panel->itemClicked (P::exportButton);
        EXPECT_EQ (panel->isConfirming(), c.asks) << c.seconds;
        // A click does exactly one of two things: it starts one export, or it asks and starts
        // none.
        EXPECT_EQ (runner.starts.size(), c.asks ? 0u : 1u) << c.seconds;

        if (c.asks)
        {
            panel->itemClicked (P::notNow);
            EXPECT_FALSE (panel->isConfirming());
            EXPECT_TRUE (runner.starts.empty());
        }
    }

    // "EXPORT IT" starts with the processor's choices.
    processor->setExportLoopCount (4);
    // Both values are set before the click and differ from one another's defaults in the snapshot
    // test, so the recorded start shows that they were read from the processor.
    processor->setExportTail (false);
    runner.starts.clear();
    runner.seconds = 150.0;
    panel->itemClicked (P::exportButton);
    panel->itemClicked (P::exportAnyway);
    EXPECT_FALSE (panel->isConfirming());
    ASSERT_EQ (runner.starts.size(), 1u);
    EXPECT_EQ (runner.starts[0].loops, 4);
    EXPECT_FALSE (runner.starts[0].tail);
    // The length was asked for with the same loop count as the start, so the question spoke of the
    // export that was then made.
    EXPECT_EQ (runner.lengthRequests.back().loops, 4);

    // Reopening clears a pending question; while an export runs none is started.
    panel->itemClicked (P::exportButton);
    ASSERT_TRUE (panel->isConfirming());
    open();
    EXPECT_FALSE (panel->isConfirming());

    runner.state = State::running;
    runner.starts.clear();
    // Called directly, past the hit-testing that hides the export button during a run, so it is
    // startExport's own check of the state that refuses.
    panel->startExport();
    EXPECT_TRUE (runner.starts.empty());
    panel->itemClicked (P::stopButton);
    EXPECT_EQ (runner.stops, 1);
}

TEST_F (PrintPanelTest, ChipsWriteTheChoicesAndClearTheQuestion)
{
    open();
    using P = PrintPanel;

    // The choices carry over from case to case, and a chip changes just one of the two: after
    // lengthOne gives 1 with the tail, tailCut leaves the 1 and only turns the tail off.
    struct Case
    {
        int item;
        int loops;
        bool tail;
    };

    processor->setExportLoopCount (2);
    processor->setExportTail (true);

    for (const auto c : { Case { P::lengthOne, 1, true }, Case { P::tailCut, 1, false }, Case { P::lengthFour, 4, false },
                          Case { P::tailRing, 4, true }, Case { P::lengthTwo, 2, true } })
    {
        // Long enough to bring up the question, so there is one to clear before every chip is
        // clicked.
        runner.seconds = 500.0;
        panel->itemClicked (P::exportButton);
        ASSERT_TRUE (panel->isConfirming());

        panel->itemClicked (c.item);
        EXPECT_EQ (processor->getExportLoopCount(), c.loops) << c.item;
        EXPECT_EQ (processor->isExportTailOn(), c.tail) << c.item;
        // The question names the length and size of the old choice, so it may not stay up once the
        // choice has changed.
        EXPECT_FALSE (panel->isConfirming()) << c.item;
    }

    EXPECT_TRUE (runner.starts.empty());
}

TEST_F (PrintPanelTest, TheTimerRepaintsOnlyOnANewGenerationOrProgress)
{
    open();
    auto& log = test::RepaintLog::attachTo (*panel);
    // The one area a tick may repaint: the card with 42 px around it, rounded outwards to whole
    // pixels, not the whole window.
    const auto cardArea = panel->getCard().expanded (42.0f).getSmallestIntegerContainer();

    // Progress is compared with the value at the last repaint, not at the last tick. After a
    // repaint at 0, 0.004 is too small a step; 0.0045 repaints because it is measured from 0,
    // though it is only 0.0005 past the tick before. From there 0.008 is 0.0035 away and waits,
    // while 0.0086 is 0.0041 away and repaints. A new generation repaints with the same progress,
    // and so does a fall back to 0.
    struct Step
    {
        int generation;
        float progress;
        bool repaints;
    };

    // The first tick after opening always repaints.
    for (const auto s : { Step { 0, 0.0f, true }, Step { 0, 0.0f, false }, Step { 1, 0.0f, true }, Step { 1, 0.004f, false },
                          Step { 1, 0.0045f, true }, Step { 1, 0.008f, false }, Step { 1, 0.0086f, true },
                          Step { 2, 0.0086f, true }, Step { 2, 0.0f, true } })
    {
        log.clear();
        runner.generation = s.generation;
        runner.progress = s.progress;
        panel->timerCallback();
        EXPECT_EQ (log.areas.size(), s.repaints ? 1u : 0u) << s.generation << ", " << s.progress;

        if (s.repaints && ! log.areas.empty())
        {
            EXPECT_EQ (log.areas[0], cardArea);
        }
    }

    // Reopened, it repaints at its first tick even when nothing moved.
    open();
    // Drops what opening itself repainted, so that only the tick is counted.
    log.clear();
    panel->timerCallback();
    EXPECT_EQ (log.areas.size(), 1u);

    // Hidden, it stops itself.
    panel->dismiss();
    // Dismissing hides the panel but leaves the timer on; the next tick finds the panel hidden and
    // stops it.
    ASSERT_TRUE (panel->isTimerRunning());
    // A new generation, which would repaint a visible panel, does not keep a hidden one ticking.
    runner.generation = 7;
    panel->timerCallback();
    EXPECT_FALSE (panel->isTimerRunning());
    log.detach();
}

TEST_F (PrintPanelTest, TheProgressFillIsAtLeastRound)
{
    open();
    runner.state = State::running;
    const auto button = panel->itemBounds (PrintPanel::stopButton);
    // The colour expected where the fill covers the button: the accent at 35 % over the button's
    // light ground. Either colour changing in the panel's painting has to be followed here.
    const auto fill = juce::Colour (0xfff1edf8).overlaidWith (theme::accent.withAlpha (0.35f));

    // Along a line 6 px under the button's top, clear of the text, where the pill's ends
    // curve in by 18 - sqrt (18^2 - 12^2) = 4.58 px.
    struct Case
    {
        // The fill's right edge from the button's left, before the curve is taken off. It is the
        // progress times 284 px but at least the button's height of 36, so that its ends stay
        // round: 0.05 would give 14.2 and becomes 36, while 0.5 gives 142.
        float progress, right;
    };

    for (const auto c : { Case { 0.0f, 36.0f }, Case { 0.05f, 36.0f }, Case { 0.5f, 142.0f }, Case { 1.0f, 284.0f } })
    {
        runner.progress = c.progress;
        // Painting reads the progress straight from the runner, so no tick is needed between the
        // cases.
        const auto image = test::snapshotOf (window);
        const auto line = juce::Rectangle<float> (button.getX(), button.getY() + 6.0f, button.getWidth(), 1.0f).toNearestInt();
        const auto filled = test::boundsOfPixels (image, line, [&] (juce::Colour p) { return test::nearColour (p, fill, 6); });
        // The line meets the fill's end where it curves in, so a fill of 36 px ends at about 31.4
        // on it. The 1.5 px allow for the smoothed edge and whole-pixel bounds.
        EXPECT_NEAR ((float) filled.getRight() - button.getX(), c.right - 4.58f, 1.5f) << c.progress;
    }
}

TEST_F (PrintPanelTest, TheResultCardDragsTheFileOutOncePerPress)
{
    open();
    const auto file = writeExport();
    const auto start = panel->itemBounds (PrintPanel::resultCard).getCentre();

    const auto press = [&] (juce::Point<float> at) { panel->mouseDown (test::makeMouseEvent (*panel, at)); };
    // The event carries the point of the press as well as the present one, because the drag
    // distance is measured between these two.
    const auto dragTo = [&] (juce::Point<float> from, juce::Point<float> to)
    { panel->mouseDrag (test::makeMouseEvent (*panel, to, {}, 1, from, true)); };

    struct Case
    {
        const char* what;
        juce::Point<float> from;
        // Offsets from the press, not from the move before. The distance is rounded and must be
        // more than 4: (3, 3) is 4.24 px away and 4.5 rounds to the even 4, so neither drags,
        // while 5 does.
        std::vector<juce::Point<float>> moves;
        size_t drags;
    };

    // Inside the card but not on the result, so a long enough move is not sufficient: the press
    // must have begun on the file.
    const auto outside = panel->itemBounds (PrintPanel::exportButton).getCentre();
    const Case cases[] {
        { "4 px is not yet a drag", start, { { 4.0f, 0.0f }, { 0.0f, 4.0f }, { 3.0f, 3.0f } }, 0 },
        { "4.5 px rounds to 4", start, { { 4.5f, 0.0f } }, 0 },
        { "5 px drags", start, { { 5.0f, 0.0f } }, 1 },
        { "once per press", start, { { 6.0f, 0.0f }, { 30.0f, 10.0f }, { 90.0f, 40.0f } }, 1 },
        { "from the export button", outside, { { 20.0f, 0.0f } }, 0 },
        { "from outside the card", panel->getCard().getTopLeft().translated (-30.0f, 30.0f), { { 20.0f, 0.0f } }, 0 },
    };

    for (const auto& c : cases)
    {
        drags.clear();
        press (c.from);
        for (const auto move : c.moves)
            dragTo (c.from, c.from + move);

        EXPECT_EQ (drags.size(), c.drags) << c.what;
        if (! drags.empty())
        {
            EXPECT_EQ (drags[0], file) << c.what;
        }

        // Needed after the last case, whose press outside the card closes the panel, so that the
        // presses below meet an open one again.
        open();
    }

    // A new press drags again; without the file nothing drags.
    drags.clear();
    press (start);
    dragTo (start, start + juce::Point<float> (10.0f, 0.0f));
    press (start);
    dragTo (start, start + juce::Point<float> (10.0f, 0.0f));
    EXPECT_EQ (drags.size(), 2u);

    file.deleteFile();
    // The panel offers the file until a new look finds it gone, so without this the next press
    // would still drag it.
    ASSERT_TRUE (lookAgain());
    press (start);
    dragTo (start, start + juce::Point<float> (10.0f, 0.0f));
    EXPECT_EQ (drags.size(), 2u);

    // A press outside the card closes the panel.
    press (panel->getCard().getTopLeft().translated (-30.0f, 30.0f));
    EXPECT_FALSE (panel->isVisible());
}

TEST_F (PrintPanelTest, ShowInFolderRevealsTheExport)
{
    open();
    const auto file = writeExport();
    panel->itemClicked (PrintPanel::showInFolder);
    // The reveal is recorded from another thread, so the list is read only after the count says
    // its entry is in.
    ASSERT_TRUE (test::waitUntil ([] { return test::ScopedDesktop::revealedCount() == 1u; })) << "shown off the message thread";
    EXPECT_EQ (revealed()[0], file);
}

TEST_F (PrintPanelTest, SaveAsKeepsTheWavNameAndAsksBeforeReplacingAnother)
{
    open();
    const auto source = writeExport();
    const auto existing = [&] (const juce::String& name, const juce::String& text)
    {
        elsewhere.file (name).replaceWithText (text);
        return elsewhere.file (name);
    };

    // A row describes one pass through the chooser: the name picked, what stood in the folder, and
    // what the panel should then do.
    struct Case
    {
        const char* what;
        const char* chosenName;     // the name the chooser confirmed
        const char* existingName;   // a file already there (or none)
        const char* target;         // where the copy lands
        bool asks;
        bool replace;               // the answer, when asked
        bool copied;
    };

    // The copy always ends in .wav, in whatever case the user typed it. A name that already does
    // was confirmed by the dialog and replaces without a question. Any other is changed after the
    // dialog has closed: "take.mp3" turns into "take.wav", a file the dialog never asked about, so
    // the panel asks itself if one is there.
    const Case cases[] {
        { "a new name without extension", "take", nullptr, "take.wav", false, false, true },
        { "a new .wav name", "take.wav", nullptr, "take.wav", false, false, true },
        { "the confirmed .wav name replaces without asking", "take.wav", "take.wav", "take.wav", false, false, true },
        { "upper-case extension kept", "TAKE.WAV", "TAKE.WAV", "TAKE.WAV", false, false, true },
        { "another extension: asked, yes", "take.mp3", "take.wav", "take.wav", true, true, true },
        { "another extension: asked, no", "take.mp3", "take.wav", "take.wav", true, false, false },
        { "no extension, a .wav there: asked, no", "take", "take.wav", "take.wav", true, false, false },
        { "another extension, nothing there", "take.aiff", nullptr, "take.wav", false, false, true },
    };

    for (const auto& c : cases)
    {
        // Starts from an empty folder, as the count of its entries below would otherwise include
        // earlier copies.
        elsewhere.folder.deleteRecursively();
        elsewhere.folder.createDirectory();
        questions.clear();
        // Cleared so that a callback found further down can only come from this case's question.
        answer = nullptr;

        if (c.existingName != nullptr)
            existing (c.existingName, "keep me");

        panel->itemClicked (PrintPanel::saveAs);
        ASSERT_TRUE (chosen != nullptr) << c.what;
        EXPECT_EQ (suggestions[suggestions.size() - 1], source.getFileName()) << c.what;
        chosen (elsewhere.file (c.chosenName));
        // The file work is done on another thread, so neither a question nor a finished copy can
        // be expected before this.
        ASSERT_TRUE (settle());

        EXPECT_EQ (questions.size(), c.asks ? 1 : 0) << c.what;
        if (c.asks)
        {
            // The question names the file that would be lost, which is not the name picked in the
            // dialog.
            EXPECT_EQ (questions[0], juce::String (c.target) + " already exists. Replace it?") << c.what;
            ASSERT_TRUE (answer != nullptr);
            answer (c.replace);
            // The yes sets off a second round on the other thread. After a no there is nothing to
            // wait for, and the old file keeps its text.
            ASSERT_TRUE (settle());
        }

        const auto target = elsewhere.file (c.target);
        EXPECT_EQ (target.loadFileAsString(), c.copied ? "RIFF and some audio" : "keep me") << c.what;
        EXPECT_FALSE (elsewhere.file ("take.mp3").exists()) << c.what;
        // Directories are counted too, so a leftover of either kind would show. Where this table
        // has an existing file it is the target itself, so the expected count is 1 throughout.
        EXPECT_EQ (elsewhere.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"),
                   c.existingName != nullptr && juce::String (c.existingName) != c.target ? 2 : 1)
            << c.what << ": no temporary left";
        EXPECT_TRUE (runner.text.isEmpty()) << c.what;
    }

    // Cancelled: nothing.
    panel->itemClicked (PrintPanel::saveAs);
    // An empty File is how the chooser reports a cancel.
    chosen (juce::File());
    EXPECT_TRUE (questions.isEmpty());
    EXPECT_TRUE (runner.text.isEmpty());
}

TEST_F (PrintPanelTest, AFailedCopySaysSoInTheFooter)
{
    open();
    const auto source = writeExport();
    // A failure message belongs to the generation it arose in; the step to 5 further down is what
    // retires it.
    runner.generation = 4;

    // Counts pixels close to the failure colour in the strip where the footer's text stands, so
    // the message is looked for as painted and not just as stored.
    const auto footer = [&]
    {
        const auto image = test::snapshotOf (window);
        const auto card = panel->getCard().toNearestInt();
        return test::countPixelsNear (image, { card.getX() + 14, card.getBottom() - 40, 284, 26 },
                                      theme::failure, 40);
    };
    EXPECT_EQ (footer(), 0);

    // Into a folder that cannot be: a file stands where it should be.
    const auto blocked = elsewhere.file ("not a folder");
    blocked.replaceWithText ("x");
    panel->itemClicked (PrintPanel::saveAs);
    chosen (blocked.getChildFile ("take.wav"));
    ASSERT_TRUE (settle());
    // The panel's own failures go into the runner's text, with the full path and, when no reason
    // is known, a plain full stop.
    EXPECT_EQ (runner.text, "Couldn't save the copy as " + blocked.getChildFile ("take.wav").getFullPathName() + ".");
    EXPECT_GT (footer(), 20);
    EXPECT_EQ (blocked.loadFileAsString(), "x");

    // A folder where the copy should go: refused, the folder stays.
    elsewhere.file ("take.wav").createDirectory();
    // Something inside the folder, to show afterwards that it was neither replaced nor emptied.
    elsewhere.file ("take.wav").getChildFile ("inside").replaceWithText ("y");
    panel->itemClicked (PrintPanel::saveAs);
    chosen (elsewhere.file ("take.wav"));
    ASSERT_TRUE (settle());
    EXPECT_TRUE (runner.text.startsWith ("Couldn't save the copy as "));
    EXPECT_TRUE (elsewhere.file ("take.wav").getChildFile ("inside").existsAsFile());

    // A refusal the system gave a reason for says it.
    panel->fileSteps.copy = [] (const std::string&, const std::string&, bool) { return CopyOutcome::diskFull; };
    panel->itemClicked (PrintPanel::saveAs);
    chosen (elsewhere.file ("full.wav"));
    ASSERT_TRUE (settle());
    EXPECT_EQ (runner.text, "Couldn't save the copy as " + elsewhere.file ("full.wav").getFullPathName() + ": the disk is full.");
    // Back to the real copy, so that the last attempt below fails because of the missing source
    // and not because of the replaced step.
    panel->fileSteps.copy = copyFileWithTheSystem;

    // The next export (a new generation) brings the usual footer back.
    runner.generation = 5;
    runner.text.clear();
    EXPECT_EQ (footer(), 0);

    // The export deleted while the chooser was open: said in the result card's place.
    panel->itemClicked (PrintPanel::saveAs);
    // Deleted between the opening of the chooser and the choice, so the panel still believed in
    // the file when "save as" was clicked.
    source.deleteFile();
    chosen (elsewhere.file ("late.wav"));
    ASSERT_TRUE (settle());
    EXPECT_FALSE (elsewhere.file ("late.wav").exists());
    EXPECT_TRUE (runner.text.startsWith ("Couldn't save the copy as "));
    const auto image = test::snapshotOf (window);
    // With the file gone there is no result to show, so the message takes its box instead of the
    // footer.
    EXPECT_GT (test::countPixelsNear (image, panel->itemBounds (PrintPanel::resultCard).toNearestInt(),
                                      theme::failure, 40), 20);
}

TEST_F (PrintPanelTest, TheQuestionWindowClosesWithThePanel)
{
    SKIP_WITHOUT_DISPLAY();
    test::DesktopHost host (window);
    // A panel of its own, since the fixture's has its question replaced by a recorder and would
    // never open a window.
    auto withDefaults = std::make_unique<PrintPanel> (*processor, &runner);
    withDefaults->open (window, exportButton);
    auto& modal = *juce::ModalComponentManager::getInstance();
    // Counts are compared with this one rather than with 0, so modal windows from elsewhere do not
    // matter.
    const auto before = modal.getNumModalComponents();

    // A modal window of the editor, over everything in it.
    bool answered = false;
    withDefaults->askToReplace ("take.wav already exists. Replace it?", [&] (bool) { answered = true; });
    EXPECT_EQ (modal.getNumModalComponents(), before + 1);
    // JUCE keeps the frontmost child last, so this shows both that the question is a child of the
    // editor's window and that it lies over everything else in it.
    EXPECT_NE (dynamic_cast<juce::AlertWindow*> (window.getChildComponent (window.getNumChildComponents() - 1)), nullptr);

    // The editor closes with the question open: the window goes, the answer never comes.
    withDefaults.reset();
    // Zero children means that the question and the panel are both gone. The fixture's own panel
    // does not count, as this test never opens it.
    EXPECT_EQ (window.getNumChildComponents(), 0);
    EXPECT_EQ (modal.getNumModalComponents(), before);
    // Gives messages still under way the chance to arrive, so an answer that was only late would
    // be caught by the next check.
    EXPECT_TRUE (test::DesktopHost::settle());
    EXPECT_FALSE (answered);
}

// The save dialog is the desktop's own program, run and waited for off the message thread, with
// the editor's own question in its place when there is none; it closes with the panel.
TEST_F (PrintPanelTest, TheSaveDialogRunsOffTheMessageThreadAndClosesWithThePanel)
{
    SKIP_WITHOUT_DISPLAY();
    test::DesktopHost host (window);
    const auto source = writeExport();
    test::DialogPrograms programs;
    test::SearchPathIn path (programs.searchPath());
    auto& modal = *juce::ModalComponentManager::getInstance();
    const auto before = modal.getNumModalComponents();

    // Hands back a panel whose save dialog has just been asked for. It has no recorders, so it
    // goes through the desktop's program.
    const auto withDefaults = [&]
    {
        auto p = std::make_unique<PrintPanel> (*processor, &runner);
        p->open (window, exportButton);
        p->itemClicked (PrintPanel::saveAs);
        return p;
    };

    // Ticks the panel at every look, because what the dialog answered is only taken in by the
    // timer callback.
    const auto ticksUntil = [] (PrintPanel& p, std::function<bool()> done)
    {
        return test::waitUntil ([&]
                                {
                                    p.timerCallback();
                                    return done();
                                });
    };

    // None: the editor asks for the path itself, and that question goes with the panel.
    {
        auto p = withDefaults();
        ASSERT_TRUE (ticksUntil (*p, [&] { return modal.getNumModalComponents() == before + 1; }));
        p.reset();
        EXPECT_EQ (modal.getNumModalComponents(), before);
    }

    // The user picks a file: the copy lands there; the dialog started in the desktop folder.
    const auto arguments = programs.arguments();
    programs.zenity ("3.44.0", elsewhere.file ("picked").getFullPathName());
    {
        auto p = withDefaults();
        // Both are waited for: the file may be on disk before the panel has taken in the answer
        // about it.
        ASSERT_TRUE (ticksUntil (*p, [&] { return ! p->isAwaitingFiles() && elsewhere.file ("picked.wav").existsAsFile(); }));
        EXPECT_EQ (elsewhere.file ("picked.wav").loadFileAsString(), "RIFF and some audio");
        EXPECT_TRUE (arguments.loadFileAsString().contains (
            juce::String ("--filename=") + NativeFileDialog::desktopFolder (juce::SystemStats::getEnvironmentVariable ("HOME", {}).toStdString()) + "/" + source.getFileName()))
            << arguments.loadFileAsString();
    }

    // Still open when the panel goes: the dialog is closed, not left to end by itself (it would
    // outlast the wait). It finds sleep on the machine's own search path, as the one here names
    // only the stand-ins' folder: without, it ended at once and the panel closed none.
    const auto pidFile = programs.folder.file ("pid");
    // The shell writes its own process number and then becomes sleep through exec, which keeps
    // that number. Started as a child instead, sleep would have another one, and the checks below
    // would watch the wrong process.
    programs.add ("zenity", "echo $$ > '" + pidFile.getFullPathName() + "'\nPATH='" + juce::String (path.before) + "'\nexec sleep 600");
    int pid = 0;
    {
        auto p = withDefaults();
        // A missing or empty file reads as 0, so the wait goes on until the program has really
        // started and written its number.
        ASSERT_TRUE (test::waitUntil ([&] { return (pid = pidFile.loadFileAsString().trim().getIntValue()) > 0; }));
        // Signal 0 delivers nothing and only asks whether the process exists.
        EXPECT_EQ (::kill (pid, 0), 0) << "open when the panel goes";
        EXPECT_TRUE (p->isAwaitingFiles());
        p.reset();
    }

    // A process that has ended still exists for kill until its parent has collected it, so this
    // needs the dialog to be both stopped and waited for.
    EXPECT_TRUE (test::waitUntil ([pid] { return ::kill (pid, 0) != 0; })) << "the dialog closed";
    EXPECT_TRUE (test::DesktopHost::settle());
}

// "Save a copy" with the desktop's dialogs as they are: zenity 3 (told to ask before a file is
// replaced), zenity 4 (which refuses that option and asks by itself), kdialog, a zenity that
// does not say its version (the panel asks itself), and one that refuses its options (the editor
// asks for the path instead). The copy lands under the name chosen.
TEST_F (PrintPanelTest, SaveACopyOpensWithTheDesktopsDialogs)
{
    SKIP_WITHOUT_DISPLAY();
    test::DesktopHost host (window);
    writeExport();
    auto& modal = *juce::ModalComponentManager::getInstance();
    const auto before = modal.getNumModalComponents();
    const auto target = elsewhere.file ("picked.wav");

    const struct
    {
        const char* what;
        const char* program;
        const char* version;
        bool panelAsks;   // its own question before replacing the file there
    } cases[] {
        { "zenity 3", "zenity", "3.44.0", false },
        { "zenity 4", "zenity", "4.0.1", false },
        { "kdialog", "kdialog", "", false },
        { "a zenity that does not say its version", "zenity", "", true },
    };

    for (const auto& c : cases)
    {
        // The first pass has nothing to replace, so no question may come; the second shows who
        // does the asking.
        for (const bool there : { false, true })
        {
            SCOPED_TRACE (juce::String (c.what) + (there ? ", a file there" : ""));
            test::DialogPrograms programs;
            test::SearchPathIn path (programs.searchPath());

            if (juce::String (c.program) == "zenity")
                programs.zenity (c.version, target.getFullPathName());
            else
                programs.kdialog (target.getFullPathName());

            // Removes the copy of the pass before, so the text checked at the end can only come
            // from this one.
            target.deleteFile();

            if (there)
            {
                ASSERT_TRUE (target.replaceWithText ("keep me"));
            }

            questions.clear();
            PrintPanel p (*processor, &runner);
            // Only the question is taken from the fixture; the chooser stays the built-in one, so
            // the desktop's program is really run.
            p.askToReplace = panel->askToReplace;
            p.open (window, exportButton);
            p.itemClicked (PrintPanel::saveAs);
            ASSERT_TRUE (test::waitUntil ([&] { p.timerCallback(); return ! p.isAwaitingFiles(); }));
            EXPECT_EQ (modal.getNumModalComponents(), before) << "the desktop's dialog, not the editor's";

            if (there && c.panelAsks)
            {
                ASSERT_EQ (questions.size(), 1);
                // Until the answer is given the old file must be untouched.
                EXPECT_EQ (target.loadFileAsString(), "keep me");
                answer (true);
                ASSERT_TRUE (test::waitUntil ([&] { p.timerCallback(); return ! p.isAwaitingFiles(); }));
            }

            // Without a known version the panel cannot tell whether zenity asked, so it asks
            // itself, but only when a file is there.
            EXPECT_EQ (questions.size(), there && c.panelAsks ? 1 : 0);
            EXPECT_EQ (target.loadFileAsString(), "RIFF and some audio");
            EXPECT_TRUE (runner.text.isEmpty()) << runner.text;
        }
    }

    // A program that refuses its options showed nothing: the editor asks for the path.
    {
        test::DialogPrograms programs;
        test::SearchPathIn path (programs.searchPath());
        programs.refusing ("zenity");
        target.deleteFile();

        PrintPanel p (*processor, &runner);
        p.open (window, exportButton);
        p.itemClicked (PrintPanel::saveAs);
        ASSERT_TRUE (test::waitUntil ([&] { p.timerCallback(); return modal.getNumModalComponents() == before + 1; }));
        auto* asking = dynamic_cast<juce::AlertWindow*> (window.getChildComponent (window.getNumChildComponents() - 1));
        ASSERT_NE (asking, nullptr);
        asking->getTextEditor ("path")->setText (target.getFullPathName());
        // Ends the window as its OK button would. JUCE delivers the result through the message
        // queue, so the next wait pumps messages instead of merely polling.
        asking->exitModalState (1);
        ASSERT_TRUE (test::pumpMessagesUntil ([&] { p.timerCallback(); return ! p.isAwaitingFiles() && target.existsAsFile(); }));
        EXPECT_EQ (target.loadFileAsString(), "RIFF and some audio");
    }

    // A path that is not UTF-8: nothing is copied, and the footer says why.
    {
        test::DialogPrograms programs;
        test::SearchPathIn path (programs.searchPath());
        programs.zenity ("4.0.1", elsewhere.folder.getFullPathName() + "/Caf\\351.wav");

        PrintPanel p (*processor, &runner);
        p.open (window, exportButton);
        p.itemClicked (PrintPanel::saveAs);
        ASSERT_TRUE (test::waitUntil ([&] { p.timerCallback(); return ! p.isAwaitingFiles(); }));
        EXPECT_EQ (runner.text, "Couldn't save the copy: the path chosen isn't UTF-8.");
        // The one file is "picked.wav" from the block above, so this refused choice added nothing
        // under any name.
        EXPECT_EQ (elsewhere.folder.getNumberOfChildFiles (juce::File::findFiles), 1) << "only the last case's copy";
        const auto image = test::snapshotOf (window);
        const auto card = p.getCard().toNearestInt();
        EXPECT_GT (test::countPixelsNear (image, { card.getX() + 14, card.getBottom() - 40, 284, 26 }, theme::failure, 40), 20);
    }

    EXPECT_TRUE (test::DesktopHost::settle());
}

// Every file call of the panel waits on another thread: with them all held as by a silent share,
// the panel still paints, answers the mouse, drags and starts a copy, showing what it knew.
TEST_F (PrintPanelTest, NothingWaitsOnTheFileSystem)
{
    test::Stall stall;
    // Both file steps are wrapped alike: they halt at the latch first and do the real work once it
    // is released, so the results at the end are genuine.
    panel->fileSteps.isFile = [wait = stall.waiter()] (const std::string& path)
    {
        wait();
        return PrintPanel::isFileWithTheSystem (path);
    };
    panel->fileSteps.copy = [wait = stall.waiter()] (const std::string& from, const std::string& to, bool keep)
    {
        wait();
        return copyFileWithTheSystem (from, to, keep);
    };

    // A hang guard: the latch lets go after a generous time, so a call made here fails the test
    // instead of hanging it.
    std::atomic<bool> done { false }, fired { false };
    std::thread guard ([&]
                       {
                           if (! test::waitUntil ([&] { return done.load(); }))
                           {
                               fired = true;
                               stall.release();
                           }
                       });

    // Written before opening, so that opening has a file to look at and its look becomes the first
    // call to be held.
    const auto file = writeExport();
    open();
    ASSERT_TRUE (stall.waitUntilStalled (1)) << "the look at the file";

    // Ticks with the answer still outstanding must return without waiting for it.
    for (int tick = 0; tick < 3; ++tick)
        panel->timerCallback();

    // Painted for the sake of painting: it has to come back while the look at the file is held.
    const auto image = test::snapshotOf (window);
    EXPECT_EQ (itemAtCentre (PrintPanel::resultCard), PrintPanel::resultCard) << "the file as last known";

    const auto start = centreOf (PrintPanel::resultCard);
    panel->mouseDown (test::makeMouseEvent (*panel, start));
    panel->mouseDrag (test::makeMouseEvent (*panel, start.translated (10.0f, 0.0f), {}, 1, start, true));
    EXPECT_EQ (drags.size(), 1u);

    panel->itemClicked (PrintPanel::saveAs);
    chosen (elsewhere.file ("copy.wav"));
    // Two calls held at once: the copy was started although the look at the file had not come
    // back, so it does not queue behind it.
    ASSERT_TRUE (stall.waitUntilStalled (2)) << "the copy";
    panel->timerCallback();
    EXPECT_TRUE (panel->isAwaitingFiles());

    // Set while both calls are still held. If the guard has not fired by now, everything above
    // returned without the latch being opened, which is what the test is about; joining first
    // makes the flag final.
    done = true;
    guard.join();
    EXPECT_FALSE (fired.load()) << "a file call waited on the message thread";

    stall.release();
    ASSERT_TRUE (settle());
    EXPECT_EQ (elsewhere.file ("copy.wav").loadFileAsString(), "RIFF and some audio");
    EXPECT_EQ (file.loadFileAsString(), "RIFF and some audio");
}

TEST_F (PrintPanelTest, Snapshots)
{
    struct Case
    {
        const char* name;
        std::function<void()> setUp;
    };

    // The set-ups run after the panel is opened, which matters for the question: opening clears a
    // pending one.
    const Case cases[] {
        { "PrintPanelIdle", [&] { runner.state = State::idle; } },
        { "PrintPanelRunning", [&] { runner.state = State::running; runner.progress = 0.37f; } },
        { "PrintPanelConfirming",
          [&]
          {
              runner.seconds = 150.0;
              panel->itemClicked (PrintPanel::exportButton);
          } },
        { "PrintPanelDone",
          [&]
          {
              writeExport();
              // Moves the mouse over the result, so the picture shows it hovered.
              panel->mouseMove (test::makeMouseEvent (*panel, centreOf (PrintPanel::resultCard)));
          } },
        { "PrintPanelFailed",
          [&]
          {
              runner.state = State::failed;
              runner.text = "This export would be longer than 10 minutes. Export fewer loops or a shorter cycle.";
          } },
    };

    for (const auto& c : cases)
    {
        // Assigns over the same object instead of replacing it, so the pointer the panel holds
        // stays good. It also clears the file and text of the case before.
        runner = {};
        // The choices show in the chips and the button's text, so they are fixed for the pictures
        // to be comparable.
        processor->setExportLoopCount (2);
        processor->setExportTail (true);
        open();
        c.setUp();

        const auto image = test::snapshotOf (window);
        // The card with 40 px around it, kept inside the window so the clip never reaches past the
        // image.
        const auto card = panel->getCard().expanded (40.0f).toNearestInt().getIntersection (window.getLocalBounds());
        EXPECT_TRUE (test::matchesSnapshot (image.getClippedImage (card), "ui/frame/" + juce::String (c.name))) << c.name;
    }
}

//==============================================================================
// The real runner on a live processor: an export goes on without the panel.
TEST (PrintPanelLive, AnExportGoesOnWhenThePanelGoesAndTheNextPanelShowsIt)
{
    // Outside the inner block, so it is still in place while the processor and its panels are
    // destroyed.
    test::ScopedDesktop desktop;

    {
        // Not offline, so it has a runner of its own, and the panels below are built without being
        // given one.
        DravoProcessor live (false);
        live.prepareToPlay (48000.0, 512);
        const auto audio = test::drumLoop (120.0, 4, 48000.0);
        live.installLoop (buildLoop (audio, 48000.0, 48000.0, 120.0, "Drums", TempoHint::fromTempo (120.0, 4, TempoSource::Tags),
                                     false),
                          true);
        // One loop without its tail keeps the export short of the limit above which the panel
        // would ask first.
        live.setExportLoopCount (1);
        live.setExportTail (false);

        juce::Component window;
        window.setSize (960, 780);
        const juce::Rectangle<float> anchor { 812.0f, 17.0f, 80.0f, 34.0f };

        // Held at its write, so the editor surely closes while it runs.
        test::Stall write;
        live.getPrintRunner()->setWriter (test::stalledExportWriter (write));

        auto panel = std::make_unique<PrintPanel> (live);
        panel->open (window, anchor);
        // Makes sure that the next click starts the export at once; with a question in between
        // nothing would be running.
        ASSERT_LT (live.getPrintRunner()->lengthSeconds ({ 1, false }), 120.0);
        panel->itemClicked (PrintPanel::exportButton);
        EXPECT_EQ (live.getPrintRunner()->getState(), DravoProcessor::PrintRunner::running);
        // From here the export is known to stand inside its write, so closing the panel meets it
        // halfway and not before or after.
        ASSERT_TRUE (test::pumpMessagesUntil ([&] { return write.entered() == 1; }));
        panel.reset();   // the editor closes
        write.release();

        // The release above lets the write finish with no panel alive. The test waits for the
        // runner to leave the running state, whichever way it ends, and then checks which it was.
        ASSERT_TRUE (test::pumpMessagesUntil ([&] { return live.getPrintRunner()->getState() != DravoProcessor::PrintRunner::running; },
                                              60000));
        ASSERT_EQ (live.getPrintRunner()->getState(), DravoProcessor::PrintRunner::written) << live.getPrintRunner()->message();

        // A new panel learns of the export from the runner alone, so the result is there as soon
        // as it opens.
        PrintPanel again (live);
        again.open (window, anchor);
        EXPECT_EQ (again.itemAt (again.itemBounds (PrintPanel::resultCard).getCentre()), PrintPanel::resultCard);
        EXPECT_TRUE (juce::File (live.getPrintRunner()->lastFile()).existsAsFile());
    }
}
