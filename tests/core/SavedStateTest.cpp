/*
 * Writes settings records to the saved state's bytes, reads them back and compares both sides. The
 * bytes are a four-byte magic, a little-endian count with that many bytes of XML, then a second
 * count with the loop's FLAC copy. The tests start from one record with its settings moved off
 * their defaults, so a lost or defaulted value shows. From there they either check the written
 * bytes, overwrite bytes at known offsets, or change single attributes of the XML before reading
 * it again. The helpers carry a record to bytes, bytes to an XML root and bytes to contents, and
 * share no state between tests.
 */
#include "core/FactoryPreset.h"
#include "core/SavedState.h"
#include "core/SettingsFixtures.h"
#include "base/StretchCurve.h"
#include "support/HostileStates.h"
#include "support/TestLoop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace
{
using dravo::SavedState;
using dravo::SettingsRecord;
using dravo::TempoSource;
using dravo::test::expectSameSettings;

/** The parameter tree's XML as the processor hands it over: a root and a few entries. */
juce::XmlElement parameterTree()
{
    juce::XmlElement tree ("DRAVO");

    // The values are exact in binary, so the read-back test can compare them with plain equality.
    // It also expects these entries in this order, and the container test counts four of them.
    for (const auto& [id, value] : { std::pair { "stretch", 0.5 }, { "slices", 2.0 }, { "direction", 1.0 }, { "mix", 0.25 } })
    {
        auto* entry = tree.createNewChildElement ("PARAM");
        entry->setAttribute ("id", id);
        entry->setAttribute ("value", value);
    }

    return tree;
}

/** A loop as a load leaves it: its audio, tempo facts and its FLAC copy. */
dravo::Loop::Ptr loopWithCopy()
{
    auto loop = dravo::test::TestLoop().seconds (0.5).noise (3, 0.8f).tempo (120.0).withFileAudio().build();
    // Quotes, an ampersand and angle brackets would break the XML if the writer did not escape
    // them, so a name that comes back whole proves the escaping.
    loop->path = "/loops/Beat \"One\" & <Two>.wav";
    loop->name = "Beat \"One\" & <Two>";
    loop->analysis.tempoSource = TempoSource::Tags;
    loop->analysis.heardBpm = 119.5;
    loop->analysis.heardSource = TempoSource::Heard;
    // This has to run before the loop is handed out, because movedRecord takes the copy's pointer
    // from the loop and the container tests dereference it.
    loop->makeStoredCopy();
    return loop;
}

/** Every setting off its default, with a loop. */
SettingsRecord movedRecord()
{
    SettingsRecord r;
    auto& s = r.slices;
    s.marks = "r.m.";
    // This must not be the natural order: a state holding "0,1,2,3" reads back as an empty text,
    // and the round trip would then differ.
    s.order = "3,1,2,0";
    s.pitch = "0,5,-3";
    s.level = "-6,0,-1.5";
    s.lists = dravo::StutterLists::parse ("chopOff=0,100;loop=0,25;pos=50;ramp=0,-40;fieldX=20;fieldY=80");
    // Cuts are written with nine decimals, so 0.333333333 survives the text exactly where a full
    // 1.0 / 3.0 would not.
    s.handCuts = { 0.125, 0.333333333, 0.75 };
    s.cropStart = 0.05;
    s.cropEnd = 0.9;
    s.flagStart = 0.1;
    s.flagEnd = 0.8;
    s.randomSeed = 4242;
    s.bandsSeed = 77;
    s.scramble = 0.3f;
    // These numbers become names in the text: 5 is written as "haze", 0 as "heat", and so on to 4
    // as "trails". The container test expects that very sequence.
    r.lensOrder = { 5, 0, 1, 2, 3, 4 };
    r.keyRoot = 2;
    r.keyScale = 5;
    r.scanPosition = 1.5;
    r.songBpm = 97.0;
    r.locks = { "stretch", "mix" };
    r.presetName = "Dub Plate";
    r.presetFile = "/presets/Dub Plate.karvelepreset";
    // The length matters: a snapshot with another number of values, such as three, is read back as
    // empty.
    r.presetSnapshot.assign ((size_t) dravo::numPresetValues, 0.25);
    // A large negative last value shows that the writer keeps plain decimals, "-123456789.000000",
    // instead of an exponent, and that the list is written to its end.
    r.presetSnapshot.back() = -123456789.0;
    r.program = 12;
    r.hints = false;
    r.exportLoops = 3;
    r.exportTail = false;

    const auto loop = loopWithCopy();
    r.loop.source = loop;
    r.loop.path = loop->path;
    r.loop.name = loop->name;
    r.loop.storedCopy = loop->storedCopy;
    r.loop.loopGain = 0.5f;
    // The lines after this one set the sources and the heard tempo to those in the loop's
    // analysis, so the hint and the loop tell the same tempo facts.
    r.loop.hint = dravo::TempoHint::fromTempo (120.0, 0.0, TempoSource::Project);
    r.loop.hint.projectSource = TempoSource::Tags;
    r.loop.hint.heardBpm = 119.5;
    r.loop.hint.heardSource = TempoSource::Heard;
    return r;
}

// With the default of no host tempo the song's tempo is part of the state. Passing true leaves out
// the "songBpm" attribute.
juce::MemoryBlock written (const SettingsRecord& record, bool hostTempoKnown = false)
{
    juce::MemoryBlock block;
    SavedState::write (parameterTree(), record, hostTempoKnown, block);
    return block;
}

std::unique_ptr<juce::XmlElement> rootOf (const juce::MemoryBlock& block)
{
    return juce::parseXML (dravo::test::xmlTextOf (block));
}

// The names keep their order in the XML, so comparing two lists checks the order of the attributes
// as well as their presence.
juce::StringArray attributeNamesOf (const juce::XmlElement& root)
{
    juce::StringArray names;
    for (int i = 0; i < root.getNumAttributes(); ++i)
        names.add (root.getAttributeName (i));
    return names;
}

// The tempo passed here is what a state without a usable "songBpm" falls back on. Tests that look
// at the song's tempo pass a value unlike the record's 97 so that the two can be told apart.
std::optional<SavedState::Contents> readBack (const juce::MemoryBlock& block, double songBpmNow = 120.0)
{
    return SavedState::read (block.getData(), block.getSize(), songBpmNow);
}

/** A state whose root has the given attributes set (or removed, for an empty text) over the
    moved record's. */
juce::MemoryBlock withAttributes (std::initializer_list<std::pair<const char*, const char*>> changes,
                                  const juce::MemoryBlock& copy = {})
{
    auto root = rootOf (written (movedRecord()));

    for (const auto& [name, text] : changes)
    {
        // A null pointer removes the attribute, whereas "" would leave it there with an empty
        // text. Missing and unusable values can have different results, so the table needs both.
        if (text == nullptr)
            root->removeAttribute (name);
        else
            root->setAttribute (name, text);
    }

    return dravo::test::containerBlock (root->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()), copy);
}

