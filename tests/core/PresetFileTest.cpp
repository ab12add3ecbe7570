/*
 * Checks the whole life of a user preset: how a typed name becomes a file name, what a save
 * writes, what a load accepts from current, older and damaged files, and what counts as a change
 * afterwards. Most tests share a fixture that points the Music folder at a temporary one before it
 * builds a processor, then write files there and compare the processor before and after. Direct
 * calls save and load at once. Requests from the editor run on other threads, so those tests stall
 * the open, write or listing, wait until it is really held, act meanwhile, then release it and let
 * the processor settle before they look at the result.
 */
#include "core/DravoProcessor.h"
#include "base/FileNames.h"
#include "base/NumberLists.h"
#include "core/ParameterLayout.h"
#include "base/Platform.h"
#include "core/PresetFile.h"
#include "base/ReadThreads.h"
#include "base/StretchCurve.h"
#include "base/TemporaryFile.h"
#include "loop/LoopFixtures.h"
#include "support/FileLease.h"
#include "support/NamedPipe.h"
#include "support/PresetSettle.h"
#include "support/ProcessorStates.h"
#include "support/ProcessorTestSeam.h"
#include "support/ProcessorWithLoop.h"
#include "support/Stall.h"
#include "support/StalledOpens.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace
{
using dravo::ParamId;
using dravo::PresetFile;

/** Points the Music folder at a fresh temporary folder for the processors made while it lives. */
struct MusicFolder
{
    // The override belongs to the platform layer and not to one processor, so this object has to
    // exist before the processor that should use the folder. The member temp is already
    // constructed when this body runs.
    MusicFolder() { dravo::Platform::setMusicFolderOverride (temp.folder); }
    // Clears the override and does not put an earlier one back. With two of these nested, the
    // outer one has no override left once the inner one ends.
    ~MusicFolder() { dravo::Platform::clearMusicFolderOverride(); }

    dravo::test::TempFolder temp;
};

// Both arguments are pasted in as they are, without escaping, so a test can write broken or odd
// attributes. An empty rootAttributes gives a root with neither name nor version, and children has
// to bring its own line ends.
juce::String presetDocument (const juce::String& rootAttributes, const juce::String& children)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DravoPreset " + rootAttributes + ">\n" + children + "</DravoPreset>\n";
}

// The value is text and not a number, so that entries such as "nan", "1e40" or "0x10" can be put
// in a file.
juce::String param (const juce::String& id, const juce::String& value)
{
    return "  <Param id=\"" + id + "\" value=\"" + value + "\"/>\n";
}

/** What a load may change, to see that a refused one changed none of it. */
struct Observed
{
    // The host's normalised value of each parameter, those that presets leave alone included, so a
    // refused load that touched one of them shows too.
    std::vector<float> values;
    dravo::SliceState slices;
    std::uint32_t lensOrder;
    juce::String name, file;
    // The counter catches a load that put equal values back but still announced a change.
    int counter, program;

    // Floats are compared exactly on purpose: a refused load has to leave the values untouched,
    // not write them again with a little rounding.
    bool operator== (const Observed& o) const
    {
        return values == o.values && slices == o.slices && lensOrder == o.lensOrder && name == o.name
            && file == o.file && counter == o.counter && program == o.program;
    }
};

Observed observe (DravoProcessor& processor)
{
    Observed o;
    for (auto* parameter : processor.getParameters())
        o.values.push_back (parameter->getValue());
    o.slices = processor.getSliceState();
    o.lensOrder = processor.getPackedLensOrder();
    o.name = processor.getPresetName();
    o.file = processor.getPresetFile();
    o.counter = processor.getPresetChangeCount();
    o.program = processor.getCurrentProgram();
    return o;
}

// The order of the members matters. The music folder comes first, so the override is in place
// while the processor is built and stays until the processor has been destroyed; the reference
// comes last because it binds to a member of withLoop.
class PresetFiles : public ::testing::Test
{
protected:
    MusicFolder music;
    dravo::test::ProcessorWithLoop withLoop;
    DravoProcessor& processor = withLoop.processor;

    juce::File folder() const { return processor.getPresetsFolder(); }

    // Writes the text byte for byte as UTF-8, with no byte order mark and with its line ends left
    // alone. The folder is made first because it need not exist before the first save. A failed
    // write is reported with EXPECT, since ASSERT cannot be used in a function that returns a
    // value.
    juce::File writeFile (const juce::String& fileName, const juce::String& text)
    {
        folder().createDirectory();
        const auto file = dravo::fileInFolder (folder(), fileName);
        EXPECT_TRUE (file.replaceWithText (text, false, false, nullptr));
        return file;
    }

    // Gives the plain value, in the parameter's own unit (grain reads 80, not a fraction), unlike
    // getValue in observe.
    float value (const char* id) const { return processor.getParameterValue (id); }

    float defaultOf (ParamId id) const { return dravo::rowOf (id).defaultValue; }

    /** Slices "16", reversed and muted marks, a pitch: edits a file may keep or clear. */
    void editSlices()
    {
        processor.setParameterById ("slices", dravo::choiceValue (dravo::Slices::sixteen));
        processor.applySlicesChoice();
        processor.setSliceMarksText ("rm");
        processor.setSlicePitchText ("0,5");
    }
};

//==============================================================================
TEST (PresetNames, LegalNamesAsTheyAreSaved)
{
    struct Case { juce::String typed, legal; };
    // Forbidden characters are dropped and not replaced, so "a/b:c" becomes "abc", while inner
    // spaces and letters beyond ASCII stay. Dots stay as well: ".." is harmless as a name because
    // the extension is added to it, and "../x" loses the slash that would have made it a path.
    const Case cases[] {
        { " My Beat ", "My Beat" },
        { "a/b:c", "abc" },
        { "Dub#1 @home, v2; ok^ <x>|*?\"\\", "Dub1 home v2 ok x" },
        { "tab\there\x01\x7f", "tabhere" },
        { "\t\n ", "" },
        { "   ", "" },
        { "///", "" },
        { "~", "~" },
        { "..", ".." },
        { "../x", "..x" },
        { "/etc/passwd", "etcpasswd" },
        { juce::String::fromUTF8 ("Caf\xc3\xa9"), juce::String::fromUTF8 ("Caf\xc3\xa9") },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PresetFile::legalName (c.typed), c.legal) << c.typed;

    // Cut to 128 characters, and within the bytes a file name may take with its extension.
    const auto longAscii = PresetFile::legalName (juce::String::repeatedString ("a", 300));
    EXPECT_EQ (longAscii.length(), 128);

    // This letter takes two bytes in UTF-8, so the limit on bytes is reached before the limit of
    // 128 characters.
    const auto longWide = PresetFile::legalName (juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 300));
    EXPECT_LE (longWide.getNumBytesAsUTF8() + std::strlen (PresetFile::extension), (size_t) 255);
    // Of 255 bytes the extension takes 14, which leaves 241, and 120 whole two-byte letters fit in
    // those. All 128 would need 256 bytes, and a cut in the middle of a letter would leave broken
    // UTF-8.
    EXPECT_EQ (longWide.length(), 120);
}

