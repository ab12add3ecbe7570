/*
 * Drives a prepared processor through changes of tempo and checks what each one does to the loop
 * it holds. Tests build audio, hand it to the fixture's install, call a tempo function and then
 * fetch the loop again, so a changed pointer shows that a new loop was published and an equal one
 * that nothing happened. Typed tempos refit the analysis and may move the crop, while offered
 * tempos replace only the speed and the beats. The remaining tests cover the conversion of loop
 * time to output time and the loading of a file through the job queue.
 */
#include "core/DravoProcessor.h"
#include "base/StretchCurve.h"
#include "loop/AnalysisFixtures.h"
#include "loop/LoopFixtures.h"
#include "loop/LoopLoader.h"
#include "loop/LoopTempo.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

namespace
{
using namespace dravo;
using namespace dravo::test;

constexpr double rate = 48000.0;

/** 16 loud beats at 120 BPM, then 3.5 beats of quiet tail: no hint reads it as 98.46 BPM. */
juce::AudioBuffer<float> loudThenQuiet()
{
    // At 48 kHz a beat at 120 BPM is 24000 samples, so 19.5 beats make 468000 samples or 9.75 s.
    // Reading those as 16 beats gives 60 * 16 / 9.75 = 98.46 BPM.
    const auto spb = 0.5 * rate;
    const auto n = (int) (19.5 * spb);
    juce::AudioBuffer<float> b (2, n);
    juce::Random random (3);

    for (int i = 0; i < n; ++i)
    {
        // The tail is about 30 dB below the loud part. The fixed random seed gives the same noise
        // on each run.
        const auto v = (i < 16 * spb ? 0.5f : 0.0158f) * (random.nextFloat() * 2.0f - 1.0f);
        b.setSample (0, i, v);
        b.setSample (1, i, v);
    }

    for (int k = 0; k < 16; ++k)
        addHit (b, rate, (int) (k * spb), Timbre::kick, 0.9f);

    return b;
}

struct ProcessorTempoTest : ::testing::Test
{
    ProcessorTempoTest() { processor.prepareToPlay (rate, 512); }

    // Returns the very pointer that was installed, so tests can compare it with getLoop() and
    // still read the old analysis after a change.
    Loop::Ptr install (const juce::AudioBuffer<float>& audio)
    {
        auto loop = buildLoop (audio, rate, rate, 0.0, "loop", {}, false);
        processor.installLoop (loop, true);
        return loop;
    }

    DravoProcessor processor { true };
};
} // namespace

//==============================================================================
TEST_F (ProcessorTempoTest, ReanalysingAtATypedTempoRefitsACopy)
{
    const auto original = install (loudThenQuiet());
    EXPECT_NEAR (original->analysis.bpm, 60.0 * 16.0 / 9.75, 1e-9);
    EXPECT_EQ (processor.getCrop(), std::make_pair (0.0, 1.0));

    // 9.75 s at 120 BPM hold 19.5 beats. Four whole bars of them are 16 beats, which puts the end
    // of the whole bars at 16 / 19.5 = 0.8205 of the loop.
    processor.reanalyseLoopAtBpm (120.0);
    const auto refit = processor.getLoop();
    ASSERT_NE (refit, original);
    EXPECT_EQ (refit->analysis.bpm, 120.0);
    EXPECT_NEAR (refit->analysis.beats, 19.5, 1e-9);
    EXPECT_NEAR (refit->analysis.wholeBarsEnd, 16.0 / 19.5, 1e-9);
    EXPECT_EQ (refit->analysis.tempoSource, TempoSource::ByHand);

    // What was heard stays as it was.
    EXPECT_EQ (refit->analysis.heardBpm, original->analysis.heardBpm);
    EXPECT_EQ (refit->analysis.heardSource, TempoSource::Length);
    EXPECT_EQ (refit->analysis.hits, original->analysis.hits);
    EXPECT_EQ (refit->analysis.keyRoot, original->analysis.keyRoot);
    EXPECT_EQ (original->analysis.bpm, 60.0 * 16.0 / 9.75);   // the published loop is untouched

    // An untouched crop follows the whole bars; a crop at the old bar end still counts as untouched.
    EXPECT_NEAR (processor.getCrop().second, 16.0 / 19.5, 1e-9);
    processor.reanalyseLoopAtBpm (120.0);
    EXPECT_NEAR (processor.getCrop().second, 16.0 / 19.5, 1e-9);

    // A crop the user moved stays.
    processor.setCrop (0.0, 0.5, false);
    processor.reanalyseLoopAtBpm (90.0);
    EXPECT_EQ (processor.getCrop(), std::make_pair (0.0, 0.5));
    // The bars end after 8 s at both tempos, 12 beats at 90 BPM and 16 at 120, so this crop end
    // looks untouched. Only the start of 0.1 marks the crop as the user's.
    processor.setCrop (0.1, 16.0 / 19.5, false);
    processor.reanalyseLoopAtBpm (120.0);
    EXPECT_EQ (processor.getCrop().first, 0.1);
}

