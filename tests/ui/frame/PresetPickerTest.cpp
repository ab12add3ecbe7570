#include "core/DravoProcessor.h"
#include "base/Platform.h"
#include "core/PresetFile.h"
#include "ui/frame/PresetPicker.h"
#include "ui/frame/Theme.h"

#include "../../loop/LoopFixtures.h"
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

#include <unistd.h>

#include <deque>
#include <functional>
#include <string>

namespace
{
using namespace dravo;

/** A factory table of made-up presets: plain ones first, then runs of a category. */
struct FakeTable
{
    FakeTable (int plain, std::vector<int> runs)
    {
        for (int i = 0; i < plain; ++i)
            add ("Plain " + std::to_string (i), "");

        for (size_t run = 0; run < runs.size(); ++run)
            for (int i = 0; i < runs[run]; ++i)
                add ("Preset " + std::to_string (run) + "." + std::to_string (i), "Category " + std::to_string (run));
    }

    void add (std::string name, std::string category)
    {
        texts.push_back (std::move (name));
        const auto* n = texts.back().c_str();
        texts.push_back (std::move (category));
        presets.push_back ({ n, texts.back().c_str(), {}, {} });
    }

    std::deque<std::string> texts;
    std::vector<FactoryPreset> presets;
};

/** Everything revealed in the file browser by the picker. */
std::vector<juce::File>& revealed()
{
    return test::ScopedDesktop::revealed();
}

/** An editor-sized window holding the picker, over a processor whose Music folder is a
    temp folder; the anchor is where the top bar's preset box sits. */
class PresetPickerTest : public ::testing::Test
{
protected:
    PresetPickerTest()
    {
        processor = std::make_unique<DravoProcessor> (true);
        window.setSize (960, 780);
        picker = std::make_unique<PresetPicker> (*processor);
        picker->onChosen = [this] { ++chosen; };
        picker->onSave = [this]
        {
            ++saves;
            visibleWhenSaving = picker->isVisible();
        };
    }

    ~PresetPickerTest() override
    {
        picker.reset();
        processor.reset();
    }

    juce::File folder() const { return processor->getPresetsFolder(); }

    /** The user file a click asked for has been read, and the card followed it. */
    void settle()
    {
        ASSERT_TRUE (test::settlePresetRead (*processor, [this] { picker->refreshRead(); }));
    }

    /** Empty files named as presets (enough to be listed); returns them in listing order. */
    juce::Array<juce::File> makeFiles (int count, const juce::String& prefix = "Preset ")
    {
        folder().createDirectory();

        for (int i = 1; i <= count; ++i)
            folder().getChildFile (prefix + juce::String (i).paddedLeft ('0', 2) + PresetFile::extension).create();

        return processor->getUserPresetFiles();
    }

    /** Opens the card on the folder as it is now (listed first, as the editor's earlier
        listings would have it). */
    void open (int current = 0, juce::Rectangle<float> anchor = presetBox)
    {
        ASSERT_TRUE (test::listPresetsFolderNow (*processor));
        picker->open (window, anchor, current);
    }

    /** The editor's ticks, until the card meets the condition. */
    bool refreshUntil (const std::function<bool()>& condition)
    {
        return test::waitUntil ([&]
        {
            processor->timerCallback();
            picker->refresh();
            return condition();
        });
    }

    juce::Rectangle<float> relative (juce::Rectangle<float> r) const { return r - picker->getCard().getTopLeft(); }

    /** The factory area's bottom, B, in card coordinates. */
    float bottom() const { return picker->getDivider().bottom - picker->getCard().getY(); }

    const PresetPicker::Row& rowOf (int index) const
    {
        for (const auto& row : picker->getRows())
            if (row.index == index)
                return row;

        throw std::runtime_error ("no row " + std::to_string (index));
    }

    /** Where a user row is on screen now. */
    juce::Point<float> userRowCentre (int position) const
    {
        return rowOf (picker->getFactoryCount() + position).bounds.getCentre().translated (
            0.0f, -PresetPicker::rowHeight * (float) picker->getScroll());
    }

    void wheel (juce::Point<float> at, float deltaY)
    {
        juce::MouseWheelDetails details {};
        details.deltaY = deltaY;
        picker->mouseWheelMove (test::makeMouseEvent (*picker, at), details);
    }

