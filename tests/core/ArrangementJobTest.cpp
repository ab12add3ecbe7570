/*
 * Checks how DravoProcessor turns a source loop plus its slice and band settings into an arranged
 * loop, either on the calling thread or as a pool job. The tests install a source, note the build
 * count or loop generation, make an edit, let a job run and then compare counts and pointers. An
 * unchanged pointer shows that nothing new was published. JobGate holds a job after it has
 * gathered its settings and before it builds, which makes the overlap of edits and jobs
 * repeatable.
 */
#include "core/ArrangementFixtures.h"
#include "core/DravoProcessor.h"
#include "base/Platform.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

namespace
{
using namespace dravo::test;

// Starts every test with 4 equal slices, so the slice edits below have slices 0 to 3 to act on;
// tests that need another slicing set it before installing their loop.
struct ArrangementJobTest : ::testing::Test
{
    ArrangementJobTest()
    {
        processor.prepareToPlay (48000.0, 512);
        processor.setParameterById ("slices", 1.0f);   // 4 equal slices
    }

    // Waits for posted jobs but posts none itself, so a parameter change needs a timerCallback()
    // first. It returns void because ASSERT_TRUE leaves the function without a value.
    void settle() { ASSERT_TRUE (processor.waitForJobs (dravo::test::hangGuardMs)); }

    DravoProcessor processor { true };
};
} // namespace

TEST_F (ArrangementJobTest, NothingIsRebuiltWhenNothingChanged)
{
    // Overrides the fixture's 4 slices, since the check below needs the source to come through as
    // the arranged loop.
    processor.setParameterById ("slices", 0.0f);
    const auto source = makeSource (48000, 1);
    processor.installLoop (source, true);
    EXPECT_EQ (processor.getArrangedLoop(), source) << "unsliced and unedited: the source itself";

    const auto builds = processor.getArrangementBuilds();
    const auto generation = processor.getLoopGeneration();

    for (int tick = 0; tick < 3; ++tick)
    {
        // Each pass tries both routes to a job, the timer's check and a direct request.
        processor.timerCallback();
        processor.requestArrangement();
        settle();
    }

    EXPECT_EQ (processor.getArrangementBuilds(), builds);
    EXPECT_EQ (processor.getLoopGeneration(), generation);

    // Bands parameters count only while bands are on.
    processor.setParameterById ("band3Level", 0.2f);
    processor.setParameterById ("bandsMode", 1.0f);
    processor.timerCallback();
    settle();
    EXPECT_EQ (processor.getArrangementBuilds(), builds);
}

TEST_F (ArrangementJobTest, AnEditIsBuiltOnThePoolAndPublished)
{
    const auto source = makeSource (48000, 2);
    processor.installLoop (source, true);
    const auto before = processor.getArrangedLoop();
    ASSERT_EQ (before->slices.starts.size(), 4u);

    const auto generation = processor.getLoopGeneration();
    // No timer tick follows, because setSliceMark() requests the arrangement itself. Slices count
    // from 0 and 'm' is stored as 2, which gives { 0, 2, 0, 0 } below.
    processor.setSliceMark (1, 'm');
    settle();

    const auto after = processor.getArrangedLoop();
    ASSERT_NE (after, before);
    EXPECT_EQ (after->slices.marks, (std::vector<std::uint8_t> { 0, 2, 0, 0 }));
    // One job publishes once, so the generation moves by exactly 1, while the source stays
    // installed.
    EXPECT_EQ (processor.getLoopGeneration(), generation + 1);
    EXPECT_EQ (processor.getLoop(), source);

    const auto builds = processor.getArrangementBuilds();
    processor.requestArrangement();
    processor.timerCallback();
    settle();
    EXPECT_EQ (processor.getArrangementBuilds(), builds) << "the same edit again builds nothing";
    EXPECT_EQ (processor.getArrangedLoop(), after);
}