TEST_F (PresetFiles, SavedNamesAreTrimmedCleanedAndMadeCurrent)
{
    struct Case { const char* typed; const char* fileName; };
    const Case cases[] { { " My Beat ", "My Beat" }, { "a/b:c", "abc" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        // Moves a value so that the preset counts as modified before the save. Without this the
        // check after the save, that it is unmodified, would pass even if saving took no new
        // snapshot.
        processor.setParameterById ("grain", processor.getParameterValue ("grain") + 10.0f);
        ASSERT_TRUE (processor.isPresetModified());
        const auto counter = processor.getPresetChangeCount();

        ASSERT_TRUE (processor.savePresetFile (c.typed));

        const auto file = dravo::fileInFolder (folder(), juce::String (c.fileName) + ".karvelepreset");
        EXPECT_TRUE (file.existsAsFile());
        EXPECT_EQ (processor.getPresetName(), c.fileName);
        EXPECT_EQ (processor.getPresetFile(), file.getFullPathName());
        // One save is one change: the count goes up once, although name, file and snapshot are all
        // replaced.
        EXPECT_EQ (processor.getPresetChangeCount(), counter + 1);
        EXPECT_FALSE (processor.isPresetModified());
    }

    // Nothing left to save under: no file, and the current preset stays.
    const auto before = observe (processor);
    // Each of these has no legal character left, so the save is refused before there is a file
    // name. Comparing the whole observation also shows that a refused save does not raise the
    // change count.
    for (const auto* blank : { "", "   ", "///", ":*?", "\t\n" })
    {
        EXPECT_FALSE (processor.savePresetFile (blank)) << blank;
        EXPECT_TRUE (observe (processor) == before) << blank;
    }

    // One file for each of the two names above; the blank ones added none.
    EXPECT_EQ (processor.getUserPresetFiles().size(), 2);
}

TEST_F (PresetFiles, SavingTwiceReplacesTheFileAndListsItOnce)
{
    ASSERT_TRUE (processor.savePresetFile ("Twice"));
    // Makes the second save differ from the first, so the load below can tell which of the two the
    // file holds.
    processor.setParameterById ("spray", 0.75f);
    ASSERT_TRUE (processor.savePresetFile ("Twice"));

    const auto files = processor.getUserPresetFiles();
    ASSERT_EQ (files.size(), 1);
    EXPECT_EQ (files[0].getFileName(), "Twice.karvelepreset");

    // The second save is what the file holds, and nothing of the temporary file is left.
    processor.setCurrentProgram (0);
    // Program 0 was chosen just before, so the values in place are no longer the saved ones and
    // 0.75 has to come from the file.
    ASSERT_TRUE (processor.loadPresetFile (files[0]));
    EXPECT_EQ (value ("spray"), 0.75f);
    // Folders and hidden files are counted too, so a temporary file whose name starts with a dot
    // would make this 2.
    EXPECT_EQ (folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST_F (PresetFiles, NoNameLeavesThePresetsFolder)
{
    // Hosts run in any working folder, one that cannot be written to included: a name read as a
    // path relative to it would fail to save (here the working folder is gone).
    struct GoneWorkingFolder
    {
        // Runs even when an ASSERT leaves the test early, so later tests do not inherit a working
        // folder that no longer exists. It also runs before the member gone is destroyed.
        ~GoneWorkingFolder() { previous.setAsCurrentWorkingDirectory(); }

        // Initialised when the struct is built, which is before the test changes the working
        // folder.
        const juce::File previous = juce::File::getCurrentWorkingDirectory();
        dravo::test::TempFolder gone;
    } working;

    ASSERT_TRUE (working.gone.folder.setAsCurrentWorkingDirectory());
    // The process stays in the deleted folder, so from here on a relative path has nothing to
    // resolve against.
    ASSERT_TRUE (working.gone.folder.deleteRecursively());

    // Names that a path parser would read as a home folder, a parent or an absolute path.
    // juce::File takes a leading "~" as the start of an absolute path, so simply asking the folder
    // for a child of that name could lead elsewhere. The literal "a\x01" "b" is split because the
    // b would otherwise be read as a further hex digit.
    for (const auto* hostile : { "~", "~root", "~x", "..", ".", "../x", "../../x", "/tmp/x", "\\..\\x",
                                 "~/../x", "a\x01" "b", "\x1b[31mred" })
    {
        SCOPED_TRACE (hostile);
        ASSERT_TRUE (processor.savePresetFile (hostile));

        const juce::File saved (processor.getPresetFile());
        // The parent is compared after the path has been parsed again, so a name that still had a
        // separator in it would show up as a different folder.
        EXPECT_EQ (saved.getParentDirectory(), folder());
        EXPECT_TRUE (saved.existsAsFile());
        EXPECT_TRUE (saved.getFileName().endsWith (".karvelepreset"));
        EXPECT_FALSE (processor.getPresetName().containsAnyOf ("/\\\x01\x1b"));
    }

    // The presets folder is the single entry in its parent. A name that climbed one level would
    // have left a second one here.
    EXPECT_EQ (folder().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST_F (PresetFiles, AFailedSaveChangesNothing)
{
    ASSERT_TRUE (processor.savePresetFile ("Kept"));
    const auto before = observe (processor);

    // A folder with something in it where the file would go cannot be replaced.
    const auto blocked = dravo::fileInFolder (folder(), "Blocked.karvelepreset");
    // Creating the inner file also creates its parent, which makes a non-empty folder with exactly
    // the name the save will want.
    ASSERT_TRUE (blocked.getChildFile ("inside").create().wasOk());

    // spray has changed since the observation was taken, so the fields are compared one by one
    // below and not with the whole of it.
    processor.setParameterById ("spray", 0.5f);
    EXPECT_FALSE (processor.savePresetFile ("Blocked"));
    EXPECT_TRUE (blocked.isDirectory());
    EXPECT_EQ (processor.getPresetName(), before.name);
    EXPECT_EQ (processor.getPresetFile(), before.file);
    EXPECT_EQ (processor.getPresetChangeCount(), before.counter);
    // Counts files and not folders, so "Kept" is the one expected; a temporary file left by the
    // failed save would be a second.
    EXPECT_EQ (folder().getNumberOfChildFiles (juce::File::findFiles, "*"), 1);

    // A presets folder that cannot be made.
    MusicFolder otherMusic;
    // A plain file now has the name that a folder on the way to the presets folder needs, so that
    // folder cannot be created.
    ASSERT_TRUE (otherMusic.temp.folder.getChildFile ("Dravo DSP").create().wasOk());
    // Built after the second override, so it works under the blocked folder while the fixture's
    // processor was built under the first one.
    DravoProcessor other { true };
    const auto otherBefore = observe (other);
    EXPECT_FALSE (other.savePresetFile ("Nowhere"));
    EXPECT_TRUE (observe (other) == otherBefore);
}

TEST_F (PresetFiles, TheFileFormat)
{
    withLoop.installDrumLoop();
    processor.setHandCuts ({ 0.25, 0.5, 0.75 });
    processor.setSliceMarksText ("r.m");
    // Moves the third lens to the front, so iris comes before heat and lift in the attribute
    // checked below. With the default order written, a save that ignored the current order could
    // pass.
    processor.moveLens (2, 0);
    ASSERT_TRUE (processor.savePresetFile ("Format"));

    const juce::File file (processor.getPresetFile());
    const auto text = file.loadFileAsString();

    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<DravoPreset name=\"Format\" version=\"4\""));
    // With every CRLF pair taken out, a line feed or carriage return that is left would be a lone
    // one, so this and the next line prove that the line ends are not mixed.
    EXPECT_EQ (text.replace ("\r\n", "").containsChar ('\n'), false);
    EXPECT_EQ (text.replace ("\r\n", "").containsChar ('\r'), false);

    const auto root = juce::parseXML (text);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTagName(), "DravoPreset");
    // Names and positions are both pinned, so adding an attribute or writing them in another order
    // fails here.
    ASSERT_EQ (root->getNumAttributes(), 3);
    EXPECT_EQ (root->getAttributeName (0), "name");
    EXPECT_EQ (root->getAttributeName (1), "version");
    EXPECT_EQ (root->getAttributeName (2), "lensOrder");
    EXPECT_EQ (root->getStringAttribute ("lensOrder"), "iris heat lift flicker trails haze");

    // One element for each preset parameter, and the Slices element after them.
    ASSERT_EQ (root->getNumChildElements(), dravo::numPresetParameters + 1);
    const auto& ids = dravo::getPresetParameterIds();
    for (int i = 0; i < dravo::numPresetParameters; ++i)
    {
        // The position has to match the list of ids as well, because the checks below pick
        // elements by index.
        const auto* entry = root->getChildElement (i);
        EXPECT_EQ (entry->getTagName(), "Param");
        EXPECT_EQ (entry->getStringAttribute ("id"), ids[i]);
    }

    // Plain values in the framework's XML form for doubles.
    EXPECT_EQ (root->getChildElement (1)->getStringAttribute ("value"), "80.0");                 // grain
    // A choice is stored as its number and written like any other value, so the seventh choice,
    // counted from 0, appears as "6.0".
    EXPECT_EQ (root->getChildElement (7)->getStringAttribute ("value"), "6.0");                  // slices: By hand
    // The text is read as a double and narrowed to float before comparing. The constant is matched
    // exactly, so the written digits must be enough to give the same float back.
    EXPECT_EQ ((float) root->getChildElement (0)->getDoubleAttribute ("value"), dravo::unityStretchValue);

    const auto* slices = root->getChildElement (dravo::numPresetParameters);
    EXPECT_EQ (slices->getTagName(), "Slices");
    const juce::StringArray attributes { "marks", "pitch", "level", "stutter", "order", "scramble", "seed", "cuts" };
    ASSERT_EQ (slices->getNumAttributes(), attributes.size());
    for (int i = 0; i < attributes.size(); ++i)
        EXPECT_EQ (slices->getAttributeName (i), attributes[i]);

    EXPECT_EQ (slices->getStringAttribute ("marks"), "r.m");
    // The stutter keys are written even when none of them has an entry, so the empty form is a
    // fixed text.
    EXPECT_EQ (slices->getStringAttribute ("stutter"), "chopOff=;loop=;pos=;ramp=;fieldX=;fieldY=");
    EXPECT_EQ (slices->getStringAttribute ("cuts"), dravo::joinNumbers (processor.getHandCuts(), 9));
    // Nothing has scrambled the loop, yet amount and seed are written, with their starting values
    // 0 and 1.
    EXPECT_EQ (slices->getStringAttribute ("scramble"), "0.0");
    EXPECT_EQ (slices->getStringAttribute ("seed"), "1");

    // Hand cuts are written only while slicing by hand.
    processor.setParameterById ("slices", dravo::choiceValue (dravo::Slices::sixteen));
    ASSERT_TRUE (processor.savePresetFile ("Format"));
    // Saved over the same name, so this reads the replaced file. The hand cuts were never cleared;
    // what changed is the slices choice.
    const auto again = juce::parseXML (file);
    ASSERT_NE (again, nullptr);
    EXPECT_FALSE (again->getChildByName ("Slices")->hasAttribute ("cuts"));
}

// Sets values away from their defaults, saves, replaces them with program 0 and loads the file,
// then compares the two lists from getPresetValues, which also cover the lens order and the slice
// text.
TEST_F (PresetFiles, SaveThenLoadBringsBackEveryPresetValue)
{
    withLoop.installDrumLoop();

    // Values a host or the editor can leave: legal values of each parameter, spread over its range.
    for (int i = 0; i < dravo::numParameters; ++i)
    {
        const auto* id = dravo::rowOf ((ParamId) i).id;
        // Spreads the parameters over their ranges without touching the ends: i = 0 gives 0.1, i =
        // 1 gives 0.1 + 0.8 * 0.37 = 0.396, i = 3 gives 111 % 100 = 11 and so 0.188. As 37 and 100
        // share no factor, a fraction comes back only after 100 parameters.
        const auto fraction = 0.1f + 0.8f * (float) ((i * 37) % 100) / 100.0f;
        processor.setParameterById (id, dravo::plainValueOf (*processor.getHostParameters().getParameter (id), fraction));
    }

    // The loop above has also moved the slices parameter, so it is set again to a known choice
    // before the slice texts are written.
    processor.setParameterById ("slices", dravo::choiceValue (dravo::Slices::sixteen));
    processor.applySlicesChoice();
    processor.moveLens (4, 1);
    processor.setSliceMarksText ("rm.x");
    processor.setSlicePitchText ("0,-7,12");
    processor.setSliceLevelText ("-3,0,2.5");
    processor.setSliceStutterText ("chopOff=0,100;loop=0,25;pos=50;ramp=-40;fieldX=20;fieldY=80");
    processor.setSliceOrder ("2,0,1");

    const auto saved = processor.getPresetValues();
    ASSERT_TRUE (processor.savePresetFile ("Round Trip"));

    processor.setCurrentProgram (0);
    // Guards the test itself: if program 0 had the same values, a load that did nothing would
    // pass.
    ASSERT_NE (processor.getPresetValues(), saved);
    const auto counter = processor.getPresetChangeCount();

    ASSERT_TRUE (processor.loadPresetFile (dravo::fileInFolder (folder(), "Round Trip.karvelepreset")));
    const auto loaded = processor.getPresetValues();

    ASSERT_EQ (loaded.size(), (size_t) dravo::numPresetValues);
    // Values go through plain numbers and text on the way, so tiny rounding is allowed. The
    // tolerance equals the difference that presetValuesDiffer still takes as no change.
    for (size_t k = 0; k < saved.size(); ++k)
        EXPECT_NEAR (loaded[k], saved[k], 1.0e-4) << k;

    EXPECT_EQ (processor.getPresetName(), "Round Trip");
    EXPECT_EQ (processor.getPresetChangeCount(), counter + 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);   // a user file is no program
    EXPECT_FALSE (processor.isPresetModified());
}

// Files of every version: what each migrates, and what older ones leave alone.
TEST_F (PresetFiles, VersionsAndTheirMigrations)
{
    const juce::String oldUnity ("0.135714286");   // factor 1 on the older curve

    struct Case
    {
        const char* what;
        juce::String document;
        // Plain values expected after the load. They name what a version migrates, what it ignores
        // and what falls back to a default.
        std::vector<std::pair<ParamId, float>> expected;
        // True for versions 1 to 3, whose files leave the slices choice and the slice edits as
        // they were; false from version 4 on, where the file decides them.
        bool keepsSlicesAndEdits;
    };

    // The first document has no version and is read as version 1. Its mix of 0.7 moves to bloomAmt
    // while the mix parameter keeps the 0.4 set below; its tone of 3 turns into iris values, its
    // tune is dropped to 0 and its stretch is mapped to the newer curve. In version 2 the same mix
    // is not migrated, so bloomAmt is 0.
    const std::vector<Case> cases {
        { "version 1: mix, tone, tune, stretch",
          presetDocument ("name=\"Old\"", param ("mix", "0.7") + param ("tone", "3") + param ("tune", "0.9")
                                               + param ("stretch", oldUnity) + param ("slices", "4")),
          { { ParamId::bloomAmt, 0.7f }, { ParamId::irisAmt, 1.0f }, { ParamId::irisCut, 0.0f }, { ParamId::irisTilt, 0.5f },
            { ParamId::tune, 0.0f }, { ParamId::stretch, dravo::unityStretchValue }, { ParamId::mix, 0.4f } },
          true },
        { "version 1: a small tone is no tone",
          presetDocument ("version=\"1\"", param ("tone", "0.04")),
          { { ParamId::irisAmt, 0.0f }, { ParamId::irisCut, -0.3f }, { ParamId::irisTilt, 0.0f } },
          true },
        { "version 2: stretch migrated, tune kept",
          presetDocument ("version=\"2\"", param ("stretch", oldUnity) + param ("tune", "0.9") + param ("mix", "0.7")),
          { { ParamId::stretch, dravo::unityStretchValue }, { ParamId::tune, 0.9f }, { ParamId::bloomAmt, 0.0f } },
          true },
        { "version 3: stretch as it is, slices and Slices not read",
          presetDocument ("version=\"3\"", param ("stretch", "0.5") + param ("slices", "4")
                                               + "  <Slices marks=\"m\" pitch=\"12\"/>\n"),
          { { ParamId::stretch, 0.5f } },
          true },
        { "version 4 without Slices clears the edits",
          presetDocument ("version=\"4\"", param ("stretch", "0.5")),
          { { ParamId::stretch, 0.5f }, { ParamId::slices, dravo::choiceValue (dravo::Slices::eight) },
            { ParamId::grain, 80.0f }, { ParamId::hazeSize, 0.6f }, { ParamId::tuneMode, dravo::choiceValue (dravo::TuneMode::filter) } },
          false },
        { "a later version reads as version 4",
          presetDocument ("version=\"7\"", param ("slices", "4") + "  <slices marks=\"..m\"/>\n"),
          { { ParamId::slices, dravo::choiceValue (dravo::Slices::thirtyTwo) } },
          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Resets the preset values first, so nothing one case loaded can satisfy the next.
        processor.setCurrentProgram (0);
        // mix and grain are put where no file places them. mix has to survive a load because
        // presets do not carry it, whereas the grain of 300 has to fall back to 80 when a version
        // 4 file does not mention it.
        processor.setParameterById ("mix", 0.4f);
        processor.setParameterById ("grain", 300.0f);
        editSlices();

        ASSERT_TRUE (processor.loadPresetFile (writeFile ("Case.karvelepreset", c.document)));

        for (const auto& [id, expected] : c.expected)
            EXPECT_NEAR (processor.getParameterValue (dravo::rowOf (id).id), expected, 1.0e-6f) << dravo::rowOf (id).id;

        if (c.keepsSlicesAndEdits)
        {
            // The version 1 and version 3 documents ask for slices 4, so finding sixteen here
            // shows that the entry was passed over and not merely missing.
            EXPECT_EQ (value ("slices"), dravo::choiceValue (dravo::Slices::sixteen));
            EXPECT_EQ (processor.getSliceMarksText(), "rm");
            EXPECT_EQ (processor.getSlicePitchText(), "0,5");
        }
        else
        {
            // Neither of the two documents that reach this gives a pitch, so the "0,5" from
            // editSlices has to be gone and not kept.
            EXPECT_EQ (processor.getSlicePitchText(), "");
        }
    }

    // The one version-4 case with Slices: its marks, read whatever the tag's case.
    EXPECT_EQ (processor.getSliceMarksText(), "..m");
}

// Covers three fallbacks of a load: the name when the attribute is missing or empty, a lens order
// that lists too few lenses, and hand cuts with useless entries.
TEST_F (PresetFiles, NamesLensOrdersAndHandCuts)
{
    withLoop.installDrumLoop();

    EXPECT_TRUE (processor.loadPresetFile (writeFile ("From The File.karvelepreset", presetDocument ("version=\"4\"", ""))));
    // With no name attribute, the file name without its extension is used.
    EXPECT_EQ (processor.getPresetName(), "From The File");
    EXPECT_EQ (processor.getPackedLensOrder(), dravo::defaultPackedLensOrder);

    EXPECT_TRUE (processor.loadPresetFile (writeFile ("Named.karvelepreset", presetDocument ("name=\"\" lensOrder=\"iris\"", ""))));
    // An attribute that is there but empty counts as a name, so the file name does not step in.
    EXPECT_EQ (processor.getPresetName(), "");
    // The order is packed four bits to a lens, the first one lowest. "iris" names lens 2 alone,
    // and the others follow in their usual order: 2, 0, 1, 3, 4, 5, which reads 0x543102 from the
    // high end down.
    EXPECT_EQ (processor.getPackedLensOrder(), 0x543102u);

    // slices 6 is the choice By hand, which the cuts belong to.
    const auto cuts = presetDocument ("version=\"4\" name=\"Cut\"", param ("slices", "6")
                                      + "  <Slices cuts=\"0.7,0.25,nan,2,0.25\" seed=\"1e300\" scramble=\"nan\"/>\n");
    EXPECT_TRUE (processor.loadPresetFile (writeFile ("Cut.karvelepreset", cuts)));
    EXPECT_EQ (value ("slices"), dravo::choiceValue (dravo::Slices::byHand));
    // The cuts come out sorted. "nan" is no number, 2 lies beyond the end of the loop and the
    // second 0.25 is a duplicate, so two of the five are left.
    EXPECT_EQ (processor.getHandCuts(), (std::vector<double> { 0.25, 0.7 }));
    // 1e300 does not fit an int; it is limited to the largest one and not converted directly,
    // which C++ leaves undefined.
    EXPECT_EQ (processor.getSliceEdits().getRandomSeed(), std::numeric_limits<int>::max());
    EXPECT_EQ (processor.getScramble(), 0.0f);
    EXPECT_EQ (processor.getPresetFile(), dravo::fileInFolder (folder(), "Cut.karvelepreset").getFullPathName());
}

// Every refused load is compared with one observation taken beforehand, so a load that applied
// part of a file before giving up would fail, even if a later step had refused it.
TEST_F (PresetFiles, BadFilesAreRefusedAndChangeNothing)
{
    ASSERT_TRUE (processor.savePresetFile ("Good"));
    const auto goodFile = juce::File (processor.getPresetFile());
    const auto good = goodFile.loadFileAsString();

    // A thousand elements opened inside each other and never closed, which a reader that recurses
    // without a limit would follow all the way down.
    juce::String deep;
    for (int i = 0; i < 1000; ++i)
        deep << "<DravoPreset>";

    juce::MemoryBlock noise (4096);
    // A fixed seed, so a failure comes back with the same bytes.
    juce::Random random (7);
    random.fillBitsRandomly (noise.getData(), noise.getSize());

    // The truncated case begins as a real preset and breaks off halfway. The last case is
    // well-formed XML with known entries: 60000 lines of 34 bytes make 2,040,000 bytes, so its
    // bulk is what gets it refused.
    const std::vector<std::pair<const char*, juce::String>> cases {
        { "empty", "" },
        { "truncated", good.substring (0, good.length() / 2) },
        { "not XML", "stretch=0.5" },
        { "another root", presetDocument ("", "").replace ("DravoPreset", "Preset") },
        { "deeply nested", deep },
        { "random bytes", noise.toString() },
        { "two megabytes", presetDocument ("", juce::String::repeatedString (param ("grain", "100"), 60000)) },
    };

    // A program and a value away from the start, so a load that fell back to defaults before
    // refusing would be noticed.
    processor.setCurrentProgram (17);
    processor.setParameterById ("spray", 0.33f);
    const auto before = observe (processor);

    for (const auto& [what, text] : cases)
    {
        SCOPED_TRACE (what);
        // All cases use one file name, and each write replaces the one before.
        EXPECT_FALSE (processor.loadPresetFile (writeFile ("Bad.karvelepreset", text)));
        EXPECT_TRUE (observe (processor) == before);
    }

    // Two things with no text to read: a path where nothing exists, and a folder.
    EXPECT_FALSE (processor.loadPresetFile (folder().getChildFile ("Missing.karvelepreset")));
    EXPECT_FALSE (processor.loadPresetFile (folder()));
    EXPECT_TRUE (observe (processor) == before);

    // Refused without being opened: a pipe would hold the message thread until someone wrote
    // to it, a device until it had a line.
    dravo::test::NamedPipe pipe (dravo::fileInFolder (folder(), "Pipe.karvelepreset"));
    ASSERT_TRUE (pipe.isReady());
    const auto device = dravo::fileInFolder (folder(), "Device.karvelepreset");
    // The link has a preset's name but leads to a device that never ends, so judging by the name
    // or extension is not enough.
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (device, true));

    EXPECT_FALSE (processor.loadPresetFile (pipe.file));
    EXPECT_FALSE (processor.loadPresetFile (device));
    // Refusing is not enough here; the pipe has to be left unopened, because the open itself is
    // what can block.
    EXPECT_FALSE (pipe.wasOpened());
    EXPECT_TRUE (observe (processor) == before);

    // A link to a preset is followed.
    const auto link = dravo::fileInFolder (folder(), "Linked.karvelepreset");
    ASSERT_TRUE (goodFile.createSymbolicLink (link, true));
    EXPECT_TRUE (processor.loadPresetFile (link));
    // The name comes from the attribute inside the file and not from the link, which would have
    // given "Linked".
    EXPECT_EQ (processor.getPresetName(), "Good");
}

//==============================================================================
// Preset files the editor asks for are read off the message thread and applied by the timer
// when they arrive; a file that does not answer holds nothing up.

TEST_F (PresetFiles, AnAskedForFileIsAppliedWhenItArrives)
{
    ASSERT_TRUE (processor.savePresetFile ("Late"));
    const juce::File late (processor.getPresetFile());
    // Makes something else current, so that "Late" in the name later can come from the request
    // alone.
    processor.applyProgramFromEditor (3);

    dravo::test::StalledOpens stall;
    DravoProcessor::TestSeam::setPresetOpener (processor, stall.opener());
    const auto serial = processor.requestPresetFile (late);
    // Without this wait the timer below might run before the reading thread had reached the open,
    // and the test would say nothing about a stalled one.
    ASSERT_TRUE (stall.waitUntilStalled());

    // The message thread's duties go on meanwhile, and change nothing.
    processor.timerCallback();
    EXPECT_EQ (processor.getPresetRead().outcome, dravo::PresetReads::Outcome::loading);
    EXPECT_EQ (processor.getPresetRead().file, late);
    EXPECT_EQ (processor.getPresetName(), processor.getProgramName (3));

    stall.release();
    ASSERT_TRUE (dravo::test::settlePresetRead (processor));
    // The serial ties the outcome to this request and not to some other read.
    EXPECT_EQ (processor.getPresetRead().serial, serial);
    EXPECT_EQ (processor.getPresetRead().outcome, dravo::PresetReads::Outcome::applied);
    EXPECT_EQ (processor.getPresetName(), "Late");
    EXPECT_EQ (processor.getPresetFile(), late.getFullPathName());

    // What cannot be a preset is refused when it arrives, and changes nothing.
    processor.requestPresetFile (writeFile ("Bad.karvelepreset", "not a preset"));
    ASSERT_TRUE (dravo::test::settlePresetRead (processor));
    EXPECT_EQ (processor.getPresetRead().outcome, dravo::PresetReads::Outcome::unreadable);
    // The file was read in full and its content refused, so there is no system error to report.
    // The next test is the opposite case, with the same outcome but EIO here.
    EXPECT_EQ (processor.getPresetRead().readError, 0) << "no read was refused";
    EXPECT_EQ (processor.getPresetName(), "Late");
}

// A preset whose reads the system refuses (a failing disk, a share that lost its server) is
// refused with the system's reason, wherever in the file the error lies, and changes nothing;
// the same file read as it is loads.
TEST_F (PresetFiles, AFileWhoseReadsTheSystemRefusesIsRefusedSayingWhy)
{
    ASSERT_TRUE (processor.savePresetFile ("Failing"));
    const juce::File failing (processor.getPresetFile());
    processor.applyProgramFromEditor (3);
    const auto changes = processor.getPresetChangeCount();

    // From the first byte, from the middle and at the last byte. In the last case nearly the whole
    // document has been read, and that must still not be parsed as if it were complete.
    for (const auto failingFrom : { (juce::int64) 0, failing.getSize() / 2, failing.getSize() - 1 })
    {
        SCOPED_TRACE (failingFrom);
        DravoProcessor::TestSeam::setPresetOpener (processor, dravo::test::openThenFailFrom (failingFrom));
        processor.requestPresetFile (failing);
        ASSERT_TRUE (dravo::test::settlePresetRead (processor));
        EXPECT_EQ (processor.getPresetRead().outcome, dravo::PresetReads::Outcome::unreadable);
        EXPECT_EQ (processor.getPresetRead().readError, EIO);
        EXPECT_EQ (processor.getPresetName(), processor.getProgramName (3));
        EXPECT_EQ (processor.getPresetChangeCount(), changes);
    }

    // Puts the normal way of opening back and asks for the same file, which proves that the
    // refusals came from the reads and not from what the file holds.
    DravoProcessor::TestSeam::setPresetOpener (processor, dravo::OffThreadFile::openWithTheSystem);
    processor.requestPresetFile (failing);
    ASSERT_TRUE (dravo::test::settlePresetRead (processor));
    EXPECT_EQ (processor.getPresetRead().outcome, dravo::PresetReads::Outcome::applied);
    EXPECT_EQ (processor.getPresetRead().readError, 0);
    EXPECT_EQ (processor.getPresetName(), "Failing");
}

// Whatever becomes current while a file does not answer stands: the file is given up, and when
// it answers at last it changes nothing.
TEST_F (PresetFiles, SomethingNewerWinsOverAFileThatDoesNotAnswer)
{
    ASSERT_TRUE (processor.savePresetFile ("Stalled"));
    const juce::File stalled (processor.getPresetFile());
    ASSERT_TRUE (processor.savePresetFile ("Other"));
    const juce::File other (processor.getPresetFile());
    processor.applyProgramFromEditor (7);
    // Captured while program 7 is current, so restoring it later has a name that differs from
    // program 3, where each round starts.
    const auto savedState = dravo::test::stateOf (processor);

    struct Case
    {
        const char* what;
        // Called while the first file is still stalled; it has to make something else current.
        std::function<void()> newer;
        juce::String name;
    };

    const Case cases[] = {
        { "another preset file", [&] { processor.requestPresetFile (other); }, "Other" },
        { "a program", [&] { processor.applyProgramFromEditor (5); }, processor.getProgramName (5) },
        { "a restored state", [&] { dravo::test::restore (processor, savedState); }, processor.getProgramName (7) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // None of the expected names belongs to program 3, so a round passes only if its own
        // action took effect.
        processor.applyProgramFromEditor (3);
        dravo::test::StalledOpens stall;
        DravoProcessor::TestSeam::setPresetOpener (processor, stall.opener());
        processor.requestPresetFile (stalled);
        ASSERT_TRUE (stall.waitUntilStalled());
        // The stalled request already has its opener. Later requests must open normally, or the
        // first case would stall on the other file as well.
        DravoProcessor::TestSeam::setPresetOpener (processor, dravo::OffThreadFile::openWithTheSystem);

        c.newer();
        ASSERT_TRUE (dravo::test::settlePresetRead (processor));
        EXPECT_NE (processor.getPresetRead().outcome, dravo::PresetReads::Outcome::loading);
        EXPECT_EQ (processor.getPresetName(), c.name);

        stall.release();
        // Waits until the late thread has ended, so its answer, if it had any effect, is there to
        // be found by the timer call below.
        ASSERT_TRUE (dravo::test::waitUntil ([] { return dravo::OffThreadFile::getLiveThreads() == 0; }));
        // Gives the processor its chance to apply the late answer. Without this call the name
        // would be unchanged simply because nobody had looked.
        processor.timerCallback();
        EXPECT_EQ (processor.getPresetName(), c.name) << "the file that answered at last changed something";
    }
}

// Closing while a preset file does not answer returns at once and leaves nothing behind but the
// read, which touches nothing of the processor; with a stub and with a real file held by a lease.
TEST_F (PresetFiles, DestroyedWhileAFileDoesNotAnswer)
{
    ASSERT_TRUE (processor.savePresetFile ("Stalled"));
    const juce::File stalled (processor.getPresetFile());

    // The round with the stub goes first, so it has already run if the skip below ends the test.
    for (const bool realFile : { false, true })
    {
        SCOPED_TRACE (realFile ? "a file held by a lease" : "an open that waits on a latch");
        dravo::test::StalledOpens stall;
        dravo::test::FileLease lease (stalled);

        if (realFile && ! lease.isHeld())
            GTEST_SKIP() << "the machine allows no file lease here";

        // The stub round needs no lease, and its own open should wait on the latch alone.
        if (! realFile)
            lease.letGo();

        // Held by pointer so that destruction happens at a chosen moment and can be timed.
        auto p = std::make_unique<DravoProcessor> (false);

        if (! realFile)
            DravoProcessor::TestSeam::setPresetOpener (*p, stall.opener());

        p->requestPresetFile (stalled);
        // In the round with the lease there is no latch that could report the wait, so that round
        // goes on at once.
        ASSERT_TRUE (realFile || stall.waitUntilStalled());
        p->timerCallback();
        EXPECT_EQ (p->getPresetRead().outcome, dravo::PresetReads::Outcome::loading);

        const auto start = juce::Time::getMillisecondCounterHiRes();
        p.reset();
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 20000.0) << "a generous cap, for a hang";

        stall.release();
        lease.letGo();
        // The reading thread outlives the processor. It has to end before the stall and the lease
        // go out of scope and before the next round counts threads again.
        EXPECT_TRUE (dravo::test::waitUntil ([] { return dravo::OffThreadFile::getLiveThreads() == 0; }));
    }
}

//==============================================================================
// The editor saves preset files and lists the presets folder off the message thread; a folder
// that does not answer holds nothing up.

namespace
{
using SaveOutcome = dravo::PresetSaves::Outcome;
} // namespace

// The message thread answers while the file is on its way; once it lands the preset is current,
// with the values it was saved with as its snapshot, and listed.
TEST_F (PresetFiles, ASavedPresetIsMadeCurrentWhenItsFileLands)
{
    processor.setParameterById ("spray", 0.25f);
    const auto before = observe (processor);
    dravo::test::Stall stall;
    DravoProcessor::TestSeam::setPresetWriter (processor, dravo::test::stalledWriter (stall));

    const auto serial = processor.requestPresetSave ("  Late Save ");
    // A serial above 0 means the save was accepted; 0 means it was refused at once, as for the
    // second request below.
    ASSERT_GT (serial, 0);
    ASSERT_TRUE (stall.waitUntilStalled());

    processor.timerCallback();
    EXPECT_EQ (processor.getPresetSave().serial, serial);
    EXPECT_EQ (processor.getPresetSave().outcome, SaveOutcome::saving);
    EXPECT_EQ (processor.getPresetSave().name, "Late Save");
    // Asking for a save does not make it current yet. Name, file and count stay as they were until
    // the file has landed.
    EXPECT_TRUE (observe (processor) == before);
    EXPECT_EQ (processor.requestPresetSave ("Another"), 0) << "one save at a time";
    // Moved after the request, so the value now differs from the one on its way to the file. That
    // is how the checks below tell a snapshot taken at the request from one taken when the file
    // lands.
    processor.setParameterById ("spray", 0.5f);

    stall.release();
    ASSERT_TRUE (dravo::test::settlePresetSave (processor));
    const auto file = dravo::fileInFolder (folder(), "Late Save.karvelepreset");
    EXPECT_EQ (processor.getPresetSave().outcome, SaveOutcome::saved);
    EXPECT_EQ (processor.getPresetSave().file, file);
    EXPECT_EQ (processor.getPresetName(), "Late Save");
    EXPECT_EQ (processor.getPresetFile(), file.getFullPathName());
    EXPECT_EQ (processor.getPresetChangeCount(), before.counter + 1);
    EXPECT_TRUE (processor.isPresetModified()) << "spray moved while the file was on its way";
    EXPECT_TRUE (processor.getKnownUserPresetFiles().files.contains (file));

    // Going back to the value at the time of the request makes the preset unmodified again, so
    // that value is the reference, and the load after it shows that the file holds the same one.
    processor.setParameterById ("spray", 0.25f);
    EXPECT_FALSE (processor.isPresetModified());
    ASSERT_TRUE (processor.loadPresetFile (file));
    EXPECT_EQ (value ("spray"), 0.25f);
}

// A program chosen (or anything else made current) while the file is on its way stands; the
// file lands and is listed all the same. A save that cannot land says so and changes nothing.
TEST_F (PresetFiles, ASaveOvertakenOrFailedChangesNothingCurrent)
{
    dravo::test::Stall stall;
    DravoProcessor::TestSeam::setPresetWriter (processor, dravo::test::stalledWriter (stall));
    ASSERT_GT (processor.requestPresetSave ("Overtaken"), 0);
    ASSERT_TRUE (stall.waitUntilStalled());
    // Chosen while the write is held, so it is newer than the request although the save finishes
    // later.
    processor.applyProgramFromEditor (5);

    stall.release();
    ASSERT_TRUE (dravo::test::settlePresetSave (processor));
    const auto file = dravo::fileInFolder (folder(), "Overtaken.karvelepreset");
    // The outcome tells what became of the file, so it is saved even though the preset did not
    // become current.
    EXPECT_EQ (processor.getPresetSave().outcome, SaveOutcome::saved);
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (processor.getPresetName(), processor.getProgramName (5));
    EXPECT_TRUE (processor.getKnownUserPresetFiles().files.contains (file));

    // A folder with something in it where the file would go.
    DravoProcessor::TestSeam::setPresetWriter (processor, dravo::OffThreadWrite::writeWithTheSystem);
    ASSERT_TRUE (dravo::fileInFolder (folder(), "Blocked.karvelepreset").getChildFile ("inside").create().wasOk());
    const auto before = observe (processor);
    // The request is accepted, because the obstacle is met only when the write is tried. An empty
    // name, at the end of this test, is refused at once with 0.
    ASSERT_GT (processor.requestPresetSave ("Blocked"), 0);
    ASSERT_TRUE (dravo::test::settlePresetSave (processor));
    EXPECT_EQ (processor.getPresetSave().outcome, SaveOutcome::failed);
    EXPECT_TRUE (observe (processor) == before);

    EXPECT_EQ (processor.requestPresetSave (" /// "), 0) << "nothing to save under";
    EXPECT_TRUE (observe (processor) == before);
}

// A save cut short (its process ended while the share held it) leaves its temporary file; the
// next listing of the folder removes it, but not the one a save still writes, nor any other name.
// Whatever happens to the save, the old preset stays byte for byte.
TEST_F (PresetFiles, TemporaryFilesOfSavesCutShortGoAtTheNextListing)
{
    ASSERT_TRUE (processor.savePresetFile ("Keep"));
    const auto keep = dravo::fileInFolder (folder(), "Keep.karvelepreset");
    juce::MemoryBlock kept;
    ASSERT_TRUE (keep.loadFileAsData (kept));

    // Lists the names that the program itself takes for its temporary files, so the counts below
    // follow the same rule as the clean-up.
    const auto temporaries = [this]
    {
        juce::StringArray names;

        for (const auto& entry : juce::RangedDirectoryIterator (folder(), false, "*", juce::File::findFiles, juce::File::FollowSymlinks::no))
            if (dravo::TemporaryFile::isOurs (entry.getFile().getFileName().toStdString()))
                names.add (entry.getFile().getFileName());

        return names;
    };

    // One of this version's, one an earlier version left two days ago.
    const auto stale = folder().getChildFile (dravo::TemporaryFile::makeName());
    const auto earlier = folder().getChildFile (".preset-0123456789abcdef0123456789abcdef.tmp");

    for (const auto& file : { stale, earlier })
    {
        ASSERT_TRUE (file.replaceWithText ("half a preset"));
        ASSERT_TRUE (file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::days (2)));
    }

    // Near misses that have to survive: a name with the right beginning but the wrong middle, an
    // ordinary .tmp file, a real name with something added, and a real name in capitals.
    const juce::StringArray others { ".preset-notours.tmp", "notes.tmp", stale.getFileName() + ".bak",
                                     stale.getFileName().toUpperCase() };

    for (const auto& name : others)
        ASSERT_TRUE (folder().getChildFile (name).replaceWithText ("not ours")) << name;

    // The save has made its temporary file and waits on the share; then the disk turns out full,
    // and the write takes its file back.
    dravo::test::Stall stall;
    // Stands in for a write that fails halfway. The waiter is captured by value, and the temporary
    // file lives in this function, so it exists for as long as the writer waits and is removed
    // when the function returns without having put it in place.
    DravoProcessor::TestSeam::setPresetWriter (processor, [wait = stall.waiter()] (const dravo::OffThreadWrite::Job& job)
    {
        dravo::TemporaryFile temporary (job.folder);
        // 19 is the length of the text without its closing zero.
        temporary.write ("half of the new one", 19);
        wait();
        return dravo::OffThreadWrite::Status::diskFull;
    });

    ASSERT_GT (processor.requestPresetSave ("Keep"), 0);
    ASSERT_TRUE (stall.waitUntilStalled());
    // Starting the save has already removed the two old files, so the one left is its own. The two
    // are written again below to give the listing something to remove.
    ASSERT_EQ (temporaries().size(), 1) << "making it tidied the folder";
    // This one keeps its new modification time, while the earlier version's is dated back two days
    // again. The listing has to remove both, so a name of the present kind does not need to be
    // old.
    ASSERT_TRUE (stale.replaceWithText ("half a preset"));
    ASSERT_TRUE (earlier.replaceWithText ("half a preset"));
    ASSERT_TRUE (earlier.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::days (2)));
    ASSERT_EQ (temporaries().size(), 3);

    ASSERT_TRUE (dravo::test::listPresetsFolderNow (processor));
    EXPECT_FALSE (stale.exists());
    EXPECT_FALSE (earlier.exists());
    // What tells this file from the ones just removed is that its save is still running.
    ASSERT_EQ (temporaries().size(), 1) << "the save under way keeps its own";

    for (const auto& name : others)
        EXPECT_TRUE (folder().getChildFile (name).existsAsFile()) << name;

    stall.release();
    ASSERT_TRUE (dravo::test::settlePresetSave (processor));
    EXPECT_EQ (processor.getPresetSave().outcome, SaveOutcome::diskFull);
    // Gone because the writer returned, not because of another listing.
    EXPECT_TRUE (temporaries().isEmpty());

    juce::MemoryBlock after;
    ASSERT_TRUE (keep.loadFileAsData (after));
    // The save was aimed at this very name, so equal bytes show that the old file is not touched
    // before the new one is complete.
    EXPECT_EQ (after, kept);
    EXPECT_EQ (processor.getPresetFile(), keep.getFullPathName());
}