    // The top bar's preset box in the window: x = 24 + 0.46 x 912 - 136, y = 12 + 22 - 17.
    static inline const juce::Rectangle<float> presetBox { 24.0f + 0.46f * 912.0f - 136.0f, 17.0f, 272.0f, 34.0f };

    test::ScopedDesktop desktop;
    std::unique_ptr<DravoProcessor> processor;
    juce::Component window;
    std::unique_ptr<PresetPicker> picker;
    int chosen = 0, saves = 0;
    bool visibleWhenSaving = true;
};
} // namespace

//==============================================================================
TEST_F (PresetPickerTest, SixtySevenFactoryPresetsInThreeLinesOfColumns)
{
    open();
    ASSERT_EQ (picker->getFactoryCount(), 67);
    EXPECT_EQ (picker->getProperties()["hint"].toString(), "presets");

    // Centred under the preset box, 6 px below it; 865 x 616.
    EXPECT_EQ (picker->getCard(), juce::Rectangle<float> (presetBox.getCentreX() - 432.5f, presetBox.getBottom() + 6.0f,
                                                         865.0f, 616.0f));
    EXPECT_FLOAT_EQ (bottom(), 552.0f);

    const auto& init = rowOf (0);
    EXPECT_EQ (init.name, "Init");
    EXPECT_EQ (relative (init.bounds), juce::Rectangle<float> (14, 14, 150, 24));

    // Eleven captions in lines of four at 48, 220 and 392, then "Yours".
    const auto& captions = picker->getCaptions();
    ASSERT_EQ (captions.size(), 12u);
    for (size_t c = 0; c < 11; ++c)
    {
        const auto x = 18.0f + 162.0f * (float) (c % 4), y = 48.0f + 172.0f * (float) (c / 4);
        EXPECT_EQ (captions[c].text, getFactoryPresets()[1 + 6 * c].category);
        EXPECT_EQ (relative (captions[c].bounds), juce::Rectangle<float> (x, y, 150, 12)) << c;

        for (int j = 0; j < 6; ++j)
            EXPECT_EQ (relative (rowOf (1 + 6 * (int) c + j).bounds),
                       juce::Rectangle<float> (x - 4.0f, y + 16.0f + 24.0f * (float) j, 150, 24));
    }
    EXPECT_EQ (captions[11].text, "Yours");
    EXPECT_EQ (relative (captions[11].bounds), juce::Rectangle<float> (679, 14, 176, 12));

    EXPECT_EQ (relative (picker->getUserArea()), juce::Rectangle<float> (675, 30, 176, 522));
    EXPECT_EQ (picker->visibleRows(), 21);
    EXPECT_EQ (relative (picker->getSaveButton()), juce::Rectangle<float> (14, 574, 132, 28));
    EXPECT_EQ (relative (picker->getFolderButton()), juce::Rectangle<float> (154, 574, 132, 28));

    const auto divider = picker->getDivider();
    EXPECT_FLOAT_EQ (divider.x - picker->getCard().getX(), 662.5f);
    EXPECT_FLOAT_EQ (divider.top - picker->getCard().getY(), 14.0f);
    EXPECT_FLOAT_EQ (divider.ruleY - picker->getCard().getY(), 564.0f);
}

TEST_F (PresetPickerTest, FactoryAreaBottomFollowsTheTable)
{
    struct Case
    {
        const char* what;
        int plain;
        std::vector<int> runs;
        float bottom;
        int visibleRows;
    };

    const Case cases[] {
        { "only Init", 1, {}, 36.0f, 1 },
        { "no presets at all", 0, {}, 2.0f, 1 },
        { "two plain rows", 2, {}, 60.0f, 1 },
        { "one full line", 1, { 2, 5, 3, 1 }, 48.0f + 120.0f + 16.0f, 6 },
        { "a partial second line", 1, { 1, 1, 1, 1, 3 }, 48.0f + 52.0f + 16.0f + 72.0f, 6 },
        { "no plain rows", 0, { 3 }, 14.0f + 16.0f + 72.0f, 3 },
    };

    for (const auto& c : cases)
    {
        FakeTable table (c.plain, c.runs);
        picker->open (window, presetBox, -1, table.presets, {});
        EXPECT_FLOAT_EQ (bottom(), c.bottom) << c.what;
        EXPECT_EQ (picker->visibleRows(), c.visibleRows) << c.what;
        EXPECT_FLOAT_EQ (picker->getCard().getHeight(), c.bottom + 64.0f) << c.what;
        EXPECT_EQ (picker->getCaptions().size(), c.runs.size() + 1) << c.what;
        EXPECT_EQ (picker->getRows().size(), table.presets.size()) << c.what;
        EXPECT_GE (picker->getUserArea().getHeight(), 0.0f) << c.what;
    }
}

