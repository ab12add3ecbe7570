#include "core/DravoProcessor.h"
#include "loop/AnalysisFixtures.h"
#include "loop/LoopLoader.h"
#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr float keyGain = 0.7155418f;   // velocity 0.8 to the power 1.5

/** A processor in Slices mode with an eight-beat drum loop (120 BPM, four seconds) cut into
    its default eight slices, played in host blocks without a play head. */
struct KeysRig
{
    explicit KeysRig (bool offline) : processor (std::make_unique<DravoProcessor> (offline))
    {
        processor->prepareToPlay (rate, blockSize);
        processor->setParameterById ("midiMode", 1.0f);
        const auto audio = dravo::test::drumLoop (120.0, 8, rate);
        processor->installLoop (dravo::buildLoop (audio, rate, rate, 120.0, "Drums",
                                                  dravo::TempoHint::fromTempo (120.0, 8, dravo::TempoSource::Tags), false),
                                true);
    }

    /** One block, with a key pressed (velocity 0.8) or released at its first sample; its left
        channel goes to `out`. */
    void block (int noteOn = -1, int noteOff = -1)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        if (noteOn >= 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, noteOn, 0.8f), 0);
        if (noteOff >= 0)
            midi.addEvent (juce::MidiMessage::noteOff (1, noteOff), 0);

        buffer.clear();
        processor->processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
    }

    /** Blocks until one is not silent, letting other threads work between them; the first
        sample of that block, or -1. */
    int blocksUntilSound (int maxBlocks)
    {
        for (int i = 0; i < maxBlocks; ++i)
        {
            const auto start = (int) out.size();
            block();
            for (int k = start; k < (int) out.size(); ++k)
                if (out[(size_t) k] != 0.0f)
                    return start;
            juce::Thread::sleep (5);
        }
        return -1;
    }

    /** The least-squares gain of out against the reference from `start`, and their correlation. */
    std::pair<double, double> compare (int start, const float* reference, int count) const
    {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (int i = 0; i < count; ++i)
        {
            const double x = reference[i], y = out[(size_t) (start + i)];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        return { xy / xx, xy / std::sqrt (xx * yy) };
    }

    std::unique_ptr<DravoProcessor> processor;
    std::vector<float> out;
};
} // namespace

// End to end: a key pressed in Slices mode waits for its slice, which the renderer's thread
// renders first because the key holds it, then plays it; while it sounds the processor
// publishes the key's note and the position heard in the arranged loop. Every key plays the
// first slice until notes are mapped to slices.
TEST (KeysCallback, AKeyPlaysItsRenderedSliceAndIsPublished)
{
    KeysRig rig (false);
    auto& processor = *rig.processor;
    const auto arranged = processor.getArrangedLoop();
    ASSERT_NE (arranged, nullptr);
    ASSERT_EQ (arranged->slices.starts.size(), 8u);

    rig.block (60);
    EXPECT_TRUE (processor.isSounding());   // waiting for its slice
    EXPECT_EQ (processor.getCurrentKeyNote(), 60);

    const auto start = rig.blocksUntilSound (2000);
    ASSERT_GE (start, 0) << "the slice never came";

    for (int b = 1; b <= 16; ++b)
    {
        rig.block();
        EXPECT_TRUE (processor.isSounding());
        EXPECT_EQ (processor.getCurrentKeyNote(), 60);
        // Beats into the arranged loop as heard: slice 0 from its start, 24000 samples a beat.
        EXPECT_NEAR (processor.getPlayPosition(), (double) (b + 1) * blockSize / 24000.0, 1.0e-9) << b;
    }

    // The slice's samples (the arranged loop's own, at stretch 1) at the key's gain.
    const auto [gain, correlation] = rig.compare (start + 64, arranged->audio.getReadPointer (0) + 64, 8000);
    EXPECT_GT (correlation, 0.999);
    EXPECT_NEAR (gain, keyGain, 0.02);

    rig.block (-1, 60);
    rig.block();
    EXPECT_FALSE (processor.isSounding());
    EXPECT_EQ (processor.getCurrentKeyNote(), -1);
    EXPECT_EQ (processor.getPlayPosition(), -1.0);
}