TEST_F (ProcessorTempoTest, ReanalysingTakesTwentyToFourHundred)
{
    processor.reanalyseLoopAtBpm (120.0);   // no loop: nothing happens
    EXPECT_EQ (processor.getLoop(), nullptr);

    install (clickTrack (120.0, 8, rate));

    for (const auto bpm : { 19.9, 400.1, 0.0, -120.0, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity() })
    {
        // Comparing pointers proves more than comparing tempos: a refused value must not even
        // publish an identical copy.
        const auto before = processor.getLoop();
        processor.reanalyseLoopAtBpm (bpm);
        EXPECT_EQ (processor.getLoop(), before) << bpm;
    }

    // Both limits are themselves accepted. The resulting tempo is only required to be positive,
    // not to equal the typed one.
    for (const auto bpm : { 20.0, 400.0 })
    {
        const auto before = processor.getLoop();
        processor.reanalyseLoopAtBpm (bpm);
        ASSERT_NE (processor.getLoop(), before) << bpm;
        EXPECT_EQ (processor.getLoop()->analysis.tempoSource, TempoSource::ByHand);
        EXPECT_GT (processor.getLoop()->analysis.bpm, 0.0);
    }
}

TEST_F (ProcessorTempoTest, ALoopTooShortToHearIsReinstalledUnchanged)
{
    const auto original = install (clickLoop (600, rate, { 0 }));
    processor.reanalyseLoopAtBpm (100.0);
    const auto copy = processor.getLoop();
    ASSERT_NE (copy, original);
    EXPECT_EQ (copy->analysis.bpm, original->analysis.bpm);
    EXPECT_EQ (copy->analysis.tempoSource, original->analysis.tempoSource);
}

TEST_F (ProcessorTempoTest, SettingAnOfferedTempo)
{
    const auto original = install (clickTrack (174.0, 8, rate));
    ASSERT_EQ (original->analysis.tempoChoices.size(), 2u);
    const auto doubled = original->analysis.tempoChoices[1];

    // Unlike a reanalysis, this keeps the tempo source, the choices and the end of the whole bars.
    // Only the tempo and the number of beats change.
    processor.setLoopBpm (doubled);
    const auto set = processor.getLoop();
    ASSERT_NE (set, original);
    EXPECT_EQ (set->analysis.bpm, doubled);
    EXPECT_NEAR (set->analysis.beats, 8.0, 1e-9);
    EXPECT_EQ (set->analysis.tempoSource, original->analysis.tempoSource);
    EXPECT_EQ (set->analysis.tempoChoices, original->analysis.tempoChoices);
    EXPECT_EQ (set->analysis.heardBpm, original->analysis.heardBpm);
    EXPECT_EQ (set->analysis.wholeBarsEnd, original->analysis.wholeBarsEnd);

    // 0 or below reinstalls the loop as it is.
    processor.setLoopBpm (0.0);
    // A tempo that can't be used still publishes a new loop object, so the pointer differs while
    // the tempo stays.
    ASSERT_NE (processor.getLoop(), set);
    EXPECT_EQ (processor.getLoop()->analysis.bpm, doubled);
    processor.setLoopBpm (std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ (processor.getLoop()->analysis.bpm, doubled);
}

TEST_F (ProcessorTempoTest, LoopTimeToOutputTime)
{
    EXPECT_EQ (processor.loopTimeToOutputTime (2.0), 0.0);   // no loop
    install (clickTrack (120.0, 8, rate));

    // Nothing sounds in a fresh processor: the time comes back unchanged.
    EXPECT_EQ (processor.loopTimeToOutputTime (2.0), 2.0);
    EXPECT_EQ (processor.loopTimeToOutputTime (0.0), 0.0);
    EXPECT_EQ (processor.loopTimeToOutputTime (-1.0), 0.0);

    const auto unity = stretchFactor (unityStretchValue);
    ASSERT_EQ (unity, 1.0);

    // The expected time is time * stretch, times loopBpm / songBpm when fitting: 0.5 * 2 * 90 /
    // 180 = 0.5. A song tempo of 0 leaves the ratio out, an infinite stretch gives 0, and a loop
    // that isn't sounding returns its time as it came.
    struct Case { double time; bool sounding; double stretch; bool fit; double loopBpm, songBpm, expected; };
    const Case cases[] = {
        { 1.0, true, unity, true, 120.0, 100.0, 1.2 },
        { 1.0, true, unity, false, 120.0, 100.0, 1.0 },
        { 0.5, true, 2.0, true, 90.0, 180.0, 0.5 },
        { 3.0, false, 2.0, true, 120.0, 100.0, 3.0 },
        { 1.0, true, std::numeric_limits<double>::infinity(), true, 120.0, 100.0, 0.0 },   // frozen
        { 1.0, true, 2.0, true, 120.0, 0.0, 2.0 },
        { 0.0, true, 2.0, true, 120.0, 100.0, 0.0 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (outputTimeOfLoopTime (c.time, c.sounding, c.stretch, c.fit, c.loopBpm, c.songBpm), c.expected, 1e-12);
}

TEST_F (ProcessorTempoTest, LoadedLoopsAreAnalysed)
{
    TempFolder temp;
    const auto file = temp.file ("Groove.wav");
    juce::WavAudioFormat wav;
    ASSERT_TRUE (writeAudioFile (wav, file, drumLoop (128.0, 8, rate), rate, 24));

    processor.loadLoopFile (file, false);
    // Loading runs as a job, so the loop can be read only once the jobs are done. This also has to
    // happen before the temporary folder goes out of scope.
    ASSERT_TRUE (processor.waitForJobs (dravo::test::hangGuardMs));
    const auto loop = processor.getLoop();
    ASSERT_NE (loop, nullptr);
    EXPECT_NEAR (loop->analysis.bpm, 128.0, 1e-3);
    EXPECT_EQ (loop->analysis.hits.size(), 16u);
    EXPECT_EQ (processor.getStatusText(), juce::String());
}