// The listing the editor reads never waits: it is what arrived last, with the folder said not to
// answer once a listing has waited past its patience, and the folder's files once it answers.
TEST_F (PresetFiles, TheKnownListingSaysWhenTheFolderDoesNotAnswerAndFillsWhenItDoes)
{
    // Written straight to the folder, so the processor can learn of these two from a listing and
    // in no other way.
    writeFile ("Beat 10.karvelepreset", presetDocument ("", ""));
    writeFile ("beat 2.karvelepreset", presetDocument ("", ""));

    dravo::test::Stall stall;
    DravoProcessor::TestSeam::setPresetListingSteps (processor, dravo::test::stalledNames (stall));
    processor.requestUserPresetFiles();
    ASSERT_TRUE (stall.waitUntilStalled());

    auto known = processor.getKnownUserPresetFiles();
    EXPECT_TRUE (known.files.isEmpty());
    // An empty list alone would look like an empty folder; this flag says that no listing has
    // arrived yet.
    EXPECT_FALSE (known.known);

    ASSERT_TRUE (dravo::test::waitForPresetListing (processor, [] (const auto& l) { return l.notAnswering; }));
    EXPECT_TRUE (processor.getKnownUserPresetFiles().files.isEmpty());

    // A preset saved meanwhile is known at once, and stays through the late listing.
    DravoProcessor::TestSeam::setPresetListingSteps (processor, {});
    ASSERT_TRUE (processor.savePresetFile ("Alpha"));
    // Just the saved file. The two written by hand are still unknown, because the listing that
    // would report them is held.
    EXPECT_EQ (processor.getKnownUserPresetFiles().files.size(), 1);

    stall.release();
    ASSERT_TRUE (dravo::test::waitForPresetListing (processor, [] (const auto& l) { return l.known && ! l.notAnswering; }));
    juce::StringArray names;
    for (const auto& f : processor.getKnownUserPresetFiles().files)
        names.add (f.getFileNameWithoutExtension());
    // Case is ignored and digits are compared as numbers, so 2 comes before 10; plain text order
    // would put "Beat 10" before "beat 2". "Alpha" appears once, although both the save and the
    // listing report it.
    EXPECT_EQ (names, (juce::StringArray { "Alpha", "beat 2", "Beat 10" }));
}