TEST_F (PresetPickerTest, UserListNamesCountAndScrollsToTheCurrentFile)
{
    struct Case
    {
        int files, currentPosition, scroll;
        bool topFade, bottomFade, thumb;
    };

    for (const auto c : { Case { 5, 4, 0, false, false, false }, Case { 40, 29, 19, true, false, true },
                          Case { 40, 0, 0, false, true, true }, Case { 40, 15, 5, true, true, true },
                          Case { 40, -1, 0, false, true, true } })
    {
        folder().deleteRecursively();
        const auto files = makeFiles (c.files);
        open (c.currentPosition < 0 ? 3 : 67 + c.currentPosition);

        EXPECT_EQ (picker->getScroll(), c.scroll) << c.files << " files, current " << c.currentPosition;
        EXPECT_EQ (picker->getCaptions().back().text, "Yours  " + juce::String (c.files));
        EXPECT_EQ (picker->getUserFiles(), files);
        EXPECT_EQ (rowOf (67).name, "Preset 01");
        EXPECT_EQ (relative (rowOf (67 + c.files - 1).bounds),
                   juce::Rectangle<float> (675, 30.0f + 24.0f * (float) (c.files - 1), 176, 24));

        EXPECT_EQ (picker->hasTopFade(), c.topFade);
        EXPECT_EQ (picker->hasBottomFade(), c.bottomFade);
        EXPECT_EQ (picker->hasThumb(), c.thumb);
    }

    // A file name's last extension goes, the rest stays.
    folder().getChildFile (juce::String ("Night drive.alt") + PresetFile::extension).create();
    open();
    EXPECT_EQ (rowOf (67).name, "Night drive.alt");
}

TEST_F (PresetPickerTest, UserRowsAreHitWhereTheyAreShownInsideTheList)
{
    makeFiles (40);
    open (67 + 29);
    ASSERT_EQ (picker->getScroll(), 19);

    const auto area = picker->getUserArea();
    EXPECT_EQ (picker->itemAt ({ area.getX() + 20.0f, area.getY() + 1.0f }), 67 + 19);
    EXPECT_EQ (picker->itemAt ({ area.getX() + 20.0f, area.getY() + 24.0f * 20.0f + 1.0f }), 67 + 39);
    EXPECT_EQ (picker->itemAt ({ area.getX() + 20.0f, area.getY() - 1.0f }), -1) << "scrolled away above the list";
    EXPECT_EQ (picker->itemAt (rowOf (3).bounds.getCentre()), 3);
    EXPECT_EQ (picker->itemAt (picker->getSaveButton().getTopLeft()), PresetPicker::saveItem);
    EXPECT_EQ (picker->itemAt (picker->getFolderButton().getCentre()), PresetPicker::folderItem);
    EXPECT_EQ (picker->itemAt (picker->getSaveButton().getBottomRight()), -1) << "right and bottom edges are out";
    EXPECT_EQ (picker->itemAt (picker->getCard().getTopLeft().translated (400.0f, 5.0f)), -1);
}

TEST_F (PresetPickerTest, WheelStepsAddUpToWholeRowsOnlyWhenTheListOverflows)
{
    makeFiles (5);
    open();
    const auto inList = userRowCentre (2);
    wheel (inList, -3.0f);
    EXPECT_EQ (picker->getScroll(), 0) << "five files fit: the wheel does nothing";

    folder().deleteRecursively();
    makeFiles (40);
    open (67 + 29);
    ASSERT_EQ (picker->getScroll(), 19);

    // The pointer over the fourth visible row.
    const auto pointer = userRowCentre (22);
    picker->mouseMove (test::makeMouseEvent (*picker, pointer));
    ASSERT_EQ (picker->getHoverItem(), 67 + 22);

    auto& log = test::RepaintLog::attachTo (*picker);
    wheel (pointer, 0.05f);
    EXPECT_EQ (picker->getScroll(), 19) << "0.6 of a row";
    EXPECT_TRUE (log.areas.empty());

    wheel (pointer, 0.05f);
    EXPECT_EQ (picker->getScroll(), 18) << "1.2 rows: one row up, 0.2 kept";
    EXPECT_EQ (picker->getHoverItem(), 67 + 21) << "the row now under the pointer";
    ASSERT_FALSE (log.areas.empty());
    EXPECT_EQ (log.areas.back(), picker->getCard().expanded (42.0f).getSmallestIntegerContainer()
                                     .getIntersection (picker->getLocalBounds()));

    wheel (pointer, 0.07f);   // 0.2 + 0.84 makes another row
    EXPECT_EQ (picker->getScroll(), 17);

    wheel (pointer, -10.0f);
    EXPECT_EQ (picker->getScroll(), 19) << "clamped at the end of the list";

    wheel (picker->getCard().getBottomRight().translated (4.0f, 4.0f), 5.0f);
    EXPECT_EQ (picker->getScroll(), 19) << "outside the card";
    log.detach();
}

