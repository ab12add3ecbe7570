#include "core/DravoProcessor.h"
#include "base/OffThreadWrite.h"
#include "base/Platform.h"
#include "base/ReadThreads.h"
#include "base/TemporaryFile.h"
#include "core/PresetFile.h"
#include "core/PresetSaves.h"
#include "playback/ExportFile.h"
#include "playback/PrintRunner.h"

#include "../support/LockElsewhere.h"
#include "../support/MessagePump.h"
#include "../support/PresetSettle.h"
#include "../support/ProcessorTestSeam.h"
#include "../support/ScopedMount.h"
#include "../support/SecondProcess.h"
#include "ExportFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>

#include <unistd.h>

// Folders that other processes use too (a Standalone beside a host, two hosts, two machines on
// one share), and real file systems that refuse a write.
namespace dravo
{
namespace
{
using PrintRunner = DravoProcessor::PrintRunner;
using test::TempFolder;

constexpr const char* musicVariable = "DRAVO_SECOND_PROCESS_MUSIC";
constexpr const char* doesVariable = "DRAVO_SECOND_PROCESS_DOES";
constexpr const char* copyFromVariable = "DRAVO_SECOND_PROCESS_COPY_FROM";
constexpr const char* secondProcessTest = "SharedFolders.AsASecondProcess";

const juce::String exportName ("Beat - Init - A Minor - 120 BPM");

/** The Music folder for the processors made while it lives: in a second process the first one's
    (named in the environment), else the given folder or a fresh one. */
struct MusicFolder
{
    explicit MusicFolder (const juce::File& given = {})
        : folder (given != juce::File() ? given : std::getenv (musicVariable) != nullptr ? juce::File (std::getenv (musicVariable)) : temp.folder)
    {
        Platform::setMusicFolderOverride (folder);
    }

    ~MusicFolder() { Platform::clearMusicFolderOverride(); }

    TempFolder temp;
    const juce::File folder;
};

/** Exports one loop of a fresh loop: "written <file name>", or the runner's message. */
juce::String exportOnce (DravoProcessor& p)
{
    test::installExportLoop (p, PrintRunner::sampleRate);
    const juce::File file (p.getPrintRunner()->render ({ 1, false }));
    return file.existsAsFile() ? "written " + file.getFileName() : p.getPrintRunner()->message();
}

/** Saves a preset as the editor does: "saved", or why not in the words a failed save shows
    ("failed" where it has none). */
juce::String savePreset (DravoProcessor& p, const juce::String& name)
{
    if (p.requestPresetSave (name) == 0 || ! test::settlePresetSave (p))
        return "not saved";

    const auto outcome = p.getPresetSave().outcome;

    if (outcome == PresetSaves::Outcome::saved)
        return "saved";

    const juce::String reason (OffThreadWrite::reasonOf (PresetSaves::statusOf (outcome)));
    return reason.isNotEmpty() ? reason : "failed";
}

/** Copies the file as "Copy.wav" into the folder, as the export panel's save as does: "copied",
    or why not. */
juce::String copyInto (const juce::File& source, const juce::File& folder)
{
    const auto outcome = copyFileWithTheSystem (source.getFullPathName().toStdString(),
                                                folder.getChildFile ("Copy.wav").getFullPathName().toStdString(), false);

    if (outcome == CopyOutcome::copied)
        return "copied";

    const juce::String reason (reasonOf (outcome));
    return reason.isNotEmpty() ? reason : "failed";
}

/** Lists the presets folder as the picker does (which tidies it): the number of presets. */
juce::String listPresets (DravoProcessor& p)
{
    return test::listPresetsFolderNow (p) ? juce::String (p.getKnownUserPresetFiles().files.size()) : "not listed";
}

/** The temporary files of ours in the folder. */
juce::StringArray temporariesIn (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& name : test::entriesOf (folder))
        if (TemporaryFile::isOurs (name.toStdString()))
            names.add (name);