// The editor opens with a listing nobody looks at until the picker opens or an arrow is used;
// being over, it makes way for the fresh listing they ask for, which sees the folder as it is then.
TEST_F (PresetFiles, AListingOverButNotLookedAtMakesWayForAFreshOne)
{
    processor.requestUserPresetFiles();
    // Waits on the threads and not on the processor, because asking for the known files would be
    // the look that this test has to avoid.
    ASSERT_TRUE (dravo::test::waitUntil ([] { return dravo::ReadThreads::live() == 0; }));
    writeFile ("Late.karvelepreset", presetDocument ("", ""));

    processor.requestUserPresetFiles();
    const auto known = processor.getKnownUserPresetFiles();
    // Either answer is right, depending on how fast the new listing runs. The wrong one is a
    // listing that is over and has no file, which would be the old result handed out again.
    EXPECT_TRUE (known.underWay || known.files.size() == 1) << "no fresh listing was started";
    ASSERT_TRUE (dravo::test::waitUntil ([&] { return ! processor.getKnownUserPresetFiles().underWay; }));
    EXPECT_EQ (processor.getKnownUserPresetFiles().files.size(), 1);
}

TEST_F (PresetFiles, DamagedEntriesTakeTheirDefaultsAndTheRestApplies)
{
    // Ten thousand entries, far more than a loop has slices, to show that the lists are cut to
    // size.
    const auto many = juce::String::repeatedString ("1,", 10000);
    const auto document = presetDocument (
        "version=\"4\" name=\"Damaged\"",
        param ("stretch", "nan") + param ("grain", "1e40") + param ("spray", "inf") + param ("punch", "-1e39")
            + param ("glide", "abc") + param ("stutterLoop", "0x10")
            + param ("tune", "0.2") + param ("tune", "0.6")                  // a later entry replaces an earlier one
            + param ("heatAmt", "0.9") + param ("heatAmt", "nan")             // even by nothing
            + param ("noSuchParameter", "1") + param ("mix", "0.1")          // not preset parameters
            + param ("stutterRamp", "5")                                     // beyond the range: limited
            + "  <Param id=\"fieldX\"/>\n"                                   // no value: 0
            + "  <Slices marks=\"" + juce::String::repeatedString ("m", 10000) + "\" pitch=\"" + many
            + "\" level=\"" + many + "\" stutter=\"loop=" + many + "\" order=\"" + many
            + "\" cuts=\"" + juce::String::repeatedString ("0.5,", 10000) + "\"/>\n");

    // Sets the two where the document would be seen to move them: mix has to stay at 0.4 whatever
    // the file says, and tune has to leave 0.5.
    processor.setParameterById ("mix", 0.4f);
    processor.setParameterById ("tune", 0.5f);
    ASSERT_TRUE (processor.loadPresetFile (writeFile ("Damaged.karvelepreset", document)));

    EXPECT_EQ (value ("stretch"), dravo::unityStretchValue);
    // 1e40 is a valid double but beyond a float, whose largest value is about 3.4e38. It takes the
    // default and not the upper end of the range, unlike the finite 5 for stutterRamp, which is
    // limited to 1.
    EXPECT_EQ (value ("grain"), 80.0f);
    EXPECT_EQ (value ("spray"), 0.0f);
    EXPECT_EQ (value ("punch"), 1.0f);
    EXPECT_EQ (value ("glide"), 100.0f);
    EXPECT_EQ (value ("stutterLoop"), 0.0f);
    EXPECT_FLOAT_EQ (value ("tune"), 0.6f);
    // The later "nan" replaces the 0.9 and then falls back to the default, so the earlier entry
    // does not return.
    EXPECT_EQ (value ("heatAmt"), 0.0f);
    EXPECT_EQ (value ("mix"), 0.4f);
    EXPECT_EQ (value ("stutterRamp"), 1.0f);
    EXPECT_EQ (value ("fieldX"), 0.0f);

    for (auto* parameter : processor.getParameters())
        EXPECT_TRUE (std::isfinite (parameter->getValue()));

    // At most one entry per slice the loop can have; an order that is no order is dropped.
    const auto s = processor.getSliceState();
    EXPECT_EQ (s.marks.length(), dravo::maxSourceSlices);
    EXPECT_EQ (dravo::parseNumbers (s.pitch).size(), (size_t) dravo::maxSourceSlices);
    EXPECT_EQ (dravo::parseNumbers (s.level).size(), (size_t) dravo::maxSourceSlices);
    // The order repeats a single number, so it does not say where each slice goes.
    EXPECT_EQ (s.order, "");
    EXPECT_LE ((int) processor.getHandCuts().size(), dravo::maxHandCuts);
    EXPECT_EQ (processor.getPresetName(), "Damaged");
    // The repaired values become the reference, so a damaged file does not show as modified
    // straight after loading.
    EXPECT_FALSE (processor.isPresetModified());
}