TEST_F (PresetPickerTest, ClicksLoadPresetsAndKeepTheCardOpen)
{
    ASSERT_TRUE (processor->savePresetFile ("Night drive.alt"));
    ASSERT_TRUE (processor->savePresetFile ("Second"));
    processor->applyProgramFromEditor (0);
    open();

    // A factory preset.
    const auto stagger = 13;
    picker->itemClicked (stagger);
    EXPECT_EQ (processor->getCurrentProgram(), stagger);
    EXPECT_EQ (processor->getPresetName(), getFactoryPresets()[(size_t) stagger].name);
    EXPECT_EQ (picker->getCurrent(), stagger);
    EXPECT_EQ (chosen, 1);
    EXPECT_TRUE (picker->isVisible());

    // A user file: loading at once, applied when it has been read.
    picker->itemClicked (67 + 0);
    EXPECT_EQ (picker->getCurrent(), 67);
    EXPECT_EQ (picker->getStatus(), juce::String (juce::CharPointer_UTF8 ("Loading Night drive.alt\xe2\x80\xa6")));
    EXPECT_TRUE (picker->isStatusLoading());
    settle();
    EXPECT_EQ (processor->getPresetName(), "Night drive.alt");
    EXPECT_EQ (processor->getPresetFile(), folder().getChildFile ("Night drive.alt.karvelepreset").getFullPathName());
    EXPECT_EQ (picker->getCurrent(), 67);
    EXPECT_EQ (chosen, 2);
    EXPECT_TRUE (picker->getStatus().isEmpty());

    // An item that is neither: nothing loads, the mark and the callback follow.
    const auto before = processor->getPresetChangeCount();
    picker->itemClicked (67 + 2);
    EXPECT_EQ (processor->getPresetChangeCount(), before);
    EXPECT_EQ (picker->getCurrent(), 69);
    EXPECT_EQ (chosen, 3);
    EXPECT_TRUE (picker->isVisible());

    // Save: the card closes first, then onSave.
    picker->itemClicked (PresetPicker::saveItem);
    EXPECT_EQ (saves, 1);
    EXPECT_FALSE (visibleWhenSaving);
    EXPECT_EQ (chosen, 3);
}

// A user file that does not answer (a stalled network share): the card says it is loading and
// answers on; the next click wins, and the file, when it answers at last, changes nothing.
TEST_F (PresetPickerTest, AFileThatDoesNotAnswerShowsItIsLoadingAndTheNextClickWins)
{
    ASSERT_TRUE (processor->savePresetFile ("Other"));
    ASSERT_TRUE (processor->savePresetFile ("Stalled"));
    processor->applyProgramFromEditor (0);
    open();

    test::StalledOpens stall;
    DravoProcessor::TestSeam::setPresetOpener (*processor, stall.opener());
    picker->itemClicked (67 + 1);
    ASSERT_TRUE (stall.waitUntilStalled());
    processor->timerCallback();
    picker->refreshRead();
    EXPECT_EQ (picker->getCurrent(), 68);
    EXPECT_EQ (picker->getStatus(), juce::String (juce::CharPointer_UTF8 ("Loading Stalled\xe2\x80\xa6")));
    EXPECT_TRUE (picker->isStatusLoading());
    EXPECT_EQ (processor->getPresetName(), getFactoryPresets()[0].name);

    DravoProcessor::TestSeam::setPresetOpener (*processor, OffThreadFile::openWithTheSystem);
    picker->itemClicked (67 + 0);
    settle();
    EXPECT_EQ (processor->getPresetName(), "Other");
    EXPECT_EQ (picker->getCurrent(), 67);
    EXPECT_TRUE (picker->getStatus().isEmpty());

    stall.release();
    ASSERT_TRUE (test::waitUntil ([] { return OffThreadFile::getLiveThreads() == 0; }));
    processor->timerCallback();
    picker->refreshRead();
    EXPECT_EQ (processor->getPresetName(), "Other");
    EXPECT_TRUE (picker->getStatus().isEmpty());
}

