#include "core/ArrangementFixtures.h"
#include "core/DravoProcessor.h"
#include "base/NumberLists.h"
#include "core/SettingsFixtures.h"
#include "loop/LoopFixtures.h"
#include "support/HostileStates.h"
#include "support/ProcessorStates.h"
#include "support/TestPlayHead.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

// The saved state through the processor: the loop it keeps, the jobs that bring it back, and
// the settings a restore applies.
namespace
{
using dravo::test::containerBlock;
using dravo::test::restore;
using dravo::test::stateOf;
using dravo::test::valuesOf;

constexpr double rate = 48000.0;

std::unique_ptr<juce::XmlElement> rootOf (const juce::MemoryBlock& state)
{
    return juce::parseXML (dravo::test::xmlTextOf (state));
}

juce::String textOf (const juce::XmlElement& root)
{
    return root.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

/** The bytes after the text's count and the text: the copy's count and the copy. */
juce::MemoryBlock storedCopyOf (const juce::MemoryBlock& state)
{
    const auto* bytes = static_cast<const char*> (state.getData());
    const auto n = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);
    const auto m = (size_t) juce::ByteOrder::littleEndianInt (bytes + 8 + n);
    return { bytes + 12 + n, m };
}

/** Blocks of the left channel, with no play head unless one is set. */
std::vector<float> render (DravoProcessor& processor, int blocks)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    std::vector<float> out;

    for (int b = 0; b < blocks; ++b)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
    }

    return out;
}

float peakOf (const std::vector<float>& samples)
{
    float peak = 0.0f;
    for (auto s : samples)
    {
        EXPECT_TRUE (std::isfinite (s));
        peak = std::max (peak, std::abs (s));
    }
    return peak;
}

/** The processor's settings as a state keeps them: the preset snapshot with six decimals. */
dravo::SettingsRecord keptSettingsOf (DravoProcessor& processor)
{
    auto settings = processor.captureSettings();
    for (auto& value : settings.presetSnapshot)
        value = dravo::fixedText (value, 6).getDoubleValue();
    return settings;
}

/** An offline processor at 48 kHz: no timer and no start-up thread. */
struct Prepared
{
    Prepared() { processor.prepareToPlay (rate, 512); }

    void settle()
    {
        ASSERT_TRUE (processor.waitForJobs (dravo::test::hangGuardMs));
    }

    DravoProcessor processor { true };
};

/** A processor with every kept setting moved off its default and the scenario's loop. */
struct Original : Prepared
{
    Original()
    {
        dravo::test::moveEverySetting (processor);
        settle();
        processor.arrangeNow();
        saved = stateOf (processor);
    }

    juce::MemoryBlock saved;
};

bool writeWav (const juce::File& file, double seconds)
{
    juce::WavAudioFormat wav;
    return dravo::test::writeAudioFile (wav, file, dravo::test::makeSine (2, (int) (seconds * rate), rate, 220.0, 0.5f), rate, 24);
}
} // namespace

//==============================================================================
// A state written and read back: the same parameters, settings and slice texts, and the loop
// restored from its stored copy, whose bytes the next state carries unchanged.
TEST (SavedLoop, AStateKeepsTheLoopAndEverySetting)
{
    Original original;
    const auto& source = *original.processor.getLoop();
    ASSERT_NE (source.storedCopy, nullptr);
    EXPECT_EQ (storedCopyOf (original.saved), *source.storedCopy);

    Prepared restored;
    restore (restored.processor, original.saved);
    restored.settle();

    const auto loop = restored.processor.getLoop();
    ASSERT_NE (loop, nullptr);
    EXPECT_EQ (*loop->storedCopy, *source.storedCopy);
    EXPECT_EQ (loop->name, source.name);
    EXPECT_EQ (loop->path, source.path);
    EXPECT_EQ (loop->analysis.bpm, source.analysis.bpm);
    EXPECT_EQ (loop->analysis.tempoSource, source.analysis.tempoSource);
    EXPECT_EQ (loop->analysis.heardBpm, source.analysis.heardBpm);
    EXPECT_EQ (loop->loopGain, source.loopGain);

    EXPECT_EQ (valuesOf (restored.processor), valuesOf (original.processor));
    dravo::test::expectSameSettings (restored.processor.captureSettings(), keptSettingsOf (original.processor));
    EXPECT_EQ (restored.processor.isPresetModified(), original.processor.isPresetModified());
    EXPECT_EQ (stateOf (restored.processor), original.saved);

    // It plays: the restored loop with the restored edits.
    restored.processor.arrangeNow();
    restored.processor.setPreviewPlaying (true);
    EXPECT_GT (peakOf (render (restored.processor, 200)), 0.05f);
}

