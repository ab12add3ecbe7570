/*
 * Checks the path from a source loop through its band split to the mix that plays. The split is
 * the costly step and is kept as a snapshot, while levels and shifts are applied afterwards in the
 * mix, so the tests count splits and compare snapshot pointers to tell a remix from a new split.
 * Parameter edits take effect through a timer tick and a pool job. Other tests hold or overtake
 * that job, or starve it of memory, and check what keeps playing.
 */
#include "core/ArrangementFixtures.h"
#include "core/DravoProcessor.h"
#include "loop/BandMix.h"
#include "loop/FrequencySplit.h"
#include "loop/LoopFixtures.h"
#include "support/AllocationLimit.h"
#include "support/BitIdentical.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using namespace dravo::test;

// The rate of the loops from makeSource(), needed again when a test computes the expected layers
// itself.
constexpr double rate = 48000.0;

/** An unsliced loop of 4 beats, so that the arranged loop is the band mix itself. */
struct BandsArrangementTest : ::testing::Test
{
    BandsArrangementTest()
    {
        processor.prepareToPlay (rate, 512);
        processor.setParameterById ("slices", 0.0f);
    }

    // Fixes the loop at 4 beats before installing it, so a sixteenth is a sixteenth of its length
    // whatever an analysis would find. Returns the source so that tests can compare pointers and
    // serials with it.
    dravo::Loop::Ptr install (int samples, int seed)
    {
        auto loop = makeSource (samples, seed);
        loop->analysis.beats = 4.0;
        processor.installLoop (loop, true);
        settle();
        return loop;
    }

    // Mode 0 splits by frequency and mode 1 is the Sound split, which depends on the seed. Both
    // parameters are set before the one tick, so a single job sees them together.
    void bandsOn (int mode)
    {
        processor.setParameterById ("bandsMode", (float) mode);
        processor.setParameterById ("bandsOn", 1.0f);
        edited();
    }

    /** The timer's request for an arrangement, and the job it posts. */
    void edited()
    {
        // The tick has to come first: a parameter change is only picked up here, and settle()
        // alone would find no job to wait for.
        processor.timerCallback();
        settle();
    }

    void settle() { ASSERT_TRUE (processor.waitForJobs (dravo::test::hangGuardMs)); }

    DravoProcessor processor { true };
};
} // namespace

TEST_F (BandsArrangementTest, BandsOnPlayTheMixOfTheLayers)
{
    const auto source = install (16000, 1);
    // Set before the bands go on, so the first build already uses them and one split is enough.
    processor.setParameterById ("band2Level", 0.5f);
    processor.setParameterById ("band3Shift", -1.0f);
    processor.setParameterById ("band4Level", 0.0f);
    bandsOn (0);

    const auto split = processor.bandsSplitSnapshot();
    ASSERT_NE (split, nullptr);
    ASSERT_EQ (split->bands.size(), 4u);
    EXPECT_EQ (split->sourceAudioSerial, source->getAudioSerial());
    EXPECT_EQ (processor.getBandSplits(), 1);

    // Four beats of 16000 samples: a sixteenth is 1000.
    const auto layers = dravo::splitByFrequency (source->audio, rate, 4).layers;
    // Bands 1 and 3 keep the default level of 1, and a shift of -1 on band 3 becomes -1000
    // samples.
    const auto expected = dravo::mixBands (layers, { 1.0f, 0.5f, 1.0f, 0.0f }, { 0, 0, -1000, 0 });
    const auto arranged = processor.getArrangedLoop();
    ASSERT_NE (arranged, source);
    EXPECT_TRUE (bitIdentical (arranged->audio, expected));
    // Band 3 is shifted in the mix, yet its stored layer equals the unshifted one. This is what
    // lets a later shift be mixed without splitting again.
    EXPECT_TRUE (bitIdentical (split->bands[2], layers[2]));

    // Off again: the loop itself, and the split stays for when they come back.
    processor.setParameterById ("bandsOn", 0.0f);
    edited();
    EXPECT_EQ (processor.getArrangedLoop(), source);
    processor.setParameterById ("bandsOn", 1.0f);
    edited();
    EXPECT_EQ (processor.getBandSplits(), 1);
    EXPECT_TRUE (bitIdentical (processor.getArrangedLoop()->audio, expected));
}