// A presets folder that does not answer (a share that dropped off): the card opens at once with
// the factory presets and says so in the user list; the folder's files take their places once
// it answers, and a click then loads one.
TEST_F (PresetPickerTest, TheCardOpensAtOnceWhileTheFolderDoesNotAnswerAndFillsWhenItDoes)
{
    const auto files = makeFiles (3);
    test::Stall stall;
    DravoProcessor::TestSeam::setPresetListingSteps (*processor, test::stalledNames (stall));

    picker->open (window, presetBox, 0);
    ASSERT_TRUE (stall.waitUntilStalled());
    EXPECT_TRUE (picker->isVisible());
    EXPECT_EQ ((int) picker->getRows().size(), 67);
    EXPECT_EQ (picker->getCaptions().back().text, "Yours");
    EXPECT_TRUE (picker->getUserListText().isEmpty()) << "nothing said before the folder had its chance";

    ASSERT_TRUE (refreshUntil ([&] { return picker->getUserListText().isNotEmpty(); }));
    EXPECT_EQ (picker->getUserListText(), "Your presets folder isn't answering. Its presets show up here once it does.");
    EXPECT_TRUE (picker->getStatus().isEmpty());

    // The factory presets answer meanwhile.
    picker->itemClicked (13);
    EXPECT_EQ (processor->getCurrentProgram(), 13);

    stall.release();
    ASSERT_TRUE (refreshUntil ([&] { return picker->getUserFiles().size() == 3; }));
    EXPECT_EQ (picker->getCaptions().back().text, "Yours  3");
    EXPECT_EQ (rowOf (67 + 1).name, files[1].getFileNameWithoutExtension());
    EXPECT_TRUE (picker->getUserListText().isEmpty());
    EXPECT_EQ (picker->itemAt (userRowCentre (1)), 67 + 1);
    EXPECT_EQ (picker->getCurrent(), 13);

    ASSERT_TRUE (processor->savePresetFile ("Keeper"));
    processor->applyProgramFromEditor (0);
    ASSERT_TRUE (test::listPresetsFolderNow (*processor));
    picker->refresh();
    const auto keeper = picker->getUserFiles().indexOf (folder().getChildFile ("Keeper.karvelepreset"));
    ASSERT_GE (keeper, 0);
    picker->itemClicked (67 + keeper);
    settle();
    EXPECT_EQ (processor->getPresetName(), "Keeper");

    // Files known from before stay listed while a later listing waits; the line says why they
    // may not be all.
    test::Stall again;
    DravoProcessor::TestSeam::setPresetListingSteps (*processor, test::stalledNames (again));
    picker->dismiss();
    picker->open (window, presetBox, 67 + keeper);
    ASSERT_TRUE (again.waitUntilStalled());
    EXPECT_EQ (picker->getUserFiles().size(), 4);
    EXPECT_EQ (picker->getCurrent(), 67 + keeper);
    ASSERT_TRUE (refreshUntil ([&] { return picker->getStatus().isNotEmpty(); }));
    EXPECT_EQ (picker->getStatus(), "Your presets folder isn't answering.");
    EXPECT_EQ (picker->getUserFiles().size(), 4);
    again.release();
}

