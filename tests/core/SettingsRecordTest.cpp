/*
 * Tests that a settings record survives capture and restore, and that broken records are mended
 * before they take effect. Two tests drive whole processors: they apply a record, let the
 * background work finish, capture again and compare fields, then render audio to see that the
 * result really plays. The last calls the mending step directly, with a fallback record to supply
 * values that cannot be brought into range. Settling must come before capturing or rendering, or
 * the outcome would depend on unfinished jobs.
 */
#include "core/PresetValues.h"
#include "core/ReferenceScenario.h"
#include "core/SettingsFixtures.h"
#include "core/SettingsRecord.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
using dravo::ParamId;
using dravo::SettingsRecord;
using dravo::test::ReferenceScenario;
using dravo::test::expectSameSettings;
using dravo::test::moveEverySetting;

constexpr double rate = ReferenceScenario::rate;
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

/** An offline processor at the scenario's rate: no threads of its own, every start primed
    in the callback, so two of them given the same settings play the same. */
struct Prepared
{
    // The block size given here has to cover the largest block that render() sends.
    Prepared() { processor.prepareToPlay (rate, 512); }

    /** Blocks of 512 with no play head: the song runs at the processor's own tempo. */
    std::vector<float> render (int total)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        // The channels lie one after the other, not interleaved: for a total of 1000, left fills 0
        // to 999 and right 1000 to 1999.
        std::vector<float> out ((size_t) total * 2);

        for (int done = 0; done < total; done += 512)
        {
            // The last block may be shorter: a total of 1000 is rendered as 512 and then 488, so
            // nothing is written past the end of a channel's half.
            const auto n = std::min (512, total - done);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, n);
            // The view shares the buffer's memory, which still holds the previous block's output;
            // without clearing, that would be fed back as input.
            view.clear();
            processor.processBlock (view, midi);
            std::copy (view.getReadPointer (0), view.getReadPointer (0) + n, out.begin() + done);
            std::copy (view.getReadPointer (1), view.getReadPointer (1) + n, out.begin() + total + done);
        }

        return out;
    }

    // Waits for background jobs, then arranges on the calling thread so that the result is in
    // place on return. A timeout fails the test and skips the arranging, but returns only from
    // this method; the calling test carries on.
    void settle()
    {
        ASSERT_TRUE (processor.waitForJobs (dravo::test::hangGuardMs));
        processor.arrangeNow();
    }

    DravoProcessor processor { true };
};

// Used to show that a render is not silent. A NaN sample is passed over, because its comparison in
// std::max is false and keeps the old peak, so finiteness needs its own check.
float peakOf (const std::vector<float>& samples)
{
    float peak = 0.0f;
    for (auto s : samples)
        peak = std::max (peak, std::abs (s));
    return peak;
}

//==============================================================================
TEST (SettingsRecord, CapturedAndAppliedOnAFreshProcessorPlaysBitForBitTheSame)
{
    Prepared original;
    moveEverySetting (original.processor);
    original.settle();

    const auto captured = original.processor.captureSettings();
    EXPECT_EQ (captured.presetName, "Dub Plate");
    EXPECT_EQ (captured.presetFile, "/presets/Dub Plate.karvelepreset");
    EXPECT_EQ (captured.presetSnapshot.size(), (size_t) dravo::numPresetValues);
    EXPECT_EQ (captured.songBpm, 97.0);
    EXPECT_EQ (captured.slices.bandsSeed, 77);
    EXPECT_TRUE (captured.slices.scramble > 0.0f && captured.slices.order.isNotEmpty());
    EXPECT_EQ (captured.slices.handCuts.size(), 7u);
    EXPECT_EQ (captured.loop.source, original.processor.getLoop());
    EXPECT_EQ (captured.loop.hint.source, dravo::TempoSource::Project);
    EXPECT_EQ (captured.locks, (juce::StringArray { "stretch", "heatAmt" }));

    // What an export or a restore does: the parameters, then the record.
    Prepared copy;
    copy.processor.getHostParameters().replaceState (original.processor.getHostParameters().copyState());
    copy.processor.applySettings (captured);
    copy.settle();
    copy.processor.setPreviewPlaying (true);

    const auto applied = copy.processor.captureSettings();
    expectSameSettings (applied, captured);
    // expectSameSettings leaves out the loop object and its stored copy, so they are compared
    // here.
    EXPECT_EQ (applied.loop.source, captured.loop.source);
    EXPECT_EQ (applied.loop.storedCopy, captured.loop.storedCopy);
    EXPECT_TRUE (copy.processor.gatherArrangeSettings() == original.processor.gatherArrangeSettings());

    const auto total = (int) rate;
    const auto heard = original.render (total);
    const auto heardAgain = copy.render (total);
    // Two silent renders would also match, so the sound has to be audible before the comparison
    // means anything.
    EXPECT_GT (peakOf (heard), 0.05f);
    // Stops the test on a mismatch, since memcmp below reads the first buffer's length from both.
    ASSERT_EQ (heard.size(), heardAgain.size());
    EXPECT_EQ (std::memcmp (heard.data(), heardAgain.data(), heard.size() * sizeof (float)), 0);
}