// BYPASS: the raw cut is made only while the compare is on, at once when it is switched on,
// and cut again when the crop moves; a key plays the untouched source slice, and keeps playing
// (crossfading) through three new cuts in 100 ms.
TEST (KeysCallback, BypassKeysPlayTheRawCut)
{
    dravo::test::FakeClock clock;
    KeysRig rig (true);
    auto& processor = *rig.processor;
    const auto source = processor.getLoop();

    processor.requestKeysRender();
    EXPECT_EQ (processor.getRawKeysCut(), nullptr);

    processor.setBypassCompare (true);
    const auto cut = processor.getRawKeysCut();
    ASSERT_NE (cut, nullptr);
    ASSERT_EQ (cut->size(), 8);
    EXPECT_EQ (cut->getSlice (0)->length, 24000);

    rig.block();
    rig.block();   // the compare's ramp is up
    const auto start = (int) rig.out.size();
    rig.block (60);
    for (int b = 0; b < 8; ++b)
        rig.block();

    const auto [gain, correlation] = rig.compare (start + 96, source->audio.getReadPointer (0) + 96, 4000);
    EXPECT_GT (correlation, 0.999);
    EXPECT_NEAR (gain, keyGain, 0.02);

    auto previous = cut;
    for (const auto end : { 0.95, 0.9, 0.85 })
    {
        processor.setCrop (0.0, end, false);
        clock.advance (30);
        processor.timerCallback();
        EXPECT_NE (processor.getRawKeysCut(), previous);
        previous = processor.getRawKeysCut();
        rig.block();
    }

    const auto afterCuts = (int) rig.out.size();
    for (int b = 0; b < 8; ++b)
        rig.block();

    // The held key plays on from the last cut (under ASan a freed cut would show).
    double energy = 0.0;
    for (int i = afterCuts; i < (int) rig.out.size(); ++i)
        energy += (double) rig.out[(size_t) i] * rig.out[(size_t) i];
    EXPECT_GT (energy, 0.01);
    for (auto x : rig.out)
        ASSERT_TRUE (std::isfinite (x));

    clock.advance (2500);
    processor.timerCallback();

    // Off: nothing is cut, whatever changes.
    processor.setBypassCompare (false);
    processor.setCrop (0.2, 0.8, false);
    processor.requestKeysRender();
    EXPECT_EQ (processor.getRawKeysCut(), previous);
    processor.waitForJobs (10000);
}

TEST (KeysCallback, TheRendererIsGivenTheProcessorsSettings)
{
    DravoProcessor empty (true);
    const auto defaults = empty.makeKeysRendererSettings();
    EXPECT_EQ (defaults.loop, nullptr);
    EXPECT_EQ (defaults.tempo, 120.0);
    EXPECT_EQ (defaults.sourceSerial, 0u);

    KeysRig rig (true);
    auto& processor = *rig.processor;
    processor.setParameterById ("stretch", 0.5f);
    processor.setParameterById ("shift", 2.3f);
    processor.setParameterById ("tune", 0.4f);
    processor.setCrop (0.1, 0.9, false);
    processor.waitForJobs (10000);
    processor.songBpm = 97.0;

    const auto s = processor.makeKeysRendererSettings();
    const auto arranged = processor.getArrangedLoop();
    ASSERT_NE (s.loop, nullptr);
    EXPECT_EQ (s.loop, arranged);
    EXPECT_EQ (s.tempo, 97.0);
    EXPECT_EQ (s.sourceSerial, processor.getLoop()->getSerial());
    EXPECT_EQ (s.cropStart, 0.1);
    EXPECT_EQ (s.cropEnd, 0.9);

    const auto playback = processor.readPlaybackSettings (*arranged, 97.0);
    EXPECT_EQ (s.playback.stretch, playback.stretch);
    EXPECT_EQ (s.playback.shift, playback.shift);
    EXPECT_EQ (s.playback.resyncBeats, playback.resyncBeats);
    const auto tuner = processor.readTunerSettings (arranged.get());
    EXPECT_EQ (s.tuner.tune, tuner.tune);
    EXPECT_EQ (s.tuner.cents, tuner.cents);
    EXPECT_NE (s.tuner.cents, 0.0f);
}