TEST_F (PresetFiles, TheListingInNaturalOrder)
{
    EXPECT_TRUE (processor.getUserPresetFiles().isEmpty());   // no folder yet

    // The extension counts in any case, as in "Beat 2.KarvelePreset". A file named just
    // "karvelepreset" has no extension and is left out, like the text file.
    for (const auto* name : { "beat 10.karvelepreset", "Beat 2.KarvelePreset", "alpha.karvelepreset", "x.txt", "karvelepreset" })
        writeFile (name, presetDocument ("", ""));

    // A folder is not a preset even with the right extension, and the next line shows that the
    // listing does not go into subfolders.
    ASSERT_TRUE (dravo::fileInFolder (folder(), "Folder.karvelepreset").createDirectory().wasOk());
    ASSERT_TRUE (dravo::fileInFolder (folder(), "Sub").getChildFile ("Inner.karvelepreset").create().wasOk());

    juce::StringArray names;
    for (const auto& file : processor.getUserPresetFiles())
        names.add (file.getFileNameWithoutExtension());

    EXPECT_EQ (names, (juce::StringArray { "alpha", "Beat 2", "beat 10" }));

    const auto a = dravo::fileInFolder (folder(), "Beat.karvelepreset");
    const auto b = dravo::fileInFolder (folder(), "beat.karvelepreset");
    // Names that differ only in case still have one fixed order, so the list does not depend on
    // the order in which the system reports files. The next line adds that a name never comes
    // before itself, which a sort relies on.
    EXPECT_NE (DravoProcessor::isBaseNameBefore (a, b), DravoProcessor::isBaseNameBefore (b, a));
    EXPECT_FALSE (DravoProcessor::isBaseNameBefore (a, a));
}