TEST (SettingsRecord, AHostileRecordKeepsWhatIsValidAndThePluginPlaying)
{
    Prepared p;
    ReferenceScenario::setUp (p.processor);
    p.processor.setScanPosition (2.0);
    const auto before = p.processor.captureSettings();

    // Starting from a valid record means that a field not overwritten below cannot be the cause of
    // a failure.
    auto hostile = before;
    auto& s = hostile.slices;
    s.marks = "r?m" + juce::String::repeatedString ("x", 100);
    s.order = "3,3,-7";
    s.pitch = "1e30,2,nan";
    s.level = "-3,-6";
    s.lists[dravo::SliceList::loop] = "500,-20";
    s.lists[dravo::SliceList::ramp] = "0,-40";
    s.handCuts = { notANumber, 0.5, 2.0, -1.0, 0.25 };
    s.cropStart = notANumber;
    s.cropEnd = 1.0e300;
    s.flagStart = -infinity;
    s.flagEnd = 0.5;
    s.randomSeed = -5;
    s.bandsSeed = 0;
    s.scramble = std::numeric_limits<float>::infinity();
    // Only the first use of each valid entry counts, which leaves 1 and 0; the missing 2, 3, 4 and
    // 5 then follow in rising order.
    hostile.lensOrder = { 9, 9, 1, 1, 0, 200 };
    hostile.keyRoot = 99;
    hostile.keyScale = 3;
    hostile.scanPosition = notANumber;
    hostile.songBpm = 1.0e9;
    hostile.presetName = juce::String::repeatedString ("n", 100000);
    hostile.program = 67;
    hostile.presetFile = "relative/Beat.karvelepreset";
    hostile.presetSnapshot = { 0.5, notANumber };
    hostile.exportLoops = -3;
    hostile.locks = { "", "noSuchParameter", "grain", "Grain", "grain" };
    // With the loop object gone, only the stored copy and the path remain to load from, and both
    // are made unusable: a block of 1000 zero bytes and a relative path.
    hostile.loop = {};
    hostile.loop.path = "relative/loop.wav";
    hostile.loop.storedCopy = std::make_shared<juce::MemoryBlock> (1000, true);
    hostile.loop.loopGain = notANumber;

    p.processor.applySettings (hostile);
    p.settle();
    const auto after = p.processor.captureSettings();

    // Valid texts stay as they were written; broken ones are mended or dropped.
    EXPECT_EQ (after.slices.level, "-3,-6");
    EXPECT_EQ (after.slices.lists[dravo::SliceList::ramp], "0,-40");
    EXPECT_EQ (after.slices.lists[dravo::SliceList::loop], "100");
    // Entries are mended one by one: 1e30 comes down to 12, 2 stays, and the trailing "nan" leaves
    // no entry.
    EXPECT_EQ (after.slices.pitch, "12,2");
    // The unknown "?" turns into ".", and the 103 characters are cut to 64: three marks and 61 of
    // the "x".
    EXPECT_EQ (after.slices.marks, "r.m" + juce::String::repeatedString ("x", 61));
    // An order with a repeated or negative entry is dropped whole, not repaired.
    EXPECT_EQ (after.slices.order, "");
    // NaN, 2.0 and -1.0 fall away; the remaining cuts keep the order they were given in and are
    // not sorted.
    EXPECT_EQ (after.slices.handCuts, (std::vector<double> { 0.5, 0.25 }));
    EXPECT_EQ (p.processor.getCrop(), std::make_pair (0.0, 1.0));
    EXPECT_EQ (p.processor.getFlags(), std::make_pair (0.0, 0.5));
    EXPECT_EQ (after.slices.randomSeed, 1);
    EXPECT_EQ (after.slices.bandsSeed, 1);
    EXPECT_EQ (after.slices.scramble, 0.0f);

    // Numbers come into range; what has no nearest value stays as the processor had it.
    EXPECT_EQ (after.lensOrder, (dravo::LensOrder { 1, 0, 2, 3, 4, 5 }));
    // Root 99 is out of range, and the scale sent with it is not taken either: the key stays as a
    // pair.
    EXPECT_EQ (after.keyRoot, before.keyRoot);
    EXPECT_EQ (after.keyScale, before.keyScale);
    EXPECT_EQ (after.scanPosition, 2.0);
    EXPECT_EQ (after.songBpm, SettingsRecord::maxSongBpm);
    EXPECT_EQ (after.presetName.length(), SettingsRecord::maxNameLength);
    EXPECT_EQ (after.program, 0);
    EXPECT_EQ (after.exportLoops, 1);
    EXPECT_EQ (after.locks, juce::StringArray { "grain" });

    // A preset file that is no full path is dropped, a broken snapshot taken anew.
    EXPECT_EQ (after.presetFile, "");
    EXPECT_EQ (after.presetSnapshot, p.processor.getPresetValues());
    // Follows from the fresh snapshot: it equals the current values, so nothing counts as changed.
    EXPECT_FALSE (p.processor.isPresetModified());

    // A stored copy that does not decode and a file that cannot be named leave the loop.
    EXPECT_EQ (after.loop.source, before.loop.source);
    EXPECT_EQ (p.processor.getPendingLoads(), 0);

    p.processor.setPreviewPlaying (true);
    const auto heard = p.render ((int) rate);
    for (auto sample : heard)
        ASSERT_TRUE (std::isfinite (sample));
    EXPECT_GT (peakOf (heard), 0.05f);
}