// The host's thread only posts the job: while the pool is busy the old loop stays and the load
// is pending; the new one arrives when the job has run.
TEST (SavedLoop, RestoringOnlyPostsTheJob)
{
    Original original;

    Prepared p;
    p.processor.installLoop (dravo::test::makeSource (48000, 3), true);
    const auto before = p.processor.getLoop();

    {
        dravo::test::JobGate gate (p.processor);
        p.processor.setParameterById ("slices", 3.0f);
        p.processor.requestArrangement();
        ASSERT_TRUE (gate.reached.wait (20000));

        restore (p.processor, original.saved);
        EXPECT_EQ (p.processor.getLoop(), before);
        EXPECT_EQ (p.processor.getPendingLoads(), 1);
        EXPECT_EQ (p.processor.getSliceMarksText(), original.processor.getSliceMarksText());
    }

    p.settle();
    const auto after = p.processor.getLoop();
    ASSERT_NE (after, nullptr);
    EXPECT_NE (after, before);
    EXPECT_EQ (*after->storedCopy, *original.processor.getLoop()->storedCopy);
    EXPECT_EQ (p.processor.getPendingLoads(), 0);
}

// No source loop yet (its load has not brought one): the state names the file being loaded,
// and restoring it loads that file, keeping the slice edits the state holds.
TEST (SavedLoop, AStateSavedBeforeTheFirstLoadArrivedLoadsItsFile)
{
    dravo::test::TempFolder temp;
    const auto file = temp.file ("later.wav");

    Prepared first;
    first.processor.loadLoopFile (file, false);
    first.settle();
    ASSERT_EQ (first.processor.getLoop(), nullptr);

    {
        const juce::ScopedLock sl (first.processor.getSettingsLock());
        first.processor.setSliceMarksText ("r.m");
        first.processor.setSlicePitchText ("0,3");
    }

    const auto saved = stateOf (first.processor);
    const auto root = rootOf (saved);
    EXPECT_EQ (root->getStringAttribute ("loopFile"), file.getFullPathName());
    EXPECT_FALSE (root->hasAttribute ("loopName"));
    EXPECT_FALSE (root->hasAttribute ("loopGain"));
    EXPECT_EQ (storedCopyOf (saved).getSize(), 0u);

    ASSERT_TRUE (writeWav (file, 2.0));

    Prepared second;
    restore (second.processor, saved);
    EXPECT_EQ (second.processor.getPendingLoads(), 1);
    second.settle();

    const auto loop = second.processor.getLoop();
    ASSERT_NE (loop, nullptr);
    EXPECT_EQ (loop->path, file.getFullPathName());
    EXPECT_EQ (second.processor.getSliceMarksText(), "r.m");
    EXPECT_EQ (second.processor.getSlicePitchText(), "0,3");
}

// The framework's block holds no copy: parameters and settings come back, the loop from its file.
TEST (SavedLoop, AFrameworkBlockLoadsTheLoopFromItsFile)
{
    dravo::test::TempFolder temp;
    const auto file = temp.file ("block.wav");
    ASSERT_TRUE (writeWav (file, 2.0));

    Original original;
    auto root = rootOf (original.saved);
    root->setAttribute ("loopFile", file.getFullPathName());

    Prepared restored;
    restore (restored.processor, dravo::test::xmlBlock (textOf (*root)));
    restored.settle();

    const auto loop = restored.processor.getLoop();
    ASSERT_NE (loop, nullptr);
    EXPECT_EQ (loop->path, file.getFullPathName());
    EXPECT_EQ (loop->name, "block");
    EXPECT_NE (*loop->storedCopy, *original.processor.getLoop()->storedCopy);

    auto expected = keptSettingsOf (original.processor);
    auto settings = restored.processor.captureSettings();
    expected.loop = settings.loop = {};
    dravo::test::expectSameSettings (settings, expected);
    EXPECT_EQ (valuesOf (restored.processor), valuesOf (original.processor));
}