//==============================================================================
TEST (PresetState, ANewProcessorShowsInitUnchanged)
{
    DravoProcessor processor { true };
    EXPECT_EQ (processor.getPresetName(), "Init");
    EXPECT_EQ (processor.getPresetFile(), "");
    EXPECT_EQ (processor.getPresetChangeCount(), 0);
    EXPECT_FALSE (processor.isPresetModified());

    // The parameters come first, as normalised values; the entries at 90 and 91 hold the packed
    // lens order and the hash of the slice texts as whole numbers.
    const auto values = processor.getPresetValues();
    ASSERT_EQ (values.size(), (size_t) dravo::numPresetValues);
    EXPECT_EQ (values[0], processor.getHostParameters().getParameter ("stretch")->getValue());
    EXPECT_EQ (values[1], processor.getHostParameters().getParameter ("grain")->getValue());
    EXPECT_EQ (values[90], (double) dravo::defaultPackedLensOrder);
    EXPECT_EQ (values[91], (double) dravo::sliceTextHash (processor.getSliceState()));

    // The file does not exist. This call just records name and path and counts one change.
    processor.setPresetFile ("Mine", "/presets/Mine.karvelepreset");
    EXPECT_EQ (processor.getPresetName(), "Mine");
    EXPECT_EQ (processor.getPresetFile(), "/presets/Mine.karvelepreset");
    EXPECT_EQ (processor.getPresetChangeCount(), 1);
}