    return names;
}

/** A file of that name in the folder, last changed two days ago. */
juce::File twoDaysOld (const juce::File& folder, const juce::String& name)
{
    const auto file = folder.getChildFile (name);
    EXPECT_TRUE (file.replaceWithText ("half a file"));
    EXPECT_TRUE (file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::days (2)));
    return file;
}

/** A live processor whose Music folder is a fresh folder (or, in a second process, the first
    one's). */
class SharedFolders : public ::testing::Test
{
protected:
    SharedFolders() { live.prepareToPlay (PrintRunner::sampleRate, PrintRunner::blockSize); }

    juce::File presets() const { return live.getPresetsFolder(); }
    PrintRunner& runner() { return *live.getPrintRunner(); }

    test::SecondProcess::Environment secondProcess (const juce::String& does) const
    {
        return { { musicVariable, music.folder.getFullPathName().toStdString() }, { doesVariable, does.toStdString() } };
    }

    MusicFolder music;
    DravoProcessor live { false };
};

/** The steps a second process is told to take, by name. */
juce::String takeStep (DravoProcessor& p, const juce::String& step)
{
    if (step == "list")
        return listPresets (p);

    if (step == "save")
        return savePreset (p, "Second");

    if (step == "export")
        return exportOnce (p);

    if (step == "copy")
        return copyInto (juce::File (std::getenv (copyFromVariable)), Platform::getMusicFolder());

    return "unknown step";
}
} // namespace

// The other side of the tests below: run as a second process, it takes the steps it is told
// (listing the presets folder, saving a preset, exporting, copying a file) in the first one's
// Music folder, and prints what each said.
TEST_F (SharedFolders, AsASecondProcess)
{
    const auto* does = std::getenv (doesVariable);

    if (does == nullptr)
        GTEST_SKIP() << "run as a second process by the tests here only";

    for (const auto& step : juce::StringArray::fromTokens (does, ",", ""))
        std::cout << step << ": " << takeStep (live, step) << std::endl;
}

// Two processes, one presets folder: A's save is held at its flush (a slow share holding its
// fsync) while B lists the folder, which tidies it, and saves a preset of its own. Both presets
// land whole, and A says its own was saved.
TEST_F (SharedFolders, APresetSaveHeldWhileAnotherProcessListsAndSavesLands)
{
    test::Stall stall;
    DravoProcessor::TestSeam::setPresetWriter (live, test::syncStalledWriter (stall));
    ASSERT_GT (live.requestPresetSave ("First"), 0);
    ASSERT_TRUE (stall.waitUntilStalled());
    ASSERT_EQ (temporariesIn (presets()).size(), 1);

    test::SecondProcess second (secondProcessTest, secondProcess ("list,save"));
    ASSERT_EQ (second.waitForExit(), 0) << second.getOutput();
    EXPECT_EQ (second.said ("save"), "saved") << second.getOutput();
    EXPECT_EQ (temporariesIn (presets()).size(), 1) << "A's save, still under way";

    stall.release();
    ASSERT_TRUE (test::settlePresetSave (live));
    EXPECT_EQ (live.getPresetSave().outcome, PresetSaves::Outcome::saved);

    for (const auto* name : { "First", "Second" })
    {
        const auto contents = PresetFile::read (presets().getChildFile (juce::String (name) + PresetFile::extension));
        ASSERT_TRUE (contents.has_value()) << name;
        EXPECT_EQ (contents->name, juce::String (name));
    }

    EXPECT_TRUE (temporariesIn (presets()).isEmpty());
}