// The offset counts bytes from the start of the block, and four bytes must follow it; nothing here
// checks that. The offset of the second count depends on the first one: it is 8 + n for a text of
// n bytes.
std::int32_t countAt (const juce::MemoryBlock& block, size_t offset)
{
    return (std::int32_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + offset);
}
} // namespace

//==============================================================================
TEST (SavedState, TheContainerByteByByte)
{
    const auto record = movedRecord();

    juce::MemoryBlock block (100000, true);   // whatever the host's block held is replaced
    SavedState::write (parameterTree(), record, false, block);

    // Twelve bytes are the magic and the two counts. The test stops here if they are not there, as
    // the reads below go straight to their offsets.
    ASSERT_GT (block.getSize(), 12u);
    EXPECT_EQ (std::memcmp (block.getData(), "DBv2", 4), 0);

    const auto n = (size_t) countAt (block, 4);
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) n);
    // The count covers the text alone. If it took in a terminating zero, the string would end
    // before that zero and have one byte fewer than n.
    EXPECT_EQ (text.getNumBytesAsUTF8(), n);
    EXPECT_TRUE (text.startsWith ("<DRAVO "));
    EXPECT_TRUE (text.endsWith ("</DRAVO>"));
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    EXPECT_FALSE (text.contains ("<?xml"));

    const auto& copy = *record.loop.storedCopy;
    const auto m = (size_t) countAt (block, 8 + n);
    // A wrong count must end the test, since the comparison below reads m bytes from both the
    // block and the copy.
    ASSERT_EQ (m, copy.getSize());
    // The exact total shows that nothing follows the copy: 12 bytes of magic and counts, n of text
    // and m of copy.
    EXPECT_EQ (block.getSize(), 12 + n + m);
    EXPECT_EQ (std::memcmp (static_cast<const char*> (block.getData()) + 12 + n, copy.getData(), m), 0);

    // The settings in their fixed order, after which come the parameter entries.
    const auto root = juce::parseXML (text);
    ASSERT_NE (root, nullptr);
    // The record has a source loop and the host gives no tempo, so this is the case in which the
    // full list of attributes is written.
    EXPECT_EQ (attributeNamesOf (*root), SavedState::attributeNames());
    EXPECT_EQ (root->getNumChildElements(), 4);

    // Texts as they were written, escaped by the writer and read back whole.
    EXPECT_EQ (root->getStringAttribute ("loopName"), record.loop.name);
    EXPECT_EQ (root->getStringAttribute ("presetValues").upToFirstOccurrenceOf (",", false, false), "0.250000");
    EXPECT_TRUE (root->getStringAttribute ("presetValues").endsWith (",-123456789.000000"));
    EXPECT_EQ (root->getStringAttribute ("sliceCuts"), "0.125000000,0.333333333,0.750000000");
    EXPECT_EQ (root->getStringAttribute ("lensOrder"), "haze heat lift iris flicker trails");
    // This mark tells the reader that "stretch" is already on the current curve. Without it, the
    // value in a saved state would be moved again at each restore.
    EXPECT_EQ (root->getStringAttribute ("stretchScale"), "2");
    EXPECT_EQ (root->getStringAttribute ("hints"), "0");
    EXPECT_EQ (root->getStringAttribute ("loopTempoFrom"), "3");

    // The song's tempo only while the host gives none.
    auto withoutSongBpm = SavedState::attributeNames();
    withoutSongBpm.removeString ("songBpm");
    EXPECT_EQ (attributeNamesOf (*rootOf (written (record, true))), withoutSongBpm);

    // Without a source loop: the file still loading, and no copy; without that, no loop at all.
    auto loading = record;
    // Clearing the whole loop also drops its source and its copy. Setting just the path afterwards
    // leaves the record as it is while a first load is under way.
    loading.loop = {};
    loading.loop.path = "/loops/still loading.wav";
    const auto loadingBlock = written (loading);
    auto onlyTheFile = SavedState::attributeNames();
    // Six neighbouring names are taken out, from "loopName" on. This relies on their standing
    // together in the list, so an attribute added among them changes the count needed here.
    onlyTheFile.removeRange (onlyTheFile.indexOf ("loopName"), 6);
    EXPECT_EQ (attributeNamesOf (*rootOf (loadingBlock)), onlyTheFile);
    EXPECT_EQ (rootOf (loadingBlock)->getStringAttribute ("loopFile"), "/loops/still loading.wav");
    // With no copy after it, the second count is the last four bytes of the block. It is still
    // written, as 0.
    EXPECT_EQ (countAt (loadingBlock, loadingBlock.getSize() - 4), 0);

    loading.loop.path = {};
    // The list was already shortened above, so it now lacks the file as well as the six loop
    // attributes.
    onlyTheFile.removeString ("loopFile");
    EXPECT_EQ (attributeNamesOf (*rootOf (written (loading))), onlyTheFile);
}