TEST_F (ArrangementJobTest, RapidEditsWhileAJobRunsEndWithTheLastEdit)
{
    processor.installLoop (makeSource (48000, 3), true);

    {
        // Made after installLoop(), because the gate holds only the first job that reaches it. Its
        // destructor releases that job and waits for it, so the check after this scope needs no
        // settle().
        JobGate gate (processor);
        processor.setSliceMark (0, 'r');   // posts the job, which gathers this edit
        // From here the job's settings are fixed with 'r' on slice 0. Without this wait the edits
        // below could still get into the same job.
        ASSERT_TRUE (gate.reached.wait (20000));

        const auto builds = processor.getArrangementBuilds();
        processor.setSliceMark (0, 'm');
        processor.setSliceLevel (2, -6.0f);
        processor.setSlicePitch (3, 5);
        processor.timerCallback();
        EXPECT_EQ (processor.getArrangementJobs(), 1) << "requests do nothing while a job runs";
        EXPECT_EQ (processor.getArrangementBuilds(), builds);
    }

    // The job built the edit it had gathered; the next tick builds the rest.
    EXPECT_EQ (processor.getArrangedLoop()->slices.marks[0], 1);

    // One tick gathers everything edited meanwhile: on slice 0 'm' (2) has replaced 'r' (1), slice
    // 2 has its level and slice 3 its pitch.
    processor.timerCallback();
    settle();
    const auto last = processor.getArrangedLoop();
    EXPECT_EQ (last->slices.marks, (std::vector<std::uint8_t> { 2, 0, 0, 0 }));
    EXPECT_EQ (last->slices.levels, (std::vector<float> { 0.0f, 0.0f, -6.0f, 0.0f }));
    EXPECT_EQ (last->slices.pitches, (std::vector<float> { 0.0f, 0.0f, 0.0f, 5.0f }));

    const auto builds = processor.getArrangementBuilds();
    processor.timerCallback();
    settle();
    EXPECT_EQ (processor.getArrangementBuilds(), builds);
}

// The held job has gathered the 48000-sample loop. If it published after the 24000-sample loop
// went in, the arrangement would no longer belong to the installed loop.
TEST_F (ArrangementJobTest, AJobOvertakenByANewLoopPublishesNothing)
{
    const auto first = makeSource (48000, 4);
    const auto second = makeSource (24000, 5);
    processor.installLoop (first, true);

    dravo::Loop::Ptr installed;
    {
        JobGate gate (processor);
        // Stored before the second install, so the new loop's arrangement carries it as well; 'r'
        // is stored as 1.
        processor.setSliceMark (2, 'r');
        ASSERT_TRUE (gate.reached.wait (20000));

        // A tempo edit installs on the message thread while the job holds the old source.
        processor.installLoop (second, false);
        // installLoop() has arranged the new loop by the time it returns, so there is a pointer to
        // compare while the job is still held.
        installed = processor.getArrangedLoop();
        ASSERT_EQ (installed->getNumSamples(), 24000);
    }

    EXPECT_EQ (processor.getArrangedLoop(), installed) << "the stale result was dropped";
    EXPECT_EQ (processor.getLoop(), second);
    EXPECT_EQ (processor.getArrangedLoop()->slices.marks[2], 1) << "the edit was kept for the new loop";
}

// Unlike requestArrangement(), arrangeNow() builds even when no setting has changed, giving a new
// object and raising both counters by 1.
TEST_F (ArrangementJobTest, ArrangeNowBuildsAtOnceWithoutComparing)
{
    processor.arrangeNow();
    EXPECT_EQ (processor.getArrangedLoop(), nullptr) << "no source: nothing";

    const auto source = makeSource (48000, 6);
    processor.installLoop (source, true);
    const auto before = processor.getArrangedLoop();
    const auto builds = processor.getArrangementBuilds();
    const auto generation = processor.getLoopGeneration();

    processor.arrangeNow();
    EXPECT_EQ (processor.getArrangementBuilds(), builds + 1);
    EXPECT_EQ (processor.getLoopGeneration(), generation + 1);
    EXPECT_NE (processor.getArrangedLoop(), before);
    EXPECT_EQ (processor.getArrangedLoop()->getNumSamples(), 48000);
}