// Two processes export into one folder at once: A's write is held at its flush while B exports,
// and B's export tidies the folder. Both files land whole.
TEST_F (SharedFolders, ExportsOfTwoProcessesIntoOneFolderBothLand)
{
    test::installExportLoop (live, PrintRunner::sampleRate);
    test::Stall stall;
    runner().setWriter (test::syncStalledExportWriter (stall));
    ASSERT_TRUE (runner().start ({ 1, false }));
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return stall.entered() == 1; }));
    ASSERT_EQ (temporariesIn (PrintRunner::folder()).size(), 1);

    test::SecondProcess second (secondProcessTest, secondProcess ("export"));
    ASSERT_EQ (second.waitForExit(), 0) << second.getOutput();
    EXPECT_EQ (second.said ("export"), "written " + exportName + ".wav") << second.getOutput();

    stall.release();
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return runner().getState() != PrintRunner::running; }));
    EXPECT_EQ (runner().getState(), PrintRunner::written) << runner().message();
    EXPECT_EQ (juce::File (runner().lastFile()).getFileName(), exportName + "2.wav");

    EXPECT_EQ (test::entriesOf (PrintRunner::folder()), juce::StringArray (exportName + ".wav", exportName + "2.wav"));

    for (const auto& name : test::entriesOf (PrintRunner::folder()))
    {
        juce::WavAudioFormat wav;
        const std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (PrintRunner::folder().getChildFile (name).createInputStream().release(), true));
        ASSERT_NE (reader, nullptr) << name;
        EXPECT_EQ (reader->lengthInSamples, 96000) << name;
    }
}

// Every writer tidies the folder it writes into, and the presets folder's listing tidies it too:
// a two-day-old temporary file of ours nobody writes (this version's, or an earlier one's) goes;
// one another process is writing stays, however old.
TEST_F (SharedFolders, LeftTemporaryFilesGoAndThoseBeingWrittenStay)
{
    TempFolder elsewhere;
    const auto source = elsewhere.file ("source.wav");
    ASSERT_TRUE (source.replaceWithText ("RIFF and some audio"));

    const struct
    {
        const char* what;
        juce::File folder;
        std::function<juce::String()> write;
        const char* said;
    } cases[] {
        { "an export", PrintRunner::folder(), [this] { return exportOnce (live); }, "written" },
        { "a preset listing", presets(), [this] { return listPresets (live); }, "0" },
        { "a preset save", presets(), [this] { return savePreset (live, "Saved"); }, "saved" },
        { "a copy", elsewhere.folder, [&] { return copyInto (source, elsewhere.folder); }, "copied" },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (c.folder.createDirectory()) << c.what;
        const auto left = twoDaysOld (c.folder, TemporaryFile::makeName());
        const auto earlier = twoDaysOld (c.folder, ".export-0123456789abcdef0123456789abcdef.tmp");
        const auto beingWritten = twoDaysOld (c.folder, TemporaryFile::makeName());
        test::LockElsewhere writer (beingWritten);
        ASSERT_TRUE (writer.isHeld()) << c.what << ": no locks on this file system";

        EXPECT_TRUE (c.write().startsWith (c.said)) << c.what;
        EXPECT_FALSE (left.exists()) << c.what;
        EXPECT_FALSE (earlier.exists()) << c.what;
        EXPECT_TRUE (beingWritten.existsAsFile()) << c.what;

        writer.letGo();
        ASSERT_TRUE (beingWritten.deleteFile());
    }
}