TEST (SavedState, ReadBackGivesTheSameSettingsAndWritesTheSameBytes)
{
    const auto record = movedRecord();
    const auto block = written (record);

    // The 140 must not turn up in the result: the state holds 97, and a stored tempo goes before
    // the fallback.
    const auto contents = readBack (block, 140.0);
    ASSERT_TRUE (contents.has_value());
    expectSameSettings (contents->settings, record);

    // The copy's bytes, held apart from the host's block; no source: the restore job makes it.
    ASSERT_NE (contents->settings.loop.storedCopy, nullptr);
    EXPECT_EQ (*contents->settings.loop.storedCopy, *record.loop.storedCopy);
    EXPECT_EQ (contents->settings.loop.source, nullptr);
    EXPECT_FALSE (contents->legacyOrderCode.has_value());

    using Entries = std::vector<std::pair<dravo::ParamId, double>>;
    EXPECT_EQ (contents->parameters, (Entries { { dravo::ParamId::stretch, 0.5 }, { dravo::ParamId::slices, 2.0 },
                                                { dravo::ParamId::direction, 1.0 }, { dravo::ParamId::mix, 0.25 } }));

    // What was read, written again, is the same state.
    juce::XmlElement tree ("DRAVO");
    // The tree is rebuilt from the parsed ids and values in the order they were read. An entry
    // lost, reordered or changed on the way would alter the bytes compared at the end.
    for (const auto& [id, value] : contents->parameters)
    {
        auto* entry = tree.createNewChildElement ("PARAM");
        entry->setAttribute ("id", dravo::rowOf (id).id);
        entry->setAttribute ("value", value);
    }

    auto again = contents->settings;
    // Reading leaves the source null, while the first write had one. It is put back so that both
    // writes start from equal records and the loop is written as before.
    again.loop.source = record.loop.source;
    juce::MemoryBlock rewritten;
    SavedState::write (std::move (tree), again, false, rewritten);
    EXPECT_EQ (rewritten, block);
}