TEST (SettingsRecord, MadeSafeDropsUnknownPadlocksAndMendsTheLoopReference)
{
    SettingsRecord fallback;
    fallback.songBpm = 133.0;
    fallback.scanPosition = 3.0;
    fallback.program = 0;

    SettingsRecord r;
    r.locks = { "", "  ", "stretch", " stretch", "Stretch", "noSuchParameter", "stretch", "mix", "note11" };
    r.songBpm = -infinity;
    r.scanPosition = 1.0e12;
    r.program = -1;
    r.keyRoot = 11;
    r.keyScale = -1;
    r.loop.path = "/loops/beat.wav";
    r.loop.name = juce::String::repeatedString ("a", 5000);
    r.loop.loopGain = 0.5f;
    r.loop.hint.bpm = notANumber;
    r.loop.hint.beats = -4.0;
    r.loop.hint.heardBpm = 121.0;
    r.loop.hint.source = static_cast<dravo::TempoSource> (200);
    r.loop.hint.heardSource = dravo::TempoSource::Heard;

    const auto safe = r.madeSafe (fallback, 1);
    // Ids must match exactly: blanks, a leading space, a different case, unknown ids and repeats
    // are dropped, and the rest keep their order.
    EXPECT_EQ (safe.locks, (juce::StringArray { "stretch", "mix", "note11" }));
    // Minus infinity takes the fallback's tempo, while the finite but huge scan position below is
    // clamped to its maximum instead of falling back to 3.
    EXPECT_EQ (safe.songBpm, 133.0);
    EXPECT_EQ (safe.scanPosition, SettingsRecord::maxScanBeats);
    EXPECT_EQ (safe.program, 0);
    EXPECT_EQ (safe.keyRoot, 11);
    EXPECT_EQ (safe.keyScale, -1);
    EXPECT_EQ (safe.loop.path, "/loops/beat.wav");
    EXPECT_EQ (safe.loop.name.length(), SettingsRecord::maxNameLength);
    EXPECT_EQ (safe.loop.loopGain, 0.5f);
    // Each tempo hint is mended by itself: the NaN tempo and the -4 beats become 0, while the
    // heard tempo of 121 stays.
    EXPECT_EQ (safe.loop.hint.bpm, 0.0);
    EXPECT_EQ (safe.loop.hint.beats, 0.0);
    EXPECT_EQ (safe.loop.hint.heardBpm, 121.0);
    EXPECT_EQ (safe.loop.hint.source, dravo::TempoSource::Project);
    EXPECT_EQ (safe.loop.hint.heardSource, dravo::TempoSource::Heard);

    // A record that already is safe comes back as it was.
    const auto again = safe.madeSafe (fallback, 1);
    EXPECT_EQ (again.locks, safe.locks);
    EXPECT_EQ (again.loop.name, safe.loop.name);
    EXPECT_EQ (again.scanPosition, safe.scanPosition);

    // These 6000 characters make the path too long. Unlike a name, it is emptied, not shortened,
    // as a cut path would point to some other file.
    r.loop.path = juce::String::repeatedString ("/x", 3000);
    r.loop.loopGain = 0.0f;
    EXPECT_TRUE (r.madeSafe (fallback, 1).loop.path.isEmpty());
    // A gain of zero is replaced by 1, whereas 0.5 was kept above.
    EXPECT_EQ (r.madeSafe (fallback, 1).loop.loopGain, 1.0f);
}
} // namespace