// The limit lies at 1e-4 of a parameter's range. spray starts at 0, so the value set is also the
// distance moved: 0.00001 stays below the limit and 0.0002 goes over it. Scramble amount and seed
// do not count on their own, because the compared hash is made from the slice texts.
TEST (PresetState, WhatCountsAsAChange)
{
    struct Case { const char* what; std::function<void (DravoProcessor&)> change; bool modified; };
    const Case cases[] {
        { "nothing", [] (DravoProcessor&) {}, false },
        { "a parameter by 1e-5 of its range", [] (DravoProcessor& p) { p.getHostParameters().getParameter ("spray")->setValueNotifyingHost (0.00001f); }, false },
        { "a parameter by 2e-4 of its range", [] (DravoProcessor& p) { p.getHostParameters().getParameter ("spray")->setValueNotifyingHost (0.0002f); }, true },
        { "a parameter presets leave alone", [] (DravoProcessor& p) { p.setParameterById ("mix", 0.2f); }, false },
        { "two lenses swapped", [] (DravoProcessor& p) { p.moveLens (1, 0); }, true },
        { "a mark", [] (DravoProcessor& p) { p.setSliceMark (2, 'r'); }, true },
        { "an order", [] (DravoProcessor& p) { p.setSliceOrder ("1,0"); }, true },
        { "a stutter entry", [] (DravoProcessor& p) { p.setSliceLoop (0, 0.5f); }, true },
        { "the scramble amount alone", [] (DravoProcessor& p) { p.getSliceEdits().applySliceState ({ {}, {}, {}, {}, {}, 0.7f, 1 }, {}); }, false },
        { "the seed alone", [] (DravoProcessor& p) { p.getSliceEdits().setRandomSeed (99); }, false },
    };

    for (const auto& c : cases)
    {
        // A new processor for each case, so the changes cannot add up.
        DravoProcessor processor { true };
        c.change (processor);
        EXPECT_EQ (processor.isPresetModified(), c.modified) << c.what;
    }
}