// Nothing at all is taken from these.
TEST (SavedState, RejectsWhatIsNoStateOfThePlugin)
{
    using dravo::test::containerBlock;
    const auto state = written (movedRecord());
    const auto xml = dravo::test::xmlTextOf (state);

    // The four count bytes at offset 4 are overwritten and the rest of the state stays valid, so
    // the count is the sole reason to turn the block down.
    auto withCount = [&state] (std::int32_t n)
    {
        auto forged = state;
        const auto littleEndian = juce::ByteOrder::swapIfBigEndian ((juce::uint32) n);
        forged.copyFrom (&littleEndian, 4, 4);
        return forged;
    };

    auto bytes = [] (const char* text) { return juce::MemoryBlock (text, std::strlen (text)); };

    // Each case spoils one thing. The text starts at byte 8, so size - 8 bytes are left for it and
    // a count of size - 7 is too large by one. Eleven bytes is one short of the magic and both
    // counts. Replacing the root's name changes the opening and the closing tag together, so that
    // text still parses and is refused for its name, which is compared with its case.
    const std::vector<std::pair<const char*, juce::MemoryBlock>> cases {
        { "nothing", {} },
        { "the magic alone", bytes ("DBv2") },
        { "eleven bytes", juce::MemoryBlock (state.getData(), 11) },
        { "another magic", [&] { auto b = state; static_cast<char*> (b.getData())[3] = '3'; return b; }() },
        { "a text count of 0", withCount (0) },
        { "a negative text count", withCount (-5) },
        { "a text count past the end", withCount ((std::int32_t) state.getSize() - 7) },
        { "the text cut short", juce::MemoryBlock (state.getData(), 8 + (size_t) xml.getNumBytesAsUTF8() / 2) },
        { "XML that does not parse", containerBlock ("<DRAVO program=\"1\"><PARAM id=\"mix\" value=\"0.5\"></DRAVO>") },
        { "text that is no XML", containerBlock ("DRAVO") },
        { "another root", containerBlock (xml.replace ("DRAVO", "FOO")) },
        { "the root in other letters", containerBlock (xml.replace ("DRAVO", "dravo")) },
        { "nested too deep", containerBlock (dravo::test::nestedDocument (100)) },
        { "a text of 2 MB", containerBlock (xml.replace ("Dub Plate\"", juce::String::repeatedString ("x", 2 << 20) + "\"")) },
        { "a block of 8 bytes", bytes ("VC2!\x05\0\0\0") },
        { "a block with a count of 0", [&] { auto b = dravo::test::xmlBlock (xml); std::memset (static_cast<char*> (b.getData()) + 4, 0, 4); return b; }() },
        { "random bytes", dravo::test::randomBytes (5000, 9) },
    };

    for (const auto& [what, block] : cases)
    {
        SCOPED_TRACE (what);
        EXPECT_FALSE (readBack (block).has_value());
    }

    // The size claims 100 bytes, so a check of the size alone would let the null pointer through
    // to the first read.
    EXPECT_FALSE (SavedState::read (nullptr, 100, 120.0).has_value());
}

// A stored copy whose count is missing, not above 0, runs past the end or that is no FLAC
// stream is no copy: the loop is read from its file.
TEST (SavedState, TheStoredCopyIsThereOnlyWhenItsCountFits)
{
    const auto record = movedRecord();
    const auto state = written (record);
    const auto n = (size_t) countAt (state, 4);
    const auto& copy = *record.loop.storedCopy;

    // The copy's count comes straight after the text, at 8 + n. Its value alone is changed, and
    // the copy's bytes stay as they were.
    auto withCopyCount = [&] (std::int32_t m)
    {
        auto forged = state;
        const auto littleEndian = juce::ByteOrder::swapIfBigEndian ((juce::uint32) m);
        forged.copyFrom (&littleEndian, (int) (8 + n), 4);
        return forged;
    };

    auto notFlac = state;
    // The copy starts at 12 + n, so this breaks the first letter of its "fLaC" marker while the
    // count still fits.
    static_cast<char*> (notFlac.getData())[12 + n] = 'X';

    // The count may leave bytes over but may not ask for more than there are: one extra byte at
    // the end is ignored, while a count one too high, or a copy one byte short, loses the copy.
    // "Half a count" ends the block two bytes into the four.
    const std::vector<std::tuple<const char*, juce::MemoryBlock, bool>> cases {
        { "the state as written", state, true },
        { "one byte more after the copy", [&] { auto b = state; b.append ("!", 1); return b; }(), true },
        { "no count", juce::MemoryBlock (state.getData(), 8 + n), false },
        { "half a count", juce::MemoryBlock (state.getData(), 8 + n + 2), false },
        { "a count of 0", withCopyCount (0), false },
        { "a count of -5", withCopyCount (-5), false },
        { "a count past the end", withCopyCount ((std::int32_t) copy.getSize() + 1), false },
        { "the copy cut short", juce::MemoryBlock (state.getData(), state.getSize() - 1), false },
        { "a copy that is no FLAC stream", notFlac, false },
    };

    for (const auto& [what, block, hasCopy] : cases)
    {
        SCOPED_TRACE (what);
        const auto contents = readBack (block);
        // A bad copy does not cost the rest of the state. The settings are still read, and the
        // path is kept so that the loop can be loaded from its file.
        ASSERT_TRUE (contents.has_value());
        const auto& loop = contents->settings.loop;

        EXPECT_EQ (loop.storedCopy != nullptr, hasCopy);
        if (hasCopy)
        {
            EXPECT_EQ (*loop.storedCopy, copy);
        }

        EXPECT_EQ (loop.path, record.loop.path);
        EXPECT_EQ (contents->settings.presetName, "Dub Plate");
    }
}