// Copies that do not decode, with no file to fall back on: the loop that plays stays.
TEST (SavedLoop, ACopyThatDoesNotDecodeKeepsTheLoopThatPlays)
{
    Original original;
    const auto copy = storedCopyOf (original.saved);
    auto root = rootOf (original.saved);
    root->removeAttribute ("loopFile");
    const auto xml = textOf (*root);

    // The stream information of the copy (after "fLaC" and the block header): the rate, the
    // channels, the bits and the sample count from byte 18 on.
    auto patched = [&copy] (std::initializer_list<std::pair<int, unsigned char>> bytes)
    {
        auto forged = copy;
        for (const auto& [at, mask] : bytes)
            static_cast<unsigned char*> (forged.getData())[at] |= mask;
        return forged;
    };

    auto junk = dravo::test::randomBytes (4000, 12);
    std::memcpy (junk.getData(), "fLaC", 4);

    const std::vector<std::pair<const char*, juce::MemoryBlock>> cases {
        { "junk after the marker", junk },
        { "an absurd sample count", patched ({ { 21, 0x0f }, { 22, 0xff }, { 23, 0xff }, { 24, 0xff }, { 25, 0xff } }) },
        { "an absurd rate", patched ({ { 18, 0xff }, { 19, 0xff }, { 20, 0xf0 } }) },
    };

    Prepared p;
    p.processor.installLoop (dravo::test::makeSource (96000, 5), true);
    p.processor.setPreviewPlaying (true);

    for (const auto& [what, bad] : cases)
    {
        SCOPED_TRACE (what);
        const auto playing = p.processor.getLoop();
        restore (p.processor, containerBlock (xml, bad));
        p.settle();

        EXPECT_EQ (p.processor.getLoop(), playing);

        p.processor.arrangeNow();
        EXPECT_GT (peakOf (render (p.processor, 100)), 0.01f);
    }
}

// "songBpm" is the song's tempo only while the host gives none.
TEST (SavedLoop, TheSongTempoOnlyWithoutTheHostsTempo)
{
    Original original;   // saved with 97 BPM and no host tempo
    ASSERT_EQ (rootOf (original.saved)->getStringAttribute ("songBpm"), "97.0");

    Prepared p;
    dravo::test::TestPlayHead host;
    host.bpm = 128.0;
    p.processor.setPlayHead (&host);
    render (p.processor, 1);
    ASSERT_TRUE (p.processor.isHostTempoKnown());

    restore (p.processor, original.saved);
    EXPECT_EQ (p.processor.getSongBpm(), 128.0);
    EXPECT_FALSE (rootOf (stateOf (p.processor))->hasAttribute ("songBpm"));

    host.present = false;
    render (p.processor, 1);
    ASSERT_FALSE (p.processor.isHostTempoKnown());

    auto root = rootOf (original.saved);
    root->setAttribute ("songBpm", "500");
    restore (p.processor, containerBlock (textOf (*root)));
    EXPECT_EQ (p.processor.getSongBpm(), 300.0);

    root->removeAttribute ("songBpm");
    restore (p.processor, containerBlock (textOf (*root)));
    EXPECT_EQ (p.processor.getSongBpm(), 300.0);
    p.processor.setPlayHead (nullptr);
    p.settle();
}

// The program, the preset and the key as a restore leaves them.
TEST (SavedLoop, TheProgramPresetAndKeyAsTheStateHoldsThem)
{
    Prepared p;
    p.processor.setParameterById ("grain", 200.0f);   // a preset value away from the snapshot's
    const auto xml = rootOf (stateOf (p.processor));

    struct Case
    {
        std::initializer_list<std::pair<const char*, const char*>> changes;
        int program;
        const char* name;
        int keyRoot, keyScale;
        bool modified;
    };

    const Case cases[] {
        { { { "program", "12" }, { "presetName", nullptr }, { "keyRoot", "4" }, { "keyScale", "17" } }, 12, "Rolling", 4, 17, true },
        { { { "program", "67" }, { "presetName", nullptr }, { "keyRoot", nullptr }, { "keyScale", nullptr } }, 0, "", -1, -1, true },
        { { { "program", "-3" }, { "presetName", "Mine" }, { "keyRoot", "12" }, { "keyScale", "3" } }, 0, "Mine", -1, 3, true },
        { { { "presetValues", "0.5,0.25" } }, 0, "Init", 9, 0, false },
    };

    for (const auto& c : cases)
    {
        auto root = std::make_unique<juce::XmlElement> (*xml);
        for (const auto& [name, text] : c.changes)
        {
            if (text == nullptr)
                root->removeAttribute (name);
            else
                root->setAttribute (name, text);
        }

        SCOPED_TRACE (textOf (*root).substring (0, 200));
        const auto presetChanges = p.processor.getPresetChangeCount();
        const auto keyChanges = p.processor.getKeyChangeCounter();
        restore (p.processor, containerBlock (textOf (*root)));

        EXPECT_EQ (p.processor.getCurrentProgram(), c.program);
        EXPECT_EQ (p.processor.getPresetName(), c.name);
        EXPECT_EQ (p.processor.getKeyRoot(), c.keyRoot);
        EXPECT_EQ (p.processor.getKeyScale(), c.keyScale);
        EXPECT_EQ (p.processor.getPresetChangeCount(), presetChanges + 1);
        EXPECT_EQ (p.processor.getKeyChangeCounter(), keyChanges + 1);

        // The state's snapshot was taken before "grain" moved, so the preset reads as changed;
        // a snapshot of another length gives way to the values now, and nothing does.
        EXPECT_EQ (p.processor.isPresetModified(), c.modified);
    }
}

