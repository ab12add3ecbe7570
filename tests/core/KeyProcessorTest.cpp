#include "core/DravoProcessor.h"
#include "loop/LoopFixtures.h"
#include "support/GestureRecorder.h"
#include "support/TestLoop.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

namespace
{
constexpr std::uint16_t whiteKeys = 0xab5;

struct KeyProcessorTest : ::testing::Test
{
    KeyProcessorTest() { processor.prepareToPlay (48000.0, 512); }

    /** A two-second loop file; its key comes from its name. */
    juce::File writeLoop (const juce::String& name)
    {
        juce::WavAudioFormat wav;
        const auto file = temp.file (name);
        EXPECT_TRUE (dravo::test::writeAudioFile (wav, file, dravo::test::makeSine (2, 96000, 48000.0, 220.0, 0.5f), 48000.0, 24));
        return file;
    }

    void load (const juce::String& name)
    {
        processor.loadLoopFile (writeLoop (name), false);
        ASSERT_TRUE (processor.waitForJobs (dravo::test::hangGuardMs));
    }

    /** A loop in memory with the given key, installed and arranged at once. */
    void install (int keyRoot, bool minor)
    {
        auto loop = dravo::test::TestLoop (48000.0).samples (96000).sine (0.03, 0.4f).tempo (120.0, 4.0).withFileAudio().build();
        loop->analysis.keyRoot = keyRoot;
        loop->analysis.minor = minor;
        processor.installLoop (loop, false);
        ASSERT_TRUE (processor.waitForJobs (dravo::test::hangGuardMs));
    }

    /** One timer tick and the jobs it posts. */
    void tick()
    {
        processor.timerCallback();
        ASSERT_TRUE (processor.waitForJobs (dravo::test::hangGuardMs));
    }

    float shift() const { return processor.getParameterValue ("shift"); }
    void setShift (float semitones) { processor.setParameterById ("shift", semitones); }

    dravo::test::TempFolder temp;
    DravoProcessor processor { true };
};
} // namespace

TEST_F (KeyProcessorTest, SetKeyMaskSetsOnlyTheNotesThatChange)
{
    dravo::test::GestureRecorder gestures (processor);
    const auto counter = processor.getKeyChangeCounter();

    processor.setKeyMask (whiteKeys);   // what the notes already say
    for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
        EXPECT_EQ (gestures.gestures ("note" + juce::String (pitchClass)), 0);
    EXPECT_EQ (processor.getKeyChangeCounter(), counter + 1);

    processor.setKeyMask (whiteKeys | 0x1002);   // adds C#; bits above the octave mean nothing
    EXPECT_EQ (processor.getNoteParameterMask(), whiteKeys | 0x002);
    EXPECT_EQ (gestures.gesturesWithChanges ("note1"), 1);
    for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
        if (pitchClass != 1)
        {
            EXPECT_EQ (gestures.gestures ("note" + juce::String (pitchClass)), 0) << pitchClass;
        }
    EXPECT_EQ (processor.getKeyChangeCounter(), counter + 2);
    EXPECT_EQ (gestures.problems(), "");

    processor.setKeyMask (0);
    EXPECT_EQ (processor.getNoteParameterMask(), 0);
    EXPECT_EQ (processor.currentScaleName().name, "No notes");
}

TEST_F (KeyProcessorTest, TheKeyIsNamedWithThePreferredRootAndScaleFirst)
{
    EXPECT_EQ (processor.currentScaleName().name, "A Minor");

    processor.setPreferredKey (0, 1);
    EXPECT_EQ (processor.currentScaleName().name, "C Major");
    processor.setPreferredKey (2, -1);
    EXPECT_EQ (processor.currentScaleName().name, "D Dorian");

    processor.setPreferredKey (0, -1);
    processor.setKeyMask (0x085);   // C, D, G
    const auto key = processor.currentScaleName();
    EXPECT_EQ (key.name, "C Sus2");
    EXPECT_EQ (key.root, 0);
    EXPECT_EQ (key.scale, 13);
}