TEST (SavedState, StretchOnTheOlderCurveIsMigratedOnce)
{
    const auto oldUnity = 0.95 / 7.0;   // factor 1 on the older curve
    const auto xml = dravo::test::xmlTextOf (written (movedRecord()));

    // A null argument removes the attribute, so a test can have a state without the curve's mark,
    // without a value, or without both. The text comes back unwrapped, as the cases put it into
    // either kind of block.
    auto stateWith = [&] (const char* stretchScale, const char* stretchValue)
    {
        auto root = juce::parseXML (xml);
        if (stretchScale == nullptr)
            root->removeAttribute ("stretchScale");
        else
            root->setAttribute ("stretchScale", stretchScale);

        auto* stretch = root->getChildByAttribute ("id", "stretch");
        if (stretchValue == nullptr)
            stretch->removeAttribute ("value");
        else
            stretch->setAttribute ("value", stretchValue);

        return root->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    };

    // The parameters alone, in a block, are what builds before the container wrote.
    const auto thisBuildsBlock = dravo::test::xmlBlock (parameterTree().toString());

    // Seventeen decimals are enough for the text to give the same float as the one the expected
    // value is worked out from, and the results are compared exactly.
    const auto oldText = juce::String (oldUnity, 17);
    // A missing mark or a 1 means the older curve; 2 and 3 leave the value alone. The expected
    // values go through float and back to double because the migration works on floats.
    const std::vector<std::tuple<const char*, juce::MemoryBlock, std::optional<double>>> cases {
        { "no stretchScale", dravo::test::containerBlock (stateWith (nullptr, oldText.toRawUTF8())),
          (double) dravo::migrateStretchValue ((float) oldUnity) },
        { "stretchScale 1", dravo::test::containerBlock (stateWith ("1", "0.5")), (double) dravo::migrateStretchValue (0.5f) },
        { "stretchScale 2", dravo::test::containerBlock (stateWith ("2", "0.5")), 0.5 },
        { "stretchScale 3", dravo::test::containerBlock (stateWith ("3", "0.5")), 0.5 },
        { "a block with settings and no stretchScale", dravo::test::xmlBlock (stateWith (nullptr, "0.5")),
          (double) dravo::migrateStretchValue (0.5f) },
        { "a block of the parameters alone", thisBuildsBlock, 0.5 },
        { "no value", dravo::test::containerBlock (stateWith (nullptr, nullptr)), std::nullopt },
        { "a value that is no number", dravo::test::containerBlock (stateWith (nullptr, "nan")), std::nullopt },
    };

    for (const auto& [what, block, expected] : cases)
    {
        SCOPED_TRACE (what);
        const auto contents = readBack (block);
        ASSERT_TRUE (contents.has_value());

        // Stays empty when the state yields no entry for the parameter. That is the result wanted
        // for a missing value or "nan": no number is made up, and a restore leaves the parameter
        // as it is.
        std::optional<double> stretch;
        for (const auto& [id, value] : contents->parameters)
            if (id == dravo::ParamId::stretch)
                stretch = value;

        EXPECT_EQ (stretch, expected);
    }

    EXPECT_NEAR (dravo::migrateStretchValue ((float) oldUnity), dravo::unityStretchValue, 1.0e-6);
}