// An entry whose stat never answers (a link into a share that dropped off) holds up none of the
// others: all are listed, and choosing the silent one says it is loading while the card answers.
TEST_F (PresetPickerTest, AnEntryWhoseStatDoesNotAnswerHoldsUpNothing)
{
    makeFiles (2);
    ASSERT_TRUE (processor->savePresetFile ("Target"));
    ASSERT_EQ (::symlink (folder().getChildFile ("Target.karvelepreset").getFullPathName().toRawUTF8(),
                          folder().getChildFile ("Silent.karvelepreset").getFullPathName().toRawUTF8()), 0);
    processor->applyProgramFromEditor (0);

    test::Stall stall;
    DravoProcessor::TestSeam::setPresetListingSteps (*processor, test::stalledStatOf (stall, "Silent.karvelepreset"));
    processor->requestUserPresetFiles();
    ASSERT_TRUE (stall.waitUntilStalled());

    picker->open (window, presetBox, 0);
    ASSERT_TRUE (refreshUntil ([&] { return picker->getUserFiles().size() == 4; }));
    const auto silent = picker->getUserFiles().indexOf (folder().getChildFile ("Silent.karvelepreset"));
    ASSERT_GE (silent, 0);

    test::StalledOpens opens;
    DravoProcessor::TestSeam::setPresetOpener (*processor, opens.opener());
    picker->itemClicked (67 + silent);
    ASSERT_TRUE (opens.waitUntilStalled());
    processor->timerCallback();
    picker->refresh();
    EXPECT_EQ (picker->getStatus(), juce::String (juce::CharPointer_UTF8 ("Loading Silent\xe2\x80\xa6")));

    opens.release();
    settle();
    EXPECT_EQ (processor->getPresetName(), "Target") << "the file names itself";
    stall.release();
}

TEST_F (PresetPickerTest, ShowFolderMakesTheFolderRevealsItAndCloses)
{
    int dismissals = 0;
    picker->onDismiss = [&] { ++dismissals; };
    ASSERT_FALSE (folder().exists());
    open();
    EXPECT_TRUE (picker->getUserFiles().isEmpty()) << "a missing folder lists nothing";
    EXPECT_EQ (picker->getCaptions().back().text, "Yours");

    // Made off the message thread, then shown.
    picker->itemClicked (PresetPicker::folderItem);
    ASSERT_TRUE (refreshUntil ([&] { return ! picker->isVisible(); }));
    EXPECT_TRUE (folder().isDirectory());
    ASSERT_EQ (revealed().size(), 1u);
    EXPECT_EQ (revealed()[0], folder());
    EXPECT_FALSE (picker->isVisible());
    EXPECT_EQ (dismissals, 1);
    EXPECT_EQ (chosen, 0);
}

// "Show folder" never waits on the folder: a read thread asks what is there and starts the file
// browser, the card says it is opening the folder and answers meanwhile, and closes once shown.
TEST_F (PresetPickerTest, ShowFolderWaitsForNothingWhileTheFolderDoesNotAnswer)
{
    const juce::String opening (juce::CharPointer_UTF8 ("Opening the presets folder\xe2\x80\xa6"));
    test::Stall stall;
    picker->askKindOf = [wait = stall.waiter()] (const std::string& path)
    {
        wait();
        return Platform::kindOfPath (path);
    };

    open();
    picker->itemClicked (PresetPicker::folderItem);
    ASSERT_TRUE (refreshUntil ([&] { return stall.entered() == 1; })) << "made, then asked about";
    processor->timerCallback();
    picker->refresh();
    EXPECT_TRUE (picker->isVisible());
    EXPECT_EQ (picker->getStatus(), opening);
    picker->itemClicked (PresetPicker::folderItem);
    EXPECT_EQ (picker->getStatus(), opening) << "one reveal at a time";
    EXPECT_TRUE (revealed().empty());

    stall.release();
    ASSERT_TRUE (refreshUntil ([&] { return ! picker->isVisible(); }));
    ASSERT_EQ (revealed().size(), 1u);
    EXPECT_EQ (revealed()[0], folder());
    EXPECT_EQ (stall.entered(), 1);

    // Gone again by the time the read thread looks: named, nothing shown, the card stays.
    picker->askKindOf = [] (const std::string&) { return Platform::PathKind::nothing; };
    open();
    picker->itemClicked (PresetPicker::folderItem);
    ASSERT_TRUE (refreshUntil ([&] { return picker->getStatus() != opening; }));
    EXPECT_EQ (picker->getStatus(), "Can't open the presets folder " + folder().getFullPathName() + ".");
    EXPECT_TRUE (picker->isVisible());
    EXPECT_EQ (revealed().size(), 1u);
}

TEST_F (PresetPickerTest, TheCardStaysInsideTheWindow)
{
    // Near the right edge: the card's right edge 8 px inside.
    open (0, { 900.0f, 17.0f, 50.0f, 34.0f });
    EXPECT_FLOAT_EQ (picker->getCard().getRight(), 952.0f);
    EXPECT_FLOAT_EQ (picker->getCard().getWidth(), 865.0f);
    EXPECT_FLOAT_EQ (relative (picker->getUserArea()).getX(), 675.0f) << "the content moves with the card";

    // A window smaller than the card: cut to the window less 16 px.
    window.setSize (700, 500);
    open();
    EXPECT_EQ (picker->getCard(), juce::Rectangle<float> (8, 8, 684, 484));
}