// A state from before the direction parameter kept it as "sliceOrder": 1 plays the slices
// backwards, 0 empties the play order, 2 keeps the order the state holds.
TEST (SavedLoop, ALegacySliceOrderBecomesThePlayOrder)
{
    Prepared p;
    auto root = rootOf (stateOf (p.processor));
    root->removeChildElement (root->getChildByAttribute ("id", "direction"), true);
    root->setAttribute ("sliceShuffle", "2,0,1");
    root->setAttribute ("sliceCuts", "0.25,0.5,0.75");

    auto* legacy = root->createNewChildElement ("PARAM");
    legacy->setAttribute ("id", "sliceOrder");

    struct Case
    {
        const char* code;
        float slices;
        const char* order;
    };

    const Case cases[] {
        { "1", 2.0f, "7,6,5,4,3,2,1,0" },
        { "0", 2.0f, "" },
        { "2", 2.0f, "2,0,1" },
        { "1", 6.0f, "3,2,1,0" },   // by hand, three cuts
        { "1", 0.0f, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.code) + " " + juce::String (c.slices));
        legacy->setAttribute ("value", c.code);
        root->getChildByAttribute ("id", "slices")->setAttribute ("value", c.slices);

        restore (p.processor, containerBlock (textOf (*root)));
        EXPECT_EQ (p.processor.getParameterValue ("slices"), c.slices);
        EXPECT_EQ (p.processor.getSliceOrderText(), c.order);
    }
}

// An old state's "stretch" is moved onto the current curve once; one without a value keeps
// the value the parameter has.
TEST (SavedLoop, StretchFromAnOlderStateIsMigratedOnce)
{
    Prepared p;
    auto root = rootOf (stateOf (p.processor));
    root->removeAttribute ("stretchScale");
    auto* stretch = root->getChildByAttribute ("id", "stretch");

    stretch->setAttribute ("value", 0.95 / 7.0);
    restore (p.processor, containerBlock (textOf (*root)));
    EXPECT_NEAR (p.processor.getParameterValue ("stretch"), dravo::unityStretchValue, 1.0e-6f);

    // Saved again, it is not migrated a second time.
    const auto again = stateOf (p.processor);
    p.processor.setParameterById ("stretch", 0.7f);
    restore (p.processor, again);
    EXPECT_NEAR (p.processor.getParameterValue ("stretch"), dravo::unityStretchValue, 1.0e-6f);

    p.processor.setParameterById ("stretch", 0.6f);
    stretch->removeAttribute ("value");
    restore (p.processor, containerBlock (textOf (*root)));
    EXPECT_FLOAT_EQ (p.processor.getParameterValue ("stretch"), 0.6f);
}

// The padlocks are the state's: a restore replaces the list, so a padlock set since is gone,
// and the next state keeps what was restored. Something that is no state leaves them alone.
TEST (SavedLoop, ThePadlocksAreTheStates)
{
    Prepared p;
    auto root = rootOf (stateOf (p.processor));
    root->setAttribute ("locks", "stretch,,noSuchId,heatAmt");
    const auto state = containerBlock (textOf (*root));

    p.processor.setLocked ("mix", true);
    restore (p.processor, state);

    EXPECT_EQ (p.processor.getPadlocks().getIds(), (juce::StringArray { "stretch", "heatAmt" }));
    EXPECT_FALSE (p.processor.isLocked ("mix"));
    EXPECT_EQ (rootOf (stateOf (p.processor))->getStringAttribute ("locks"), "stretch,heatAmt");

    restore (p.processor, containerBlock ("<OTHER locks=\"mix\"/>"));
    restore (p.processor, dravo::test::xmlBlock ("<DRAVO locks=\"mix\""));
    EXPECT_EQ (p.processor.getPadlocks().getIds(), (juce::StringArray { "stretch", "heatAmt" }));
}