TEST_F (BandsArrangementTest, LevelsAndShiftsRemixWithoutSplitting)
{
    install (16000, 2);
    bandsOn (1);
    const auto split = processor.bandsSplitSnapshot();
    ASSERT_NE (split, nullptr);
    const auto splits = processor.getBandSplits();

    // Each edit is built separately, so every one of them must give a new arranged loop from the
    // same split.
    for (const auto& edit : { std::make_pair ("band1Level", 0.25f), std::make_pair ("band2Shift", 3.0f),
                              std::make_pair ("band4Level", 0.0f) })
    {
        const auto before = processor.getArrangedLoop();
        processor.setParameterById (edit.first, edit.second);
        edited();
        EXPECT_NE (processor.getArrangedLoop(), before) << edit.first;
        EXPECT_EQ (processor.bandsSplitSnapshot(), split) << edit.first;
    }

    EXPECT_EQ (processor.getBandSplits(), splits);

    // The split's own settings do split again.
    processor.getSliceEdits().setBandsSeed (5);
    // The seed counts because the bands are in mode 1; in Freq mode this edit would build nothing.
    edited();
    EXPECT_EQ (processor.getBandSplits(), splits + 1);
    EXPECT_EQ (processor.bandsSplitSnapshot()->seed, 5);
}

TEST_F (BandsArrangementTest, ATempoEditKeepsTheSplit)
{
    install (48000, 3);
    bandsOn (1);
    const auto split = processor.bandsSplitSnapshot();
    const auto splits = processor.getBandSplits();
    const auto mixed = processor.getArrangedLoop();

    // Each lambda has a type of its own, so std::function is what lets them share an array.
    const std::function<void()> edits[] = { [this] { processor.reanalyseLoopAtBpm (100.0); },
                                            [this] { processor.setLoopBpm (90.0); },
                                            [this] { processor.setLoopBpm (0.0); } };

    for (const auto& edit : edits)
    {
        const auto generation = processor.getLoopGeneration();
        edit();

        // Built and installed right here, for the new copy, from the same layers.
        EXPECT_GT (processor.getLoopGeneration(), generation);
        EXPECT_EQ (processor.getArrangedLoop()->analysis.bpm, processor.getLoop()->analysis.bpm);
        // No band is shifted, and a shift of 0 is 0 samples at any tempo, so the mix must stay the
        // same bit for bit.
        EXPECT_TRUE (bitIdentical (processor.getArrangedLoop()->audio, mixed->audio));
        EXPECT_EQ (processor.getBandSplits(), splits);
        EXPECT_EQ (processor.bandsSplitSnapshot(), split);
    }

    // The last edit, a tempo of 0, has left the 90 from the edit before it in place.
    EXPECT_EQ (processor.getLoop()->analysis.bpm, 90.0);
}

TEST_F (BandsArrangementTest, ASplitLeavesTheMessageThreadForThePool)
{
    const auto first = install (16000, 4);
    // Settles its own job before the gate is made, so the gate catches the job of the second loop.
    bandsOn (1);
    const auto splits = processor.getBandSplits();
    const auto before = processor.getArrangedLoop();

    const auto second = makeSource (24000, 5);
    {
        JobGate gate (processor);
        // The stored split belongs to the first loop's samples, so this install can't just remix
        // it as the tempo edits do.
        processor.installLoop (second, false);
        ASSERT_TRUE (gate.reached.wait (20000)) << "the build was handed to the pool";

        EXPECT_EQ (processor.getBandSplits(), splits) << "nothing was split on the message thread";
        EXPECT_EQ (processor.getLoop(), second);
        EXPECT_EQ (processor.getArrangedLoop(), before) << "the old arrangement plays on meanwhile";
    }

    settle();
    EXPECT_EQ (processor.getBandSplits(), splits + 1);
    EXPECT_EQ (processor.bandsSplitSnapshot()->sourceAudioSerial, second->getAudioSerial());
    EXPECT_EQ (processor.getArrangedLoop()->getNumSamples(), 24000);
}

