// The loop view's menus as built (ids, texts, ticks, what is enabled), what their choices
// do, TAP on an injected clock and scheduler, and the load dialog through an injected chooser.
#include "ui/loopview/LoopViewFixture.h"

#include "base/NumberLists.h"
#include "ui/frame/Theme.h"
#include "loop/LoopFixtures.h"
#include "base/ReadThreads.h"
#include "support/DesktopHost.h"
#include "support/DialogPrograms.h"
#include "support/FakeClock.h"
#include "support/MouseEvents.h"
#include "support/PixelProbe.h"
#include "support/ScopedDesktop.h"
#include "support/Stall.h"
#include "support/WaitUntil.h"

#include <cmath>

namespace dravo
{
namespace
{
using Item = CardMenu::Item;
using Kind = CardMenu::ItemKind;

// Puts the view's links to the outside under the test's control. Time for TAP is the member now,
// which moves only when a test adds to it. Delayed calls gather in scheduled until runScheduled or
// the test itself runs them. Requests for the load dialog are noted in askedIn, with the function
// that takes the answer kept in onChosen, so a test can choose a file, cancel or answer late.
struct LoopViewMenus : test::LoopViewFixture
{
    LoopViewMenus()
    {
        view.tapClock = [this] { return now; };
        // The delay is stored beside the call and not waited for, so a test can check its length
        // and run the calls late, out of order or not at all.
        view.callLater = [this] (int delay, std::function<void()> call) { scheduled.push_back ({ delay, std::move (call) }); };
        view.chooseLoopFile = [this] (const juce::File& folder, std::function<void (const juce::File&)> chosen)
        {
            askedIn.push_back (folder);
            // Only the latest dialog's answer function is kept; a second request replaces the
            // first.
            onChosen = std::move (chosen);
        };
    }

    /** A loop of steady noise at a tempo (two seconds unless given), with the tempo choices
        given and the crop at its ends. */
    Loop::Ptr installTempoLoop (double bpm, std::vector<double> choices, const juce::String& path = {},
                                double seconds = 2.0)
    {
        auto loop = test::TestLoop (48000.0).seconds (seconds).noise (3, 0.5f).tempo (bpm).build();
        // The choices are replaced before the install, so the menu lists exactly those a test
        // gives and not what an analysis would find.
        loop->analysis.tempoChoices = std::move (choices);
        loop->path = path;
        install (loop);
        // The lengths in the menu are those of the crop, so it is opened to the full loop: the
        // usual 2 s at 120 BPM then count as 4 beats.
        processor.setCrop (0.0, 1.0, false);
        return loop;
    }

    /** A loop whose re-reading keeps any tempo it is given: 8 s, of which only the first 4
        sound, so the rest is a tail past its bars. */
    Loop::Ptr installLoopWithTail (double bpm)
    {
        return install (test::TestLoop (48000.0).seconds (8.0).fill (soundFor (4.0)).tempo (bpm).build());
    }

    /** Steady sound for so many seconds, then silence. */
    static test::TestLoop::Generator soundFor (double seconds)
    {
        // Seconds become a sample index at the fixture's 48 kHz, so 4 s end at sample 192000. The
        // channel number shifts the sine's phase, which makes the channels differ from one
        // another.
        return [end = (int) std::lround (seconds * 48000.0)] (int channel, int index)
        { return index < end ? 0.25f * (float) std::sin (0.05 * index + channel) : 0.0f; };
    }

    // The items are those of the menu as it was last shown. Pointers that find and withId return
    // point into this list, so fetch them again after another menu is shown.
    const std::vector<Item>& items() { return view.getCardMenu().getItems(); }

    // Gives the first item whose text matches exactly, or null. Tests use the null to show that a
    // note is absent, and follow the pointer directly where the item must be there.
    const Item* find (const juce::String& text)
    {
        for (const auto& item : items())
            if (item.text == text)
                return &item;
        return nullptr;
    }

    // The kind is compared as well as the id, so a test also pins down whether the choice is built
    // as a row or as a segment.
    const Item* withId (int id, Kind kind)
    {
        for (const auto& item : items())
            if (item.id == id && item.kind == kind)
                return &item;
        return nullptr;
    }

    // The ids come in the order of the menu, so the expected lists have to be written in that
    // order too.
    std::vector<int> ticked()
    {
        std::vector<int> ids;
        for (const auto& item : items())
            if (item.ticked)
                ids.push_back (item.id);
        return ids;
    }

    std::vector<juce::String> segmentTexts()
    {
        std::vector<juce::String> texts;
        for (const auto& item : items())
            if (item.kind == Kind::segment)
                texts.push_back (item.text);
        return texts;
    }

    /** Taps the given gaps (ms) apart, the first one now. */
    void tap (std::initializer_list<double> gaps)
    {
        for (const auto gap : gaps)
        {
            // The clock moves before the tap. A later call such as tap ({ 500 }) therefore goes on
            // with the same series, 500 ms after its last tap.
            now += gap;
            view.onTap();
        }
    }

    // Each tap comes after a gap, the first included. In a fresh series n taps give n - 1
    // intervals: tapSteady (5, 500) gives four of 500 ms.
    void tapSteady (int taps, double gap)
    {
        for (int i = 0; i < taps; ++i)
        {
            now += gap;
            view.onTap();
        }
    }

    /** The view's ticks until the load dialog has been asked for n times (its start folder is
        asked about off the message thread first). */
    bool tickUntilAsked (size_t n)
    {
        return test::waitUntil ([&]
        {
            // The refresh belongs inside the poll: it stands for the view's timer tick and takes
            // in an answer that came on another thread.
            view.refreshFromProcessor();
            return askedIn.size() >= n;
        });
    }

    /** The view's ticks until what it knows of the loop's file is in. */
    bool tickUntilFileKnown()
    {
        return test::waitUntil ([&]
        {
            view.refreshFromProcessor();
            return view.getFileChecks().knownFile() != LoopFileChecks::Known::unknown;
        });
    }