TEST_F (PresetPickerTest, BadUserFilesAreNamedAndChangeNothing)
{
    folder().createDirectory();
    const auto longName = juce::String::repeatedString ("Long", 50);
    const juce::String names[] { "Corrupt", "Empty", "..", longName, "Wrong root" };
    folder().getChildFile ("Corrupt.karvelepreset").replaceWithText ("<DravoPreset name=\"x\" <<<");
    folder().getChildFile ("Empty.karvelepreset").create();
    folder().getChildFile ("...karvelepreset").replaceWithText ("<DravoPreset/>");
    folder().getChildFile (longName + ".karvelepreset").replaceWithText ("not xml at all");
    folder().getChildFile ("Wrong root.karvelepreset").replaceWithText ("<Other/>");
    folder().getChildFile ("A folder.karvelepreset").createDirectory();
    ASSERT_TRUE (processor->savePresetFile ("Good"));

    open();
    const auto files = picker->getUserFiles();
    ASSERT_EQ (files.size(), 6) << "folders are not presets";

    for (int j = 0; j < files.size(); ++j)
    {
        const auto name = files[j].getFileNameWithoutExtension();
        EXPECT_EQ (rowOf (67 + j).name, name);

        if (name == "Good" || name == "..")
            continue;   // loadable

        const auto before = processor->getPresetChangeCount();
        const auto presetName = processor->getPresetName();
        picker->itemClicked (67 + j);
        settle();
        EXPECT_EQ (processor->getPresetChangeCount(), before) << name;
        EXPECT_EQ (processor->getPresetName(), presetName) << name;
        EXPECT_EQ (picker->getCurrent(), 67 + j) << "marked all the same";
        EXPECT_EQ (picker->getStatus(), "Couldn't load " + files[j].getFileName() + ": it isn't a readable preset.");
    }

    // A good file whose reads the system refuses (a failing disk or share): named with the
    // system's reason, not as a file that is no preset; nothing changes.
    {
        const auto before = processor->getPresetChangeCount();
        DravoProcessor::TestSeam::setPresetOpener (*processor, test::openThenFailFrom (0));
        picker->itemClicked (67 + files.indexOf (folder().getChildFile ("Good.karvelepreset")));
        settle();
        EXPECT_EQ (processor->getPresetChangeCount(), before);
        EXPECT_EQ (picker->getStatus(), "Good.karvelepreset can't be read: Input/output error");
        DravoProcessor::TestSeam::setPresetOpener (*processor, OffThreadFile::openWithTheSystem);
    }

    // A good file clears the message.
    picker->itemClicked (67 + files.indexOf (folder().getChildFile ("Good.karvelepreset")));
    settle();
    EXPECT_EQ (processor->getPresetName(), "Good");
    EXPECT_TRUE (picker->getStatus().isEmpty());

    // Deleted while the card is open: named, nothing changes.
    folder().getChildFile ("Good.karvelepreset").deleteFile();
    const auto before = processor->getPresetChangeCount();
    picker->itemClicked (67 + files.indexOf (folder().getChildFile ("Good.karvelepreset")));
    settle();
    EXPECT_EQ (processor->getPresetChangeCount(), before);
    EXPECT_TRUE (picker->getStatus().startsWith ("Couldn't load Good.karvelepreset"));
}

TEST_F (PresetPickerTest, AFileWhereTheFolderShouldBe)
{
    folder().getParentDirectory().createDirectory();
    ASSERT_TRUE (folder().replaceWithText ("in the way"));

    open();
    EXPECT_TRUE (picker->getUserFiles().isEmpty());
    EXPECT_EQ (picker->getStatus(), "Can't use the presets folder: " + folder().getFullPathName() + " is a file.");

    // Show folder cannot make it: the card stays open and says so; the file stays. The making
    // runs on another thread and may be over before the click returns, so either text may show.
    const auto failed = "Can't make the presets folder " + folder().getFullPathName() + ".";
    picker->itemClicked (PresetPicker::folderItem);
    const auto shown = picker->getStatus();
    EXPECT_TRUE (shown == juce::String (juce::CharPointer_UTF8 ("Opening the presets folder\xe2\x80\xa6")) || shown == failed)
        << shown;
    ASSERT_TRUE (refreshUntil ([&] { return picker->getStatus() == failed; }));
    EXPECT_TRUE (picker->isVisible());
    EXPECT_TRUE (revealed().empty());
    EXPECT_EQ (folder().loadFileAsString(), "in the way");
}