TEST_F (KeyProcessorTest, AutoShiftTransposesTheLoopIntoTheNoteParametersKey)
{
    install (2, false);   // D major into A minor
    processor.applyAutoShift();
    EXPECT_EQ (shift(), -2.0f);

    // Within 0.01 of it already: "shift" is not touched.
    setShift (-1.995f);
    dravo::test::GestureRecorder gestures (processor);
    processor.applyAutoShift();
    EXPECT_EQ (gestures.gestures ("shift"), 0);
    EXPECT_FLOAT_EQ (shift(), -1.995f);

    // A chord played in Chord mode is not the target.
    processor.setParameterById ("midiMode", 0.0f);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, 0.5f), 0);
    processor.processBlock (buffer, midi);
    ASSERT_TRUE (processor.isKeyFromMidi());
    setShift (0.0f);
    processor.applyAutoShift();
    EXPECT_EQ (shift(), -2.0f);

    // Switched off it does nothing; switched on it transposes at once.
    processor.setAutoShift (false);
    EXPECT_FALSE (processor.getParameterValue ("autoShift") > 0.5f);
    setShift (3.0f);
    processor.applyAutoShift();
    EXPECT_EQ (shift(), 3.0f);
    processor.setAutoShift (true);
    EXPECT_EQ (shift(), -2.0f);

    // A loop without a key keeps the shift.
    install (-1, false);
    setShift (1.0f);
    processor.applyAutoShift();
    EXPECT_EQ (shift(), 1.0f);
}

// Auto Shift transposes once for a loaded or restored loop, a key edit or being switched on;
// a slice edit, a tempo edit or a resample keeps the shift the user set by hand.
TEST_F (KeyProcessorTest, AutoShiftKeepsAHandSetShiftUntilANewLoopOrKey)
{
    tick();
    load ("Groove_Dmaj.wav");
    tick();
    EXPECT_EQ (shift(), -2.0f);

    setShift (1.5f);
    const auto generation = processor.getLoopGeneration();
    processor.setParameterById ("slices", 3.0f);
    tick();
    tick();
    EXPECT_GT (processor.getLoopGeneration(), generation);   // re-arranged
    processor.setLoopBpm (100.0);
    tick();
    EXPECT_EQ (shift(), 1.5f);

    processor.setKeyMask (whiteKeys);   // a key edit, even one that changes no note
    tick();
    EXPECT_EQ (shift(), -2.0f);

    setShift (1.5f);
    load ("Groove_Gmaj.wav");
    tick();
    EXPECT_EQ (shift(), 5.0f);

    setShift (1.5f);
    const auto source = processor.getLoop();
    ASSERT_NE (source, nullptr);
    processor.restoreLoop (source->storedCopy, "Pad Cmin", source->loopGain, {}, {});
    ASSERT_TRUE (processor.waitForJobs (dravo::test::hangGuardMs));
    tick();
    EXPECT_EQ (shift(), -3.0f);

    setShift (1.5f);
    processor.setParameterById ("autoShift", 0.0f);
    tick();
    EXPECT_EQ (shift(), 1.5f);
    processor.setParameterById ("autoShift", 1.0f);
    tick();
    EXPECT_EQ (shift(), -3.0f);
}

TEST_F (KeyProcessorTest, NoteToSliceNeedsALoop)
{
    EXPECT_EQ (DravoProcessor::noteToSlice (nullptr, 60), -1);

    auto loop = dravo::test::TestLoop (48000.0).samples (48000).tempo (120.0).slices ({ 0, 12000, 24000, 36000 }).build();
    loop->slices.sources = { 0, 1, 2, 3 };
    EXPECT_EQ (DravoProcessor::noteToSlice (loop.get(), 62), 2);

    dravo::LoopAnalysis key;
    key.keyRoot = 7;
    EXPECT_EQ (DravoProcessor::shiftForKey (key, whiteKeys, 9), 5);
}