// A write the file system refuses says why, from the system's own answer, alike for exports,
// preset saves and copies: into a full disk, a read-only one, and a folder of root's written as
// another user.
TEST_F (SharedFolders, RealRefusalsSayWhy)
{
    const auto exportsIn = [] (const juce::File& folder) { return folder.getChildFile ("Dravo DSP/Karvele/Exports"); };
    const auto presetsIn = [] (const juce::File& folder) { return folder.getChildFile ("Dravo DSP/Karvele/Presets"); };

    TempFolder sources;
    const auto source = sources.file ("source.wav");
    ASSERT_TRUE (source.replaceWithText (juce::String::repeatedString ("RIFF", 50000)));

    enum class Setting { full, readOnly, notWritable };
    const struct
    {
        const char* what;
        Setting setting;
        OffThreadWrite::Status why;
    } cases[] {
        { "a full disk", Setting::full, OffThreadWrite::Status::diskFull },
        { "a read-only disk", Setting::readOnly, OffThreadWrite::Status::readOnly },
        { "folders the user may not write", Setting::notWritable, OffThreadWrite::Status::denied },
    };

    juce::StringArray notTried;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const juce::String reason (OffThreadWrite::reasonOf (c.why));
        TempFolder place;
        juce::String exported, saved, copied;
        juce::File musicFolder = place.folder;
        std::optional<test::ScopedMount> disk;   // mounted until the checks are done

        // This process exports, saves and copies into the Music folder.
        const auto inThisProcess = [&]
        {
            const MusicFolder there (musicFolder);
            DravoProcessor p { false };
            p.prepareToPlay (PrintRunner::sampleRate, PrintRunner::blockSize);
            exported = exportOnce (p);
            saved = savePreset (p, "Refused");
            copied = copyInto (source, musicFolder);
            EXPECT_TRUE (test::waitUntil ([] { return ReadThreads::live() == 0; })) << "nothing left open there";
        };

        if (c.setting == Setting::notWritable && ::geteuid() != 0)
        {
            // The user's own folders, made unwritable (root would write them all the same).
            for (const auto& folder : { exportsIn (musicFolder), presetsIn (musicFolder), musicFolder })
                ASSERT_TRUE (folder.createDirectory() && folder.setReadOnly (true)) << folder.getFullPathName();

            inThisProcess();

            for (const auto& folder : { exportsIn (musicFolder), presetsIn (musicFolder), musicFolder })
                folder.setReadOnly (false);
        }
        else if (c.setting == Setting::notWritable)
        {
            // Folders made by root, which others may read but not write, written as nobody.
            ASSERT_TRUE (exportsIn (musicFolder).createDirectory() && presetsIn (musicFolder).createDirectory());
            ASSERT_EQ (::chmod (sources.folder.getFullPathName().toRawUTF8(), 0755), 0);

            auto environment = secondProcess ("export,save,copy");
            environment[musicVariable] = musicFolder.getFullPathName().toStdString();
            environment[copyFromVariable] = source.getFullPathName().toStdString();
            test::SecondProcess second (secondProcessTest, environment, test::SecondProcess::nobody);
            const auto code = second.waitForExit();

            if (code == test::SecondProcess::couldNotRun)
            {
                notTried.add (juce::String (c.what) + " (the program cannot run as another user here)");
                continue;
            }

            ASSERT_EQ (code, 0) << second.getOutput();
            exported = second.said ("export");
            saved = second.said ("save");
            copied = second.said ("copy");
        }
        else
        {
            disk.emplace (place.file ("disk"), 64);

            if (! disk->isMounted())
            {
                notTried.add (juce::String (c.what) + " (no mount: " + disk->why() + ")");
                continue;
            }

            musicFolder = disk->point;
            ASSERT_TRUE (exportsIn (musicFolder).createDirectory() && presetsIn (musicFolder).createDirectory());
            ASSERT_TRUE (c.setting == Setting::full ? disk->fill() : disk->makeReadOnly());
            inThisProcess();
        }

        EXPECT_EQ (exported, "Can't write " + exportsIn (musicFolder).getChildFile (exportName + ".wav").getFullPathName() + ": " + reason + ".");
        EXPECT_EQ (saved, reason);
        EXPECT_EQ (copied, reason);
        EXPECT_TRUE (temporariesIn (exportsIn (musicFolder)).isEmpty());
        EXPECT_TRUE (temporariesIn (presetsIn (musicFolder)).isEmpty());
        EXPECT_TRUE (temporariesIn (musicFolder).isEmpty());
    }

    if (! notTried.isEmpty())
        GTEST_SKIP() << "not tried here: " << notTried.joinIntoString ("; ");
}
} // namespace dravo