TEST_F (PresetPickerTest, PaintsTheListTheButtonsAndTheStatus)
{
    // No files: the hint text, no thumb.
    open();
    auto image = test::snapshotOf (window);
    const auto area = picker->getUserArea().toNearestInt();
    const auto dark = [] (juce::Colour c) { return c.getBrightness() < 0.8f; };
    EXPECT_GT (test::countPixels (image, area.withHeight (40), dark), 50) << "Presets you save show up here.";
    const juce::Rectangle<int> thumbStrip (area.getRight() + 5, area.getY(), 3, area.getHeight());
    EXPECT_EQ (test::countPixels (image, thumbStrip, dark), 0);

    // Many files, the current one scrolled to: the thumb sits at the list's end.
    makeFiles (40);
    open (67 + 29);
    image = test::snapshotOf (window);
    const auto thumb = test::boundsOfPixels (image, thumbStrip, [] (juce::Colour c) { return c.getBrightness() < 0.95f; });
    EXPECT_NEAR (thumb.getHeight(), 21.0 * 522.0 / 40.0, 2.0);
    EXPECT_NEAR (thumb.getBottom(), area.getBottom(), 1.5);
}

TEST_F (PresetPickerTest, Snapshot)
{
    // Sorted: Night drive.alt, Take 01 .. Take 05, the long one, Take 06 .. Take 10, the
    // unreadable one (position 12), Take 11 .. Take 30.
    makeFiles (30, "Take ");
    const juce::String longName ("Take 05 with a name that goes on well past the end of its row");
    for (const auto& name : { juce::String ("Night drive.alt"), longName, juce::String ("Take 10 unreadable") })
        folder().getChildFile (name + PresetFile::extension).create();

    open (67 + 12);
    ASSERT_EQ (picker->getScroll(), 2);
    picker->itemClicked (67 + 12);
    settle();
    picker->mouseMove (test::makeMouseEvent (*picker, picker->getFolderButton().getCentre()));

    const auto area = picker->getCard().expanded (40.0f).toNearestInt().getIntersection (window.getLocalBounds());
    EXPECT_TRUE (test::matchesSnapshot (test::snapshotOf (window).getClippedImage (area), "ui/frame/PresetPicker"));
}

// The user list and the line right of the buttons while the presets folder does not answer: the
// list says so when it knows no files, the line when it shows files known from before.
TEST_F (PresetPickerTest, SnapshotOfAFolderThatDoesNotAnswer)
{
    test::Stall stall;
    DravoProcessor::TestSeam::setPresetListingSteps (*processor, test::stalledNames (stall));
    picker->open (window, presetBox, 0);
    ASSERT_TRUE (refreshUntil ([&] { return picker->getUserListText().isNotEmpty(); }));
    const auto card = picker->getCard();
    const auto list = juce::Rectangle<float> (card.getRight() - 200.0f, card.getY(), 200.0f, 120.0f).toNearestInt();
    const auto empty = test::snapshotOf (window).getClippedImage (list);

    stall.release();
    ASSERT_TRUE (test::listPresetsFolderNow (*processor));
    ASSERT_TRUE (processor->savePresetFile ("Known"));
    test::Stall again;
    DravoProcessor::TestSeam::setPresetListingSteps (*processor, test::stalledNames (again));
    picker->dismiss();
    picker->open (window, presetBox, 0);
    ASSERT_TRUE (refreshUntil ([&] { return picker->getStatus().isNotEmpty(); }));
    const auto buttons = picker->getSaveButton().getUnion (picker->getFolderButton()).withRight (card.getRight())
                             .expanded (4.0f).toNearestInt();
    const auto known = test::snapshotOf (window);

    juce::Image sheet (juce::Image::ARGB, juce::jmax (list.getWidth(), buttons.getWidth()),
                       list.getHeight() + buttons.getHeight(), true);
    juce::Graphics g (sheet);
    g.drawImageAt (empty, 0, 0);
    g.drawImageAt (known.getClippedImage (buttons), 0, list.getHeight());
    EXPECT_TRUE (test::matchesSnapshot (sheet, "ui/frame/PresetPickerNotAnswering"));
    again.release();
}