TEST (PresetState, SliceTextHashWrapsAroundLikeTheFrameworksStringHash)
{
    dravo::SliceState state;
    // Letters of two and three bytes in UTF-8, so a hash that ran over bytes and not over
    // characters would give another result.
    state.marks = juce::String::fromUTF8 ("r.m\xc3\xa9\xe2\x82\xac");
    // 240 characters, long enough for the running hash to overflow an int many times, which is
    // where the two ways of computing it could part.
    state.pitch = juce::String::repeatedString ("12,-7,", 40);
    state.stutter = "chopOff=;loop=25;pos=;ramp=;fieldX=;fieldY=";
    state.order = "3,1,0,2";
    state.scramble = 0.5f;

    const auto joined = state.marks + "|" + state.pitch + "|" + state.level + "|" + state.stutter + "|" + state.order;
    EXPECT_EQ (dravo::sliceTextHash (state), joined.hashCode());
    // Empty texts still leave the four separators, so the hash of an empty state is not that of an
    // empty string.
    EXPECT_EQ (dravo::sliceTextHash ({}), juce::String ("||||").hashCode());

    auto other = state;
    other.scramble = 0.1f;
    other.seed = 5;
    EXPECT_EQ (dravo::sliceTextHash (other), dravo::sliceTextHash (state));

    // Lists of different length count as equal, so a snapshot that does not fit cannot mark a
    // preset as modified. The two lines after it place the limit: a difference of 1e-4 is no
    // change and 1.5e-4 is one.
    EXPECT_FALSE (dravo::presetValuesDiffer ({ 0.0, 1.0 }, { 0.5 }));
    EXPECT_FALSE (dravo::presetValuesDiffer ({ 0.0, 1.0 }, { 0.0, 1.0 + 1.0e-4 }));
    EXPECT_TRUE (dravo::presetValuesDiffer ({ 0.0, 1.0 }, { 0.0, 1.0 + 1.5e-4 }));
}

TEST (PresetState, ARestoredRecordCarriesTheCurrentPreset)
{
    DravoProcessor source { true };
    source.setCurrentProgram (5);
    source.setParameterById ("spray", 0.5f);
    // Takes the snapshot with spray at 0.5. The move to 0.9 afterwards is what makes the source
    // modified.
    source.setPresetFile ("Mine", "/presets/Mine.karvelepreset");
    source.setParameterById ("spray", 0.9f);
    ASSERT_TRUE (source.isPresetModified());

    DravoProcessor copy { true };
    copy.getHostParameters().replaceState (source.getHostParameters().copyState());
    // The parameters were replaced one line above, and this brings what they do not carry: name,
    // file, program and the snapshot to compare with.
    copy.applySettings (source.captureSettings());

    EXPECT_EQ (copy.getPresetName(), "Mine");
    EXPECT_EQ (copy.getPresetFile(), "/presets/Mine.karvelepreset");
    // The copy counts the restore as one change of its own and does not take over the source's
    // count.
    EXPECT_EQ (copy.getPresetChangeCount(), 1);
    EXPECT_EQ (copy.getCurrentProgram(), 5);
    // The snapshot has to travel with the settings. If it were taken again from the restored
    // values, the copy would look unmodified with spray at 0.9.
    EXPECT_TRUE (copy.isPresetModified());
}
} // namespace