// A setting that has no effect at the moment is gathered as a fixed or empty value, so that
// changing it doesn't look like a reason to build.
TEST_F (ArrangementJobTest, GatherTakesWhatTheSettingsSay)
{
    processor.setParameterById ("slices", 6.0f);   // by hand
    processor.setParameterById ("direction", 2.0f);
    processor.installLoop (makeSource (48000, 7), true);
    processor.restoreHandCuts ({ 0.25, 0.5 });

    auto s = processor.gatherArrangeSettings();
    EXPECT_EQ (s.sliceCode, -2);
    EXPECT_EQ (s.direction, 2);
    EXPECT_EQ (s.seed, 0) << "the seed counts only for Random";
    EXPECT_EQ (s.handCuts, (std::vector<double> { 0.25, 0.5 }));
    // Bands are off here, which is gathered as mode -1 with 0 bands.
    EXPECT_EQ (s.bandsMode, -1);
    EXPECT_EQ (s.bandCount, 0);
    EXPECT_EQ (s.bandsSeed, 1);

    processor.getSliceEdits().setRandomSeed (1234);
    processor.getSliceEdits().setBandsSeed (99);
    processor.setParameterById ("direction", 3.0f);
    processor.setParameterById ("slices", 2.0f);
    processor.setParameterById ("bandsOn", 1.0f);
    // This is the index of a choice, not a number of bands: index 2 gives 8.
    processor.setParameterById ("bandsCount", 2.0f);
    processor.setParameterById ("band2Shift", -3.0f);
    s = processor.gatherArrangeSettings();
    EXPECT_EQ (s.seed, 1234);
    EXPECT_TRUE (s.handCuts.empty()) << "cuts count only when slicing by hand";
    EXPECT_EQ (s.bandsMode, 0);
    EXPECT_EQ (s.bandCount, 8);
    EXPECT_EQ (s.bandsSeed, 0) << "Freq mode has no seed";
    // bandShifts counts from 0, so band2Shift lands in entry 1.
    EXPECT_EQ (s.bandShifts[1], -3);

    // Mode 1 does use the seed, so the 99 stored earlier shows up only now.
    processor.setParameterById ("bandsMode", 1.0f);
    EXPECT_EQ (processor.gatherArrangeSettings().bandsSeed, 99);
}

TEST_F (ArrangementJobTest, TheBandSplitIsKeyedOnTheLoopsSamples)
{
    processor.setParameterById ("bandsOn", 1.0f);
    const auto first = makeSource (48000, 8);
    processor.installLoop (first, true);
    settle();

    const auto split = processor.bandsSplitSnapshot();
    ASSERT_NE (split, nullptr);
    EXPECT_EQ (split->sourceAudioSerial, first->getAudioSerial());
    EXPECT_EQ (split->bandCount, 4);

    // Only a level changed: rebuilt, but the split is reused.
    processor.setParameterById ("band1Level", 0.5f);
    processor.timerCallback();
    settle();
    EXPECT_EQ (processor.bandsSplitSnapshot(), split);

    // Another seed in Freq mode changes nothing at all.
    const auto builds = processor.getArrangementBuilds();
    // The mode is still Freq, where the seed is gathered as 0, so 42 makes no difference to the
    // settings.
    processor.getSliceEdits().setBandsSeed (42);
    processor.timerCallback();
    settle();
    EXPECT_EQ (processor.getArrangementBuilds(), builds);

    // A new loop gets a split of its own, whatever its address.
    const auto second = makeSource (48000, 9);
    processor.installLoop (second, false);
    settle();
    ASSERT_NE (processor.bandsSplitSnapshot(), split);
    EXPECT_EQ (processor.bandsSplitSnapshot()->sourceAudioSerial, second->getAudioSerial());
}

TEST_F (ArrangementJobTest, AtHitsTheSliceStartsFollowTheSourceHits)
{
    // Installed unsliced, so that after the switch to attacks no arrangement at hits exists yet.
    processor.setParameterById ("slices", 0.0f);
    auto source = makeSource (48000, 10);
    source->analysis.hits = { 100, 12000, 30000, 47000 };   // the first and last are too close to the ends
    source->analysis.hitStrengths = { 0.0f, 0.0f, 0.0f, 0.0f };
    processor.installLoop (source, true);

    // Before an arrangement at hits exists, the starts come from the source's hits.
    processor.setParameterById ("slices", 5.0f);   // "Attacks"
    // The starts are fractions of 48000 samples: 12000 gives 0.25 and 30000 gives 0.625. The hits
    // at 100 and 47000 are dropped.
    EXPECT_EQ (processor.getSliceStarts(), (std::vector<double> { 0.25, 0.625 }));

    processor.timerCallback();
    settle();
    EXPECT_EQ (processor.getSliceStarts(), (std::vector<double> { 0.25, 0.625 }));
    const auto arranged = processor.getArrangedLoop();
    // Here the first slice's start at 0 is included, while startFractions lists only the cuts, so
    // 3 starts go with 2 fractions.
    EXPECT_EQ (arranged->slices.starts, (std::vector<std::int32_t> { 0, 12000, 30000 }));
    EXPECT_EQ (arranged->slices.startFractions, (std::vector<double> { 0.25, 0.625 }));
}