TEST_F (BandsArrangementTest, ASplitOvertakenByANewLoopGivesUp)
{
    install (96000, 6);
    const auto before = processor.getArrangedLoop();
    const auto splits = processor.getBandSplits();

    {
        JobGate gate (processor);
        processor.setParameterById ("bandsMode", 1.0f);
        processor.setParameterById ("bandsOn", 1.0f);
        processor.timerCallback();   // posts the job the gate holds
        ASSERT_TRUE (gate.reached.wait (20000));

        // A load queued behind the job: the split it is about to start would be dropped.
        TempFolder temp;
        // The file doesn't exist, so the load fails and the old loop stays. That it is queued is
        // already enough for the held job to give up its split.
        processor.loadLoopFile (temp.file ("gone.wav"), false);
    }

    settle();
    EXPECT_EQ (processor.getBandSplits(), splits) << "it gave up before it began";
    EXPECT_EQ (processor.bandsSplitSnapshot(), nullptr);
    EXPECT_EQ (processor.getArrangedLoop(), before);
    EXPECT_EQ (processor.getStatusText(), "Can't find gone.wav");
}

TEST_F (BandsArrangementTest, ASplitOvertakenMidwayGivesUp)
{
    // Twenty seconds: its Sound split runs long enough to be overtaken while it works.
    install (20 * 48000, 8);
    const auto before = processor.getArrangedLoop();
    const auto splits = processor.getBandSplits();
    TempFolder temp;

    processor.setParameterById ("bandsMode", 1.0f);
    processor.setParameterById ("bandsOn", 1.0f);
    processor.timerCallback();
    // The count rises when a split begins, not when it is finished, so this returns while the
    // split is still at work. The same count stays one higher after the split has given up.
    ASSERT_TRUE (waitUntil ([&] { return processor.getBandSplits() > splits; }));

    processor.loadLoopFile (temp.file ("gone.wav"), false);
    settle();
    EXPECT_EQ (processor.getBandSplits(), splits + 1);
    EXPECT_EQ (processor.bandsSplitSnapshot(), nullptr) << "it gave up and kept nothing";
    EXPECT_EQ (processor.getArrangedLoop(), before);
    EXPECT_EQ (processor.getStatusText(), "Can't find gone.wav");
}

TEST_F (BandsArrangementTest, WithoutMemoryTheLoopPlaysUnsplit)
{
    const auto source = install (48000, 7);
    processor.setParameterById ("bandsOn", 1.0f);

    {
        // The offline processor's synchronous build, on this thread.
        AllocationLimit limit (64 * 1024);
        // One channel of one layer needs 48000 x 4 = 192000 bytes, well above the limit of 65536,
        // so the split can't get its memory. No tick has run since the bands went on, so this is
        // the first attempt.
        processor.arrangeNow();
    }

    EXPECT_EQ (processor.getArrangedLoop(), source);
    EXPECT_EQ (processor.bandsSplitSnapshot(), nullptr);
    EXPECT_EQ (processor.getStatusText(), "Not enough memory to split the loop into bands.");

    // The next edit splits again, and the text goes once it worked.
    processor.setParameterById ("band1Level", 0.5f);
    // The failed attempt left no split behind, so even a change of level has to split here.
    edited();
    EXPECT_NE (processor.bandsSplitSnapshot(), nullptr);
    EXPECT_NE (processor.getArrangedLoop(), source);
    EXPECT_EQ (processor.getStatusText(), juce::String());
}