    juce::String fieldText() { auto* f = view.getCardMenu().getField(); return f != nullptr ? f->getText() : juce::String(); }

    void runScheduled()
    {
        // The list is moved out first because a call may schedule another one, which would change
        // the vector while it is being walked. New calls stay for the next run. The clear() makes
        // the moved-from vector certainly empty.
        auto calls = std::move (scheduled);
        scheduled.clear();
        for (auto& [delay, call] : calls)
            call();
    }


    double now = 100000.0;
    std::vector<std::pair<int, std::function<void()>>> scheduled;
    std::vector<juce::File> askedIn;
    std::function<void (const juce::File&)> onChosen;
};

// The menus write negative numbers with the true minus sign, U+2212. A plain hyphen in the
// expected text would not match.
const juce::String minus = juce::String::charToString ((juce::juce_wchar) 0x2212);
} // namespace

//==============================================================================
TEST_F (LoopViewMenus, TheLoopMenuListsTempoChoicesWithTheirLengths)
{
    // The loop lasts 2 s, so the three tempos give 2, 4 and 8 beats. Four beats make a bar: the
    // first stays "2 beats", the others read "1 bar" and "2 bars". Row ids are 100 plus the place
    // in the list of choices.
    installTempoLoop (120.0, { 60.0, 120.0, 240.0 });
    view.showLoopMenu();
    ASSERT_TRUE (view.getCardMenu().isVisible());

    EXPECT_EQ (items()[0].text, "Load another loop...");
    EXPECT_EQ (items()[1].text, "Read the loop as");
    EXPECT_EQ (withId (100, Kind::row)->text, "60 BPM, 2 beats");
    EXPECT_EQ (withId (101, Kind::row)->text, "120 BPM, 1 bar");
    EXPECT_EQ (withId (102, Kind::row)->text, "240 BPM, 2 bars");
    EXPECT_EQ (ticked(), (std::vector<int> { 101 }));
    EXPECT_EQ (fieldText(), "120");
    ASSERT_NE (find ("From its length, as whole bars."), nullptr);
    EXPECT_FALSE (find ("Show in Explorer")->enabled) << "the loop has no file";

    // A four-bar crop of an eight-bar loop at 120.
    installTempoLoop (120.0, { 120.0 });
    processor.setCrop (0.0, 1.0, false);
    // 16 s at 120 BPM are 32 beats or eight bars. With the crop at the first half the row has to
    // say 4 bars, so the length follows the crop and not the file.
    auto loop = test::TestLoop (48000.0).seconds (16.0).noise().tempo (120.0).build();
    loop->analysis.tempoChoices = { 120.0 };
    install (loop);
    processor.setCrop (0.0, 0.5, false);
    view.showLoopMenu();
    EXPECT_EQ (withId (100, Kind::row)->text, "120 BPM, 4 bars");

    // Choosing a row reads the loop at that tempo.
    view.onLoopMenuItem (100, { 96.0 }, {});
    // The id is an index into the list handed over with the choice, here { 96 }, and not into the
    // rows last shown. That is why id 100 gives 96 although the open menu has 120 in that place.
    EXPECT_EQ (processor.getLoop()->analysis.bpm, 96.0);
}

TEST_F (LoopViewMenus, TempoSourceNotes)
{
    using S = TempoSource;
    const struct
    {
        // source picks the sentence. heard tells where the other tempo, 127.5, came from and
        // counts only for a tempo set by hand; the other rows give a heard that differs from their
        // source, to show that it is not used.
        S source, heard;
        const char* text;
    } cases[] {
        { S::Length, S::Tags, "From its length, as whole bars." },
        { S::Heard, S::Tags, "From the beat Karvele hears." },
        { S::FileName, S::Tags, "From the file's name." },
        { S::Tags, S::Length, "From the file's tags." },
        { S::Project, S::Tags, "As the project had it." },
        { S::ByHand, S::Length, "Set by hand. By its length it was 127.5." },
        { S::ByHand, S::Heard, "Set by hand. By its beat it was 127.5." },
        { S::ByHand, S::FileName, "Set by hand. Its name says 127.5." },
        { S::ByHand, S::Tags, "Set by hand. Its tags say 127.5." },
        { S::ByHand, S::Project, "Set by hand. " },
    };

    for (const auto& c : cases)
        EXPECT_EQ (tempoSourceText (c.source, 127.5, c.heard), c.text);
}

TEST_F (LoopViewMenus, AFileThatIsGoneOrFromAnotherSystemCannotBeShown)
{
    test::ScopedDesktop desktop;
    const auto file = desktop.music.file ("Loop.wav");
    // The loop itself is built in memory, so the file only has to exist. Its content is never read
    // as audio here.
    ASSERT_TRUE (file.replaceWithText ("x"));

    installTempoLoop (120.0, { 120.0 }, file.getFullPathName());
    // The file is looked up on another thread, and the menu is built from what is known when it
    // opens. Without this wait the item's state would depend on which came first.
    ASSERT_TRUE (tickUntilFileKnown());
    view.showLoopMenu();
    EXPECT_TRUE (find ("Show in Explorer")->enabled);
    EXPECT_EQ (find ("The file is gone: the project keeps its own copy"), nullptr);
    // Id 2 is "Show in Explorer". The path travels with the choice, so what is shown is the file
    // the menu was opened for.
    view.onLoopMenuItem (2, {}, file.getFullPathName());
    ASSERT_TRUE (test::waitUntil ([] { return test::ScopedDesktop::revealedCount() == 1u; })) << "shown off the message thread";
    EXPECT_EQ (test::ScopedDesktop::revealed()[0], file);

    // Saved on Windows, or deleted since: the project's own copy plays.
    for (const auto& path : { juce::String ("C:\\Loops\\Loop.wav"), desktop.music.file ("gone.wav").getFullPathName(),
                              desktop.music.folder.getFullPathName() })
    {
        auto loop = installTempoLoop (120.0, { 120.0 }, path);
        // The stored bytes stand for the copy kept in the project. Its size does not matter; with
        // it the menu can say that the project keeps its own copy.
        loop->storedCopy = std::make_shared<const juce::MemoryBlock> (16);
        ASSERT_TRUE (tickUntilFileKnown());
        view.showLoopMenu();
        EXPECT_FALSE (find ("Show in Explorer")->enabled) << path;
        EXPECT_NE (find ("The file is gone: the project keeps its own copy"), nullptr) << path;
        // The disabled item is chosen all the same, as if the file had gone while the menu was
        // open. The handler has to look for itself and show nothing, which the count at the end
        // checks.
        view.onLoopMenuItem (2, {}, path);

        const auto asked = askedIn.size();
        view.openLoadDialog();
        ASSERT_TRUE (tickUntilAsked (asked + 1)) << path;
        // The dialog starts in the folder above the loop's path if there is one: the music folder
        // for the missing file, and that folder's parent where the path is the music folder
        // itself. A Windows path has no folder here, so the start is left empty.
        EXPECT_EQ (askedIn.back(), path.startsWith ("C:") ? juce::File() : juce::File (path).getParentDirectory()) << path;
    }

    EXPECT_EQ (test::ScopedDesktop::revealedCount(), 1u) << "nothing more shown";
}

// A share that does not answer: the empty view's browse click, then with a loop restored from a
// project on it the chip's menu, "Show in Explorer" and "Load another loop..." all answer at
// once, with what the view knew; the file browser and the dialog follow when the share answers
// (or, for the dialog, when its patience runs out).
TEST_F (LoopViewMenus, TheLoopMenuAndItsChoicesNeverWaitOnASilentShare)
{
    test::ScopedDesktop desktop;
    test::FakeClock clock;
    test::Stall share;
    // Each question about a path now blocks until share.release() and then gets its true answer.
    // This has to be in place before the first click, which already asks about a folder.
    view.getFileChecks().askKindOf = [wait = share.waiter()] (const std::string& path)
    {
        wait();
        return Platform::kindOfPath (path);
    };

    // The events go straight to the view's mouse methods, so the test needs neither a window nor a
    // display.
    const auto click = [this] (juce::Point<float> at)
    {
        view.mouseDown (test::makeMouseEvent (view, at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
        view.mouseUp (test::makeMouseEvent (view, at));
    };

    // The empty view's "click to browse": the Music folder is asked about first.
    click (view.waveArea().getCentre());
    // The stall counts the questions asked so far, which makes the numbers run on through the
    // test: 1 is the music folder, 2 the loop's file, 3 the file to be shown, 4 the loop's folder.
    ASSERT_TRUE (share.waitUntilStalled (1));
    view.refreshFromProcessor();
    EXPECT_TRUE (askedIn.empty()) << "the dialog waits for its folder's answer a while";
    EXPECT_TRUE (view.getFileChecks().isDialogWaiting());
    // The patience is measured on the fake clock, so it runs out at once when the clock is moved.
    // The dialog then opens with no folder given and does not wait for the share any longer.
    clock.advance (LoopFileChecks::patienceMs + 1);
    view.refreshFromProcessor();
    ASSERT_EQ (askedIn.size(), 1u);
    EXPECT_EQ (askedIn[0], juce::File()) << "the dialog's own place";

    test::TempFolder shared;
    const auto file = shared.file ("Share.wav");
    ASSERT_TRUE (file.replaceWithText ("x"));
    auto loop = installTempoLoop (120.0, { 120.0 }, file.getFullPathName());
    loop->storedCopy = std::make_shared<const juce::MemoryBlock> (16);
    ASSERT_TRUE (share.waitUntilStalled (2)) << "the view asks about the loop's file when the loop arrives";

    click (view.headerChipArea (1).getCentre());
    ASSERT_TRUE (view.getCardMenu().isVisible());
    EXPECT_TRUE (find ("Show in Explorer")->enabled) << "not known to be gone";
    EXPECT_EQ (find ("The file is gone: the project keeps its own copy"), nullptr);

    view.onLoopMenuItem (2, {}, file.getFullPathName());
    ASSERT_TRUE (share.waitUntilStalled (3));
    // Showing the file waits for its answer, but on another thread: the choice itself has returned
    // and nothing has been shown yet.
    EXPECT_EQ (test::ScopedDesktop::revealedCount(), 0u);

    view.onLoopMenuItem (1, {}, {});
    ASSERT_TRUE (share.waitUntilStalled (4)) << "the loop's folder, asked about";
    view.refreshFromProcessor();
    EXPECT_EQ (askedIn.size(), 1u);
    clock.advance (LoopFileChecks::patienceMs + 1);
    view.refreshFromProcessor();
    ASSERT_EQ (askedIn.size(), 2u);
    EXPECT_EQ (askedIn[1], juce::File());

    // All four questions are answered now. The file becomes known and is shown, while the two
    // dialogs that opened when their patience ran out must not open again, so askedIn stays at
    // two.
    share.release();
    ASSERT_TRUE (tickUntilFileKnown());
    ASSERT_TRUE (test::waitUntil ([] { return test::ScopedDesktop::revealedCount() == 1u; }));
    EXPECT_EQ (test::ScopedDesktop::revealed()[0], file);
    view.showLoopMenu();
    EXPECT_TRUE (find ("Show in Explorer")->enabled);
    EXPECT_EQ (askedIn.size(), 2u) << "a dialog opened is not opened again when its folder answers";
}

// Eight loop views whose loops lie on a share that does not answer fill what may wait there: a
// loop view on a local file still learns that its file is there, and its load dialog (the
// desktop's) opens, from a folder on the share as from the local one.
TEST_F (LoopViewMenus, EightViewsOnASilentShareHoldUpNeitherALocalFileNorTheLoadDialog)
{
    test::ScopedDesktop desktop;
    test::FakeClock clock;   // stands still: the local folder's answer is waited for, however late
    test::Stall share;
    // On Linux /proc is a file system of its own, apart from the one with the temporary folder.
    // The paths need not exist, since the answer for them is held back anyway.
    const juce::String onShare ("/proc/dravo-silent-share");
    const auto stalled = [wait = share.waiter()] (const std::string& path)
    {
        wait();
        return Platform::kindOfPath (path);
    };

    std::vector<std::unique_ptr<test::ProcessorWithLoop>> processors;
    // Declared after the processors so that the views are destroyed first; each view refers to the
    // processor of the same index.
    std::vector<std::unique_ptr<LoopView>> views;

    for (int i = 0; i < ReadThreads::maxThreads; ++i)
    {
        processors.push_back (std::make_unique<test::ProcessorWithLoop>());
        views.push_back (std::make_unique<LoopView> (processors.back()->processor));
        // The blocking question must be set before refreshFromProcessor, because that is where the
        // view learns of its loop and asks about the file.
        views.back()->getFileChecks().askKindOf = stalled;
        auto loop = test::TestLoop (48000.0).seconds (1.0).noise().build();
        loop->path = onShare + "/Loop " + juce::String (i) + ".wav";
        processors.back()->processor.installLoop (loop, true);
        views.back()->refreshFromProcessor();
    }

    ASSERT_TRUE (share.waitUntilStalled (ReadThreads::maxThreads));
    // The question is put with a name none of the views use. The count is still full, so it goes
    // by the place a path lies in and not by the single file.
    ASSERT_EQ (ReadThreads::liveOn ((onShare + "/x.wav").toStdString()), ReadThreads::maxThreads);

    test::TempFolder local;
    const auto file = local.file ("Local.wav");
    ASSERT_TRUE (file.replaceWithText ("x"));
    // The fixture's own view keeps its normal lookup. Its answer has to arrive although every
    // thread allowed for the share is taken.
    installTempoLoop (120.0, { 120.0 }, file.getFullPathName());
    ASSERT_TRUE (tickUntilFileKnown());
    EXPECT_EQ (view.getFileChecks().knownFile(), LoopFileChecks::Known::file);

    // The desktop's dialog, a stand-in choosing a loop of the local folder: it opens at once
    // where its folder lies on the share, and in its folder where that is local.
    test::DialogPrograms programs;
    test::SearchPathIn searchPath (programs.searchPath());
    const auto chosen = local.file ("Chosen.wav");
    juce::WavAudioFormat wav;
    ASSERT_TRUE (test::writeAudioFile (wav, chosen, test::makeSine (2, 48000, 48000.0, 220.0, 0.5f), 48000.0, 24));
    programs.zenity ("3.44.0", chosen.getFullPathName());

    for (const bool fromShare : { true, false })
    {
        auto& target = fromShare ? processors.front()->processor : processor;
        // A second view on the same processor is needed because the fixture's view has its chooser
        // replaced. This one still opens the desktop's dialog.
        LoopView withDialogs (target);

        if (fromShare)
            withDialogs.getFileChecks().askKindOf = stalled;

        withDialogs.refreshFromProcessor();
        withDialogs.openLoadDialog();
        // The local folder may answer before the call returns, so only the share's is certain.
        if (fromShare)
            EXPECT_FALSE (withDialogs.getFileChecks().isDialogWaiting()) << "a folder where too many wait is not waited for";

        // Either state counts as success: the load may still be running or may have finished
        // between two ticks. Waiting for the loading path alone could miss a quick load.
        ASSERT_TRUE (test::waitUntil ([&]
        {
            withDialogs.refreshFromProcessor();
            return target.getLoadingPath() == chosen.getFullPathName()
                || (target.getLoop() != nullptr && target.getLoop()->path == chosen.getFullPathName());
        })) << fromShare;
        ASSERT_TRUE (target.waitForJobs (test::hangGuardMs));
        EXPECT_EQ (target.getLoop()->path, chosen.getFullPathName()) << fromShare;
        // The start folder reaches the dialog as an argument ending in a slash. It is expected for
        // the local loop only, as the share's folder never answered and the dialog opened without
        // one.
        EXPECT_EQ (programs.arguments().loadFileAsString().contains ("--filename=" + local.folder.getFullPathName() + "/"), ! fromShare)
            << programs.arguments().loadFileAsString();
    }

    share.release();
}

// A path the dialog gives that is not UTF-8 would name another file: refused, and the view's
// status says so until the next load is asked for.
TEST_F (LoopViewMenus, APathThatIsNotUtf8IsRefusedWithAText)
{
    test::ScopedDesktop desktop;
    test::DialogPrograms programs;
    test::SearchPathIn searchPath (programs.searchPath());
    programs.zenity ("3.44.0", desktop.music.folder.getFullPathName() + "/Caf\\351.wav");

    LoopView withDialogs (processor);
    withDialogs.openLoadDialog();
    ASSERT_TRUE (test::waitUntil ([&]
    {
        withDialogs.refreshFromProcessor();
        return withDialogs.getStatusText().isNotEmpty();
    }));
    EXPECT_EQ (withDialogs.getStatusText(), "Can't read that file: its path isn't UTF-8");
    // The path has to be refused before the loader is asked: no load is pending, and the status
    // comes from the view itself.
    EXPECT_EQ (processor.getPendingLoads(), 0);
    EXPECT_EQ (processor.getLoop(), nullptr);

    // Shown where the empty view says what became of a load: the subtitle is as wide as the text.
    sheet.removeChildComponent (&view);
    // This view takes the place of the fixture's on the sheet, because snapshot() draws the sheet
    // and would otherwise show the wrong one.
    sheet.addAndMakeVisible (withDialogs);
    withDialogs.setBounds (sheet.getLocalBounds());
    // Measures the subtitle as drawn: a 20 px row that starts 6 px below the wave's middle, 36 px
    // being the height above the wave. Pixels darker than 0.7 count as ink against the light
    // paper. The width is compared with the font's own measure to within 4 px, since inked edges
    // and text advance differ a little.
    const auto subtitleWidth = [&]
    {
        const auto area = withDialogs.waveArea();
        const auto row = juce::Rectangle<float> (0.0f, 36.0f + area.getHeight() / 2.0f + 6.0f, area.getRight(), 20.0f);
        return test::boundsOfPixels (snapshot(), row.toNearestInt(), [] (juce::Colour c)
                                     { return c.getPerceivedBrightness() < 0.7f; }).getWidth();
    };
    const auto font = theme::font (12.0f, theme::semiBold);
    EXPECT_NEAR (subtitleWidth(), font.getStringWidthFloat (withDialogs.getStatusText()), 4.0f);

    // The refused path's text has to go as soon as the next load is asked for, before that load
    // ends. Once the job is done, the loader's own message takes its place.
    withDialogs.onLoadChosen (desktop.music.file ("Missing.wav"));
    EXPECT_NE (withDialogs.getStatusText(), "Can't read that file: its path isn't UTF-8") << "a new load clears it";
    ASSERT_TRUE (processor.waitForJobs (test::hangGuardMs));
    withDialogs.refreshFromProcessor();
    EXPECT_EQ (withDialogs.getStatusText(), "Can't find Missing.wav");
    EXPECT_NEAR (subtitleWidth(), font.getStringWidthFloat ("Can't find Missing.wav"), 4.0f);
    sheet.removeChildComponent (&withDialogs);
}

TEST_F (LoopViewMenus, TheLoadDialogStartsInTheLoopsFolderAndLoadsWhatIsChosen)
{
    test::ScopedDesktop desktop;
    test::TempFolder temp;

    view.showLoopMenu();   // without a loop: the dialog
    ASSERT_TRUE (tickUntilAsked (1));
    ASSERT_EQ (askedIn.size(), 1u);
    EXPECT_EQ (askedIn[0], desktop.music.folder);
    EXPECT_FALSE (view.getCardMenu().isVisible());

    // An empty file is the dialog's way of saying it was cancelled, so no load may start.
    onChosen (juce::File());
    EXPECT_EQ (processor.getPendingLoads(), 0) << "cancelled";

    const auto file = temp.file ("Chosen.wav");
    // This choice is really loaded, so it has to be a true audio file: one second of a stereo
    // sine.
    juce::WavAudioFormat wav;
    ASSERT_TRUE (test::writeAudioFile (wav, file, test::makeSine (2, 48000, 48000.0, 220.0, 0.5f), 48000.0, 24));
    onChosen (file);
    ASSERT_TRUE (processor.waitForJobs (dravo::test::hangGuardMs));
    ASSERT_NE (processor.getLoop(), nullptr);
    EXPECT_EQ (processor.getLoop()->path, file.getFullPathName());

    view.onLoopMenuItem (1, {}, {});
    ASSERT_TRUE (tickUntilAsked (2));
    EXPECT_EQ (askedIn.back(), temp.folder) << "Load another loop... starts where the loop is";

    // The view closes while the dialog is open: its answer goes nowhere.
    auto other = std::make_unique<LoopView> (processor);
    // Both views share one recorder, so onChosen now holds the answer function made by the second
    // view.
    other->chooseLoopFile = view.chooseLoopFile;
    other->openLoadDialog();
    ASSERT_TRUE (test::waitUntil ([&] { other->refreshFromProcessor(); return askedIn.size() == 3; }));
    other.reset();
    // The answer comes after its view is destroyed. The function has to notice that and do
    // nothing; reaching for the view would use freed memory.
    onChosen (file);
    EXPECT_EQ (processor.getPendingLoads(), 0);
}

//==============================================================================
TEST_F (LoopViewMenus, TapShowsTheUpperMedianTempoAndAppliesItLater)
{
    installTempoLoop (100.0, { 100.0 });
    view.showLoopMenu();

    // Three taps give only two intervals, and a tempo is shown from the fourth tap on. The fourth,
    // 500 ms later, makes it 60000 / 500 = 120 BPM.
    tap ({ 0, 500, 500 });
    EXPECT_EQ (fieldText(), "100") << "three taps show nothing";
    EXPECT_TRUE (scheduled.empty());
    tap ({ 500 });
    EXPECT_EQ (fieldText(), "120");
    ASSERT_EQ (scheduled.size(), 1u);
    // The tempo is not applied with the tap but 1.5 s after it, which leaves time for further taps
    // to refine it.
    EXPECT_EQ (scheduled[0].first, 1500);

    runScheduled();
    EXPECT_FALSE (view.getCardMenu().isVisible()) << "applied: the menu closes";
    // 2 s at 120 BPM are 4 whole beats, so the loop is read at exactly the tapped tempo.
    EXPECT_NEAR (processor.getLoop()->analysis.bpm, 120.0, 1.0e-9);
    EXPECT_TRUE (view.getTapTimes().empty());
}

TEST_F (LoopViewMenus, SixTapsThroughTheWindowApplyTheTempoTheFieldShows)
{
    SKIP_WITHOUT_DISPLAY();
    test::DesktopHost host (sheet);

    // Six taps 492 ms apart: 121.95 BPM heard.
    const struct
    {
        const char* name;
        double seconds, soundSeconds, bpm;
        double read;   // the tempo the loop is read at afterwards
    } cases[] {
        // 21.7 beats at the tapped tempo, and no tail: read as 22 whole beats.
        { "a pad of 16 beats at 90 BPM", 64.0 / 6.0, 64.0 / 6.0, 90.0, 22.0 * 60.0 / (64.0 / 6.0) },
        // A tail past its bars: read as tapped.
        { "a loop with a quiet tail", 8.0, 4.0, 120.0, 60000.0 / 492.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        install (test::TestLoop (48000.0).seconds (c.seconds).fill (soundFor (c.soundSeconds)).tempo (c.bpm).build());
        // Ten seconds on the tap clock part this series from the last case's, so no interval is
        // taken across the two.
        now += 10000.0;

        host.wait (1000);
        host.click (view.headerChipArea (1).getCentre());
        ASSERT_TRUE (view.getCardMenu().isVisible());

        for (int i = 0; i < 6; ++i)
        {
            now += 492.0;
            // Two clocks run here: now times the taps, while the window's wait only keeps
            // neighbouring clicks from becoming double-clicks. Both have to move for each tap.
            host.wait (1000);
            host.click (view.getCardMenu().getButtonBox().getCentre());
        }

        const auto shown = fieldText();
        EXPECT_EQ (shown, tempoText (c.read));
        ASSERT_EQ (scheduled.size(), 3u) << "the fourth, fifth and sixth taps";
        // Runs all three calls in the order they were made. The first two belong to taps that have
        // been followed by others and do nothing; the third applies the tempo and closes the menu.
        runScheduled();

        ASSERT_FALSE (view.getCardMenu().isVisible()) << "applied";
        EXPECT_NEAR (processor.getLoop()->analysis.bpm, c.read, 1.0e-9);
        EXPECT_EQ (tempoText (processor.getLoop()->analysis.bpm), shown);
        EXPECT_TRUE (view.loopChipText().contains (" " + shown + " BPM")) << view.loopChipText();
    }
}

TEST_F (LoopViewMenus, TapTable)
{
    const struct
    {
        const char* name;
        // The tempo comes from the median interval and not the mean. For 500, 500, 520 the median
        // is 500 and gives 120, where the mean of 506.7 would give 118.4. For 600, 400, 500 the
        // order does not matter: the middle one is 500.
        std::vector<double> gaps;   // before each tap
        const char* shown;          // the field afterwards ("" nothing shown)
    } cases[] {
        { "500, 500, 520", { 0, 500, 500, 520 }, "120" },
        { "600, 400, 500", { 0, 600, 400, 500 }, "120" },
        { "a 2.5 s gap starts again", { 0, 500, 500, 2500, 500, 500 }, "" },
        { "150 ms is 400 BPM", { 0, 150, 150, 150 }, "" },
        { "all in one millisecond", { 0, 0, 0, 0 }, "" },
        { "127.96 rounds", { 0, 60000 / 127.96, 60000 / 127.96, 60000 / 127.96 }, "128" },
        { "127.9 keeps its decimal", { 0, 60000 / 127.9, 60000 / 127.9, 60000 / 127.9 }, "127.9" },
        // 17 taps: with all 16 intervals the upper median is 600 (100 BPM); the last 15 give 400.
        { "only the last 16 taps", { 0, 600, 600, 600, 600, 600, 600, 600, 600, 400, 400, 400, 400, 400, 400, 400, 400 }, "150" },
    };

    for (const auto& c : cases)
    {
        // The field shows a tapped tempo as the loop will be read at it: this loop keeps any.
        installLoopWithTail (90.0);
        // Besides ending the series, this sets the loop to 90 BPM again, so each case starts with
        // the same text in the field.
        view.onTempoTyped (90.0);   // a typed tempo ends a series
        view.showLoopMenu();
        now += 10000.0;

        for (const auto gap : c.gaps)
            tap ({ gap });

        // Where nothing is to be shown the field still holds the loop's own tempo, 90.
        EXPECT_EQ (fieldText(), *c.shown == 0 ? juce::String ("90") : juce::String (c.shown)) << c.name;
        // The calls are dropped without being run; a leftover could otherwise change the loop
        // while the next case is being checked.
        scheduled.clear();
        view.getCardMenu().dismiss();
    }
}

TEST_F (LoopViewMenus, ATapHeardWhileFittingIsTheLoopsOwnTempo)
{
    installTempoLoop (100.0, { 100.0 }, {}, 2.4);   // 4 whole beats
    // The loop at 100 BPM is fitted to a song at 120, so it sounds 1.2 times as fast. Taps at what
    // is heard, 120, have to be divided by 1.2 to give the loop's own 100. The block is played
    // because this counts only while the loop is sounding.
    set ("fit", 1.0f);
    processor.setSongBpm (120.0);
    playOneBlock();
    ASSERT_TRUE (processor.isSounding());
    view.showLoopMenu();

    tapSteady (4, 500.0);
    EXPECT_EQ (fieldText(), "100");
}

TEST_F (LoopViewMenus, OnlyTheLatestTapIsAppliedAndOnlyWhileTheMenuIsOpen)
{
    installTempoLoop (100.0, { 100.0 });
    view.showLoopMenu();
    tapSteady (5, 500.0);
    // The fourth and the fifth tap each schedule a call, and each call carries the serial of its
    // tap. Only the one that still matches the latest serial, 2, may apply.
    ASSERT_EQ (scheduled.size(), 2u);
    EXPECT_EQ (view.getTapSerial(), 2);

    scheduled[0].second();
    EXPECT_TRUE (view.getCardMenu().isVisible()) << "a stale serial";
    // A stale call must not clear the taps either, or it would break off a series that is still
    // going on.
    EXPECT_EQ (view.getTapTimes().size(), 5u);
    EXPECT_EQ (processor.getLoop()->analysis.bpm, 100.0);

    // Escape before the last one comes: discarded.
    view.getCardMenu().dismiss();
    // This call has the latest serial, but the menu was closed before it ran. It leaves the tempo
    // alone and still clears the taps, so the next series starts afresh.
    scheduled[1].second();
    EXPECT_EQ (processor.getLoop()->analysis.bpm, 100.0);
    EXPECT_TRUE (view.getTapTimes().empty());

    // The view closes with a tap pending: the call finds no view.
    scheduled.clear();
    auto other = std::make_unique<LoopView> (processor);
    // The second view uses the same clock and scheduler, so moving now times its taps and its
    // pending call lands in scheduled, where it outlives the view.
    other->tapClock = view.tapClock;
    other->callLater = view.callLater;
    other->showLoopMenu();
    for (int i = 0; i < 4; ++i)
    {
        now += 500.0;
        other->onTap();
    }
    ASSERT_EQ (scheduled.size(), 1u);
    // The view goes before its call runs. The call has to find that out by itself, as nothing
    // takes it off the list.
    other.reset();
    runScheduled();
    EXPECT_EQ (processor.getLoop()->analysis.bpm, 100.0);
}

TEST_F (LoopViewMenus, TypedTempos)
{
    installTempoLoop (100.0, { 100.0 });
    view.showLoopMenu();
    ASSERT_NE (view.getCardMenu().getField(), nullptr);
    // The reference belongs to the menu's current field and is used only while that menu is up;
    // the last use is the Return that closes it.
    auto& field = *view.getCardMenu().getField();

    field.setText ("0");
    field.onReturnKey();
    EXPECT_TRUE (view.getCardMenu().isVisible()) << "0 leaves the menu open";

    // 2 s at 90 BPM are 3 whole beats, so the typed tempo is kept as it is.
    field.setText ("90");
    field.onReturnKey();
    EXPECT_FALSE (view.getCardMenu().isVisible());
    EXPECT_NEAR (processor.getLoop()->analysis.bpm, 90.0, 1.0e-9);

    // 19.9 and 400.5 lie just outside what is accepted, one at each end. The tempo stays at the 90
    // typed before and is not moved to the nearest limit.
    for (const auto bpm : { 19.9, 400.5, 9999.0 })
    {
        view.onTempoTyped (bpm);
        EXPECT_NEAR (processor.getLoop()->analysis.bpm, 90.0, 1.0e-9) << bpm << " is ignored";
    }
}

//==============================================================================
TEST_F (LoopViewMenus, FitMenuSongTempos)
{
    const struct
    {
        std::vector<double> choices;
        std::vector<double> expected;
    } cases[] {
        { { 62, 124, 248 }, { 62, 70, 80, 90, 100, 110, 120, 124, 128, 130, 140, 150, 160, 170, 174, 248 } },
        { { 60, 120, 240 }, { 60, 70, 80, 90, 100, 110, 120, 128, 130, 140, 150, 160, 170, 174, 240 } },
        { { 128.4 }, { 70, 80, 90, 100, 110, 120, 128.4, 130, 140, 150, 160, 170, 174 } },
    };

    // The loop's own tempos are merged into a fixed list in rising order. One that is already
    // there, like 120, appears once; one close to a fixed entry replaces it, so 128.4 pushes out
    // 128. 124 shows up in the first case only, because it comes from the loop.
    for (const auto& c : cases)
        EXPECT_EQ (fitMenuTempos (c.choices), c.expected);

    installTempoLoop (124.0, { 62.0, 124.0, 248.0 });
    processor.setSongBpm (127.5);
    view.showFitMenu();
    EXPECT_EQ (items()[0].text, "Fit the loop to the song's tempo");
    EXPECT_EQ (segmentTexts().size(), 16u);
    // Ids are 100 plus the place in the merged list. With sixteen entries the last, 248, has id
    // 115, and 128 in place 8 has id 108.
    EXPECT_EQ (withId (115, Kind::segment)->text, "248");
    EXPECT_EQ (withId (115, Kind::segment)->columns, 6);
    EXPECT_EQ (find ("The loop's own: 124 BPM")->kind, Kind::note);
    // A tick needs the very tempo, so 127.5 does not tick 128. Id 1 is the fit switch, which may
    // be ticked or not depending on its setting.
    EXPECT_TRUE (ticked().empty() || ticked() == std::vector<int> { 1 }) << "127.5 ticks no tempo";

    processor.setSongBpm (128.0);
    view.showFitMenu();
    EXPECT_TRUE (withId (108, Kind::segment)->ticked);

    // The lowest entry of this list is the loop's own 20 BPM. The menu may offer it, but the song
    // tempo cannot go below 30.
    view.onFitMenuItem (100, fitMenuTempos ({ 20.0 }));
    EXPECT_EQ (processor.getSongBpm(), 30.0) << "held to 30..300";

    const auto wasFit = processor.getLiveParameters().isOn (ParamId::fit);
    view.onFitMenuItem (1, {});
    EXPECT_NE (processor.getLiveParameters().isOn (ParamId::fit), wasFit);

    hostTempo (140.0);
    ASSERT_TRUE (processor.isHostTempoKnown());
    const auto songBpm = processor.getSongBpm();
    // The choice would be 80 BPM. While the host gives a tempo, a choice from a menu opened
    // earlier must not overrule it.
    view.onFitMenuItem (101, { 70.0, 80.0 });
    EXPECT_EQ (processor.getSongBpm(), songBpm) << "the host gives the tempo";
}

TEST_F (LoopViewMenus, DirectionMenuTicksAndChoices)
{
    installDrums();
    set ("orbit", Orbit::sweep);
    set ("direction", Direction::stop);
    set ("orbitSteps", OrbitLap::sixteenSteps);
    set ("midiMode", MidiMode::slices);
    view.showDirectionMenu();
    // The ids come in three groups: directions from 1, Orbit from 10 and its lap from 20. Stop is
    // ticked along with Orbit's sweep, since a freeze can hold while Orbit is on.
    EXPECT_EQ (ticked(), (std::vector<int> { 5, 11, 22 }));
    EXPECT_EQ (find ("Stop: a freeze where the orb is")->id, 5);
    EXPECT_NE (find ("In MIDI SLICES mode the keys choose where Orbit plays"), nullptr);

    set ("direction", Direction::forward);
    set ("midiMode", MidiMode::chord);
    view.showDirectionMenu();
    // Forward is set but not ticked: while Orbit runs it chooses the path, so no playing direction
    // is shown as the current one.
    EXPECT_EQ (ticked(), (std::vector<int> { 11, 22 }));
    EXPECT_EQ (find ("In MIDI SLICES mode the keys choose where Orbit plays"), nullptr);

    view.onDirectionMenuItem (3);
    EXPECT_EQ (processor.getLiveParameters().choice<Direction> (ParamId::direction), Direction::bounce);
    EXPECT_EQ (processor.getLiveParameters().choice<Orbit> (ParamId::orbit), Orbit::off) << "a direction ends Orbit";
    view.onDirectionMenuItem (13);
    EXPECT_EQ (processor.getLiveParameters().choice<Orbit> (ParamId::orbit), Orbit::drift);
    view.onDirectionMenuItem (20);
    EXPECT_EQ (processor.getLiveParameters().choice<OrbitLap> (ParamId::orbitSteps), OrbitLap::fourSteps);
    // Id 6 lies in the gap after the directions. An id that matches no item must leave the setting
    // alone and not be turned into a value out of range.
    view.onDirectionMenuItem (6);
    EXPECT_EQ (processor.getLiveParameters().choice<Direction> (ParamId::direction), Direction::bounce) << "not an item";
}

TEST_F (LoopViewMenus, SlicingMenuOffersByHandOnlyWithHandCuts)
{
    installDrums (Slices::eight);
    view.showSlicesMenu();
    EXPECT_EQ (ticked(), (std::vector<int> { 3 }));
    EXPECT_FALSE (find ("By hand")->enabled);
    EXPECT_TRUE (find ("Slices at its hits")->enabled);
    EXPECT_EQ (find ("Right-click the wave to cut it by hand")->kind, Kind::note);

    view.setSelection ({ 2 });
    // A new slicing gives the slice numbers other stretches of sound, so the old selection is
    // emptied.
    view.onSlicesMenuItem (4);
    EXPECT_EQ (processor.getLiveParameters().choice<Slices> (ParamId::slices), Slices::sixteen);
    EXPECT_TRUE (view.getSelection().empty());

    // Cutting turns the eight even slices into hand cuts and changes the slicing to by hand. With
    // cuts to go back to, the item can be chosen, and it is now the one ticked.
    processor.cutSliceAt (0.3);
    view.showSlicesMenu();
    EXPECT_TRUE (find ("By hand")->enabled);
    EXPECT_EQ (ticked(), (std::vector<int> { 7 }));
}

TEST_F (LoopViewMenus, TheSliceMenuTicksItsSlicesStateAndActsOnThatSliceOnly)
{
    installDrums (Slices::eight);
    // Chord mode keeps the key's name out of the heading, which then reads just "Slice 1".
    set ("midiMode", MidiMode::chord);
    const auto at = [] (int slice) { return juce::Point<float> (892.0f / 8.0f * ((float) slice + 0.5f), 150.0f); };

    view.showSliceMenu (at (0));
    EXPECT_EQ (items()[0].text, "Slice 1");
    EXPECT_FALSE (find ("Join with the slice before")->enabled);
    EXPECT_TRUE (find ("Cut here")->enabled);
    EXPECT_EQ (find ("Cutting by hand works with Forward and the order as it was"), nullptr);

    processor.setSliceMark (5, 'x');
    processor.setSliceLevel (5, -3.0f);
    processor.setSlicePitch (5, -12);
    view.showSliceMenu (at (5));
    // 'x' is both reversed and muted, so 11 and 12 are ticked. Pitch ids run from 100 for -12 to
    // 124 for +12, one a semitone. Level ids start at 200 for -24 dB and end at 206 for +6, with
    // -3 at 203.
    EXPECT_EQ (ticked(), (std::vector<int> { 11, 12, 100, 203 }));
    EXPECT_EQ (withId (100, Kind::segment)->text, minus + "12");
    EXPECT_EQ (withId (124, Kind::segment)->text, "+12");
    EXPECT_EQ (withId (206, Kind::segment)->text, "+6");

    processor.setSliceLevel (5, -1.5f);
    view.showSliceMenu (at (5));
    EXPECT_EQ (ticked(), (std::vector<int> { 11, 12, 100 })) << "-1.5 dB is no level of the menu";

    view.setSelection ({ 1, 2 });
    // Id 11 flips the reverse flag, so 'x' becomes 'm'. Slices 1 and 2 are selected meanwhile and
    // have to stay plain: this menu acts on the slice it was opened on.
    view.onSliceMenuItem (11, 5, 0.7);
    EXPECT_EQ (processor.getSliceMarksText().substring (0, 6), ".....m") << "that slice, not the selection";
    view.onSliceMenuItem (124, 5, 0.7);
    EXPECT_EQ (processor.getSlicePitch (5), 12);
    view.onSliceMenuItem (200, 5, 0.7);
    EXPECT_EQ (processor.getSliceLevel (5), -24.0f);
    view.onSliceMenuItem (3, 5, 0.7);
    EXPECT_EQ (processor.getSlicePitch (5), 0);

    // The order changed while the menu was open: no cut.
    view.showSliceMenu (at (5));
    // The menu was built while cutting was allowed, so its items are still enabled. The handler
    // checks the order again and refuses both the cut and the join; the count of 7 means eight
    // slices, the first one's start not being counted.
    processor.setSliceOrder ("1,0,2,3,4,5,6,7");
    view.onSliceMenuItem (1, 5, 0.7);
    view.onSliceMenuItem (2, 5, 0.7);
    EXPECT_EQ (processor.getSliceStarts().size(), 7u);
    view.showSliceMenu (at (5));
    EXPECT_FALSE (find ("Cut here")->enabled);
    EXPECT_NE (find ("Cutting by hand works with Forward and the order as it was"), nullptr);

    // Setting the scramble to 0 puts the slices back in order, which allows cutting again.
    processor.setScramble (0.0f);
    // 0.7 falls inside slice 5, which runs from 0.625 to 0.75, so one more start appears: 8.
    // Joining slice 1 with slice 0 then takes one away, and the count is 7 again.
    view.onSliceMenuItem (1, 5, 0.7);
    EXPECT_EQ (processor.getSliceStarts().size(), 8u) << "cut";
    view.onSliceMenuItem (2, 1, 0.7);
    EXPECT_EQ (processor.getSliceStarts().size(), 7u) << "joined";

    // Not sliced: only the cut (a header-less menu).
    set ("slices", Slices::off);
    view.refreshFromProcessor();
    view.showSliceMenu (at (3));
    ASSERT_EQ (items().size(), 1u);
    EXPECT_EQ (items()[0].text, "Cut here");

    // Without a loop nothing opens.
    view.getCardMenu().dismiss();
    // The menu was dismissed first, so if it is visible afterwards it can only have been opened by
    // the call without a loop.
    processor.installLoop (nullptr, true);
    view.showSliceMenu (at (3));
    EXPECT_FALSE (view.getCardMenu().isVisible());
}
} // namespace dravo