TEST (SavedState, ADirectionKeptAsSliceOrderBecomesThePlayOrder)
{
    const auto xml = dravo::test::xmlTextOf (written (movedRecord()));

    // Gives the code the reader found in the "sliceOrder" entry, or nothing. The direction entry
    // has to go first, because the old entry counts only where there is none.
    auto codeOf = [&] (const char* sliceOrderValue, bool withDirection) -> std::optional<int>
    {
        auto root = juce::parseXML (xml);
        if (! withDirection)
            root->removeChildElement (root->getChildByAttribute ("id", "direction"), true);

        auto* legacy = root->createNewChildElement ("PARAM");
        legacy->setAttribute ("id", "sliceOrder");
        if (sliceOrderValue != nullptr)
            legacy->setAttribute ("value", sliceOrderValue);

        // This text keeps its XML header and line breaks, unlike what the writer makes, and the
        // reader takes it all the same.
        const auto contents = readBack (dravo::test::containerBlock (root->toString()));
        EXPECT_TRUE (contents.has_value());
        return contents->legacyOrderCode;
    };

    EXPECT_EQ (codeOf ("1", false), 1);
    // The code is rounded to the nearest whole number, not cut off. A missing or infinite value,
    // as in the checks below, counts as 0.
    EXPECT_EQ (codeOf ("1.6", false), 2);
    EXPECT_EQ (codeOf ("0", false), 0);
    EXPECT_EQ (codeOf (nullptr, false), 0);
    EXPECT_EQ (codeOf ("inf", false), 0);
    EXPECT_EQ (codeOf ("1", true), std::nullopt);

    struct Case
    {
        // The slice count is either a real number of slices or one of the named modes. The number
        // of cuts matters when slicing is by hand, where three cuts make four slices.
        int code, sliceCount, handCuts;
        const char* restored;
        const char* order;
    };

    // Code 1 ignores the order the state holds and counts down from the last slice: 8 slices give
    // "7,6,5,4,3,2,1,0". Where the number of slices does not follow from the arguments, as with
    // slicing at hits, the order is empty. Code 2 passes the stored order through, and 0 or an
    // unknown code such as 7 empties it.
    const Case cases[] {
        { 1, 8, 0, "3,1", "7,6,5,4,3,2,1,0" },
        { 1, 4, 0, "", "3,2,1,0" },
        { 1, dravo::slicedByHand, 3, "", "3,2,1,0" },
        { 1, dravo::slicedByHand, 0, "", "" },
        { 1, dravo::slicedAtHits, 0, "1,0", "" },
        { 1, dravo::notSliced, 0, "1,0", "" },
        { 0, 8, 0, "3,1,2", "" },
        { 2, 8, 0, "3,1,2", "3,1,2" },
        { 7, 8, 0, "3,1,2", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (SavedState::legacyPlayOrder (c.code, c.sliceCount, c.handCuts, c.restored), c.order)
            << c.code << " " << c.sliceCount << " " << c.handCuts;
}

// What a state's numbers and texts become: the table's limits and defaults, and what a
// number that is not finite counts as.
TEST (SavedState, SettingsAreLimitedAsTheStateKeepsThem)
{
    using Check = std::function<void (const SettingsRecord&)>;

    // One row is a set of attribute changes made to the moved record's state, and a check on what
    // is read from it. Rows do not affect each other, as each starts from a fresh state.
    struct Case
    {
        std::initializer_list<std::pair<const char*, const char*>> changes;
        Check check;
    };

    const auto& programs = dravo::getFactoryPresets();
    // The moved record holds program 12, so this is the name expected when the state has no preset
    // name of its own.
    const auto rolling = juce::String (programs[12].name);

    // Some values are limited and others are given up for a default. A "songBpm" of 500 becomes
    // 300 and 10 becomes 30, but a "keyRoot" of 12 becomes -1 and a gain of 1e300 becomes 1. Pairs
    // differ too: a crop from 0.6 to 0.3 opens to the whole loop, whereas flags at 0.5 and 0.2
    // keep the start and move the end to 0.505. Numbers that are not finite count as missing.
    const Case cases[] {
        { { { "program", "67" }, { "presetName", nullptr } }, [] (auto& r) { EXPECT_EQ (r.program, 0); EXPECT_EQ (r.presetName, ""); } },
        { { { "program", "-1" }, { "presetName", nullptr } }, [] (auto& r) { EXPECT_EQ (r.program, 0); EXPECT_EQ (r.presetName, ""); } },
        { { { "program", "1e12" } }, [] (auto& r) { EXPECT_EQ (r.program, 0); EXPECT_EQ (r.presetName, "Dub Plate"); } },
        { { { "presetName", nullptr } }, [&] (auto& r) { EXPECT_EQ (r.program, 12); EXPECT_EQ (r.presetName, rolling); } },
        { { { "program", nullptr }, { "presetName", nullptr } }, [] (auto& r) { EXPECT_EQ (r.program, 0); EXPECT_EQ (r.presetName, "Init"); } },
        { { { "presetFile", "presets/relative.karvelepreset" } }, [] (auto& r) { EXPECT_EQ (r.presetFile, ""); } },
        { { { "presetValues", "0.5,0.5,0.5" } }, [] (auto& r) { EXPECT_TRUE (r.presetSnapshot.empty()); } },
        { { { "presetValues", nullptr } }, [] (auto& r) { EXPECT_TRUE (r.presetSnapshot.empty()); } },
        { { { "locks", " ,stretch,, \t,mix,noSuchId,mix" } }, [] (auto& r) { EXPECT_EQ (r.locks, (juce::StringArray { "stretch", "mix" })); } },
        { { { "keyRoot", nullptr }, { "keyScale", nullptr } }, [] (auto& r) { EXPECT_EQ (r.keyRoot, -1); EXPECT_EQ (r.keyScale, -1); } },
        { { { "keyRoot", "12" }, { "keyScale", "18" } }, [] (auto& r) { EXPECT_EQ (r.keyRoot, -1); EXPECT_EQ (r.keyScale, -1); } },
        { { { "keyRoot", "-2" }, { "keyScale", "-7" } }, [] (auto& r) { EXPECT_EQ (r.keyRoot, -1); EXPECT_EQ (r.keyScale, -1); } },
        { { { "keyRoot", "11" }, { "keyScale", "17" } }, [] (auto& r) { EXPECT_EQ (r.keyRoot, 11); EXPECT_EQ (r.keyScale, 17); } },
        { { { "keyRoot", "3.7" }, { "keyScale", "-1" } }, [] (auto& r) { EXPECT_EQ (r.keyRoot, 3); EXPECT_EQ (r.keyScale, -1); } },
        { { { "scan", "inf" } }, [] (auto& r) { EXPECT_EQ (r.scanPosition, 0.0); } },
        { { { "scan", "1e300" } }, [] (auto& r) { EXPECT_EQ (r.scanPosition, SettingsRecord::maxScanBeats); } },
        { { { "hints", nullptr }, { "printRing", nullptr } }, [] (auto& r) { EXPECT_TRUE (r.hints); EXPECT_TRUE (r.exportTail); } },
        { { { "hints", "true" }, { "printRing", "0" } }, [] (auto& r) { EXPECT_TRUE (r.hints); EXPECT_FALSE (r.exportTail); } },
        { { { "sliceShuffle", "0,1,2,3" } }, [] (auto& r) { EXPECT_EQ (r.slices.order, ""); } },
        { { { "sliceCuts", "0.25,,0.5,1.5,nan,-1" } }, [] (auto& r) { EXPECT_EQ (r.slices.handCuts, (std::vector<double> { 0.25, 0.5 })); } },
        { { { "cropStart", "0.6" }, { "cropEnd", "0.3" } }, [] (auto& r) { EXPECT_EQ (r.slices.cropStart, 0.0); EXPECT_EQ (r.slices.cropEnd, 1.0); } },
        { { { "cropStart", "-3" }, { "cropEnd", "7" } }, [] (auto& r) { EXPECT_EQ (r.slices.cropStart, 0.0); EXPECT_EQ (r.slices.cropEnd, 1.0); } },
        { { { "cropStart", "0.2" }, { "cropEnd", "nan" } }, [] (auto& r) { EXPECT_EQ (r.slices.cropStart, 0.2); EXPECT_EQ (r.slices.cropEnd, 1.0); } },
        { { { "flagStart", "0.5" }, { "flagEnd", "0.2" } }, [] (auto& r) { EXPECT_EQ (r.slices.flagStart, 0.5); EXPECT_DOUBLE_EQ (r.slices.flagEnd, 0.505); } },
        { { { "randomSeed", "-3" }, { "bandsSeed", "0" } }, [] (auto& r) { EXPECT_EQ (r.slices.randomSeed, 1); EXPECT_EQ (r.slices.bandsSeed, 1); } },
        { { { "randomSeed", "2" }, { "bandsSeed", nullptr } }, [] (auto& r) { EXPECT_EQ (r.slices.randomSeed, 2); EXPECT_EQ (r.slices.bandsSeed, 1); } },
        { { { "scramble", "2" } }, [] (auto& r) { EXPECT_EQ (r.slices.scramble, 1.0f); } },
        { { { "scramble", "-1e300" } }, [] (auto& r) { EXPECT_EQ (r.slices.scramble, 0.0f); } },
        { { { "printLoops", "0" } }, [] (auto& r) { EXPECT_EQ (r.exportLoops, 1); } },
        { { { "printLoops", "9" } }, [] (auto& r) { EXPECT_EQ (r.exportLoops, 4); } },
        { { { "printLoops", nullptr } }, [] (auto& r) { EXPECT_EQ (r.exportLoops, 2); } },
        { { { "songBpm", "500" } }, [] (auto& r) { EXPECT_EQ (r.songBpm, 300.0); } },
        { { { "songBpm", "10" } }, [] (auto& r) { EXPECT_EQ (r.songBpm, 30.0); } },
        { { { "songBpm", "nan" } }, [] (auto& r) { EXPECT_EQ (r.songBpm, 133.0); } },
        { { { "songBpm", nullptr } }, [] (auto& r) { EXPECT_EQ (r.songBpm, 133.0); } },
        { { { "lensOrder", "haze heat" } }, [] (auto& r) { EXPECT_EQ (dravo::packLensOrder (r.lensOrder), 0x432105u); } },
        { { { "lensOrder", "trails trails nothing" } }, [] (auto& r) { EXPECT_EQ (r.lensOrder, (dravo::LensOrder { 4, 0, 1, 2, 3, 5 })); } },
        { { { "lensOrder", nullptr } }, [] (auto& r) { EXPECT_EQ (r.lensOrder, dravo::defaultLensOrder()); } },
        { { { "loopTempoFrom", "9" }, { "loopHeardFrom", "-1" } },
          [] (auto& r) { EXPECT_EQ (r.loop.hint.projectSource, TempoSource::Project); EXPECT_EQ (r.loop.hint.heardSource, TempoSource::Project); } },
        { { { "loopTempoFrom", "5" }, { "loopHeardFrom", "0" } },
          [] (auto& r) { EXPECT_EQ (r.loop.hint.projectSource, TempoSource::ByHand); EXPECT_EQ (r.loop.hint.heardSource, TempoSource::Length); } },
        { { { "loopBpm", "0" } }, [] (auto& r) { EXPECT_EQ (r.loop.hint.bpm, 0.0); EXPECT_EQ (r.loop.hint.source, TempoSource::Length);
                                                 // Without a usable loop tempo the rest of the hint
                                                 // goes as well: the state still holds 119.5 as the
                                                 // heard tempo, yet it reads as 0.
                                                 EXPECT_EQ (r.loop.hint.projectSource, TempoSource::Project); EXPECT_EQ (r.loop.hint.heardBpm, 0.0); } },
        { { { "loopBpm", "-inf" } }, [] (auto& r) { EXPECT_EQ (r.loop.hint.bpm, 0.0); EXPECT_EQ (r.loop.hint.source, TempoSource::Length); } },
        { { { "loopName", nullptr }, { "loopFile", "/loops/beat.take 2.wav" } }, [] (auto& r) { EXPECT_EQ (r.loop.name, "beat.take 2"); } },
        { { { "loopName", nullptr }, { "loopFile", "C:\\Loops\\Kick.aif" } }, [] (auto& r) { EXPECT_EQ (r.loop.name, "Kick"); EXPECT_EQ (r.loop.path, ""); } },
        { { { "loopGain", "1e-30" } }, [] (auto& r) { EXPECT_EQ (r.loop.loopGain, 1.0f); } },
        { { { "loopGain", "1e300" } }, [] (auto& r) { EXPECT_EQ (r.loop.loopGain, 1.0f); } },
        { { { "loopGain", nullptr } }, [] (auto& r) { EXPECT_EQ (r.loop.loopGain, 1.0f); } },
        { { { "loopGain", "0.25" } }, [] (auto& r) { EXPECT_EQ (r.loop.loopGain, 0.25f); } },
    };

    for (const auto& c : cases)
    {
        juce::String what;
        for (const auto& [name, text] : c.changes)
            what << name << "=" << (text != nullptr ? text : "(none)") << " ";

        SCOPED_TRACE (what);
        // 133 is neither the stored 97 nor one of the limits, 30 and 300, so a check that sees it
        // knows the fallback was taken.
        const auto contents = readBack (withAttributes (c.changes), 133.0);
        ASSERT_TRUE (contents.has_value());
        c.check (contents->settings);
    }
}

// Texts far longer than anything the plug-in writes are not believed; what else the state
// holds still counts.
TEST (SavedState, OverlongTextsAreDropped)
{
    // One character over the limit, so the test would notice a limit that is off by one.
    const auto longName = juce::String::repeatedString ("n", SettingsRecord::maxNameLength + 1);
    // The slash brings the length to one over the limit and makes the path absolute. A relative
    // path would be dropped for that reason alone, and its length would go untested.
    const auto longPath = "/" + juce::String::repeatedString ("p", SettingsRecord::maxPathLength);
    // This makes 200,000 characters naming one padlock again and again. The result is a single
    // "mix", without the "stretch" that the moved record had.
    const auto longLocks = juce::String::repeatedString ("mix,", 50000);

    const auto contents = readBack (withAttributes ({ { "presetName", longName.toRawUTF8() },
                                                      { "presetFile", longPath.toRawUTF8() },
                                                      { "loopName", longName.toRawUTF8() },
                                                      { "loopFile", longPath.toRawUTF8() },
                                                      { "locks", longLocks.toRawUTF8() },
                                                      { "lensOrder", longName.toRawUTF8() } }));
    ASSERT_TRUE (contents.has_value());
    const auto& r = contents->settings;
    // A dropped name counts as a missing one, so the name of the state's program takes its place.
    EXPECT_EQ (r.presetName, juce::String (dravo::getFactoryPresets()[12].name));
    EXPECT_EQ (r.presetFile, "");
    EXPECT_EQ (r.loop.path, "");
    // A missing loop name is otherwise made from the file's name, but the path was dropped too, so
    // there is nothing to make it from.
    EXPECT_EQ (r.loop.name, "");
    EXPECT_EQ (r.locks, juce::StringArray { "mix" });
    EXPECT_EQ (r.lensOrder, dravo::defaultLensOrder());
    EXPECT_EQ (r.slices.marks, "r.m.");
}
